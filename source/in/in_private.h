/* What the files of the in library share and nothing outside it may bind to: the steps of the
   module's three hooks. Hidden, each binds inside the library when it is linked; the module's
   references are weak, so a step whose code is not built yet is skipped. */
#pragma once

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_types.h"

/* Every step of the module's hooks, each hook's steps in the order they run: S of the start-up
   hook, D of the shutdown hook, W of the shutdown-wait hook. */
#define IN___MODULE_STEPS(S, D, W)                                                                 \
    S(AddressVersionStartup) S(FlagsStartup) S(StackCsStartup) S(Csupdate20130104Startup)          \
    S(Csupdate20171013Startup) S(Csupdate20180703Startup) S(Csupdate20190306Startup)               \
    S(Csupdate20200204Startup) S(Csupdate20200219Startup) S(FilterCsStartup)                       \
    S(FilterEntryFlagsStartup) S(ImpDnsStartup) S(ImpQosStartup) S(MapStackBackendStartup)         \
    S(MapStackCsStartup) S(MapStaticMapResultStartup) S(MapStaticStackBackendStartup)              \
    S(MapStaticStackCsStartup) S(NwAddressTypeStartup) S(NwInterfaceStatusStartup)                 \
    S(NwInterfaceFlagsStartup) S(NwInterfacesStartup) S(NwStackCsStartup) S(QosDefaultsStartup)    \
    S(QosLayer2PcpStartup) S(QosStackCsStartup) S(QosWindowsTrafficTypeStartup) S(TcpFlagsStartup) \
    S(TcpChannelUnixStartup) S(TcpChannelListenerUnixStartup) S(UdpFlagsStartup)                   \
    S(UdpChannelUnixStartup) S(ModuleBackendStartup)                                               \
    D(ModuleBackendShutdown) D(UdpChannelUnixShutdown) D(TcpChannelUnixShutdown)                  \
    D(TcpChannelListenerUnixShutdown) D(QosStackCsShutdown) D(NwInterfacesShutdown)                \
    D(NwStackCsShutdown) D(MapStaticStackCsShutdown) D(MapStaticStackBackendShutdown)              \
    D(MapStackCsShutdown) D(FilterCsShutdown) D(StackCsShutdown)                                   \
    W(UdpFlagsShutdown) W(TcpFlagsShutdown) W(QosWindowsTrafficTypeShutdown)                       \
    W(QosLayer2PcpShutdown) W(QosDefaultsShutdown) W(NwInterfacesShutdownWait)                     \
    W(NwInterfaceFlagsShutdown) W(NwInterfaceStatusShutdown) W(NwAddressTypeShutdown)              \
    W(MapStaticMapResultShutdown) W(MapStackBackendShutdown) W(ImpQosShutdown) W(ImpDnsShutdown)   \
    W(FilterEntryFlagsShutdown) W(Csupdate20200219Shutdown) W(Csupdate20200204Shutdown)            \
    W(Csupdate20190306Shutdown) W(Csupdate20180703Shutdown) W(Csupdate20171013Shutdown)            \
    W(Csupdate20130104Shutdown) W(FlagsShutdown) W(AddressVersionShutdown)

#define IN___DECLARE_STEP(name) PB___HIDDEN void in___##name(void);

PB_EXTERN_C_BEGIN
IN___MODULE_STEPS(IN___DECLARE_STEP, IN___DECLARE_STEP, IN___DECLARE_STEP)
PB_EXTERN_C_END

namespace in {

/* A whole field read by the system's integer scanner in base (10 or 16): true when it reads
   completely and its value, compared unsigned, is at most max. */
bool scanField(const PB_CHAR *chars, PB_INT length, PB_INT base, PB_INT max, PB_INT *out);

/* The first step of a copy-on-write editor: the caller's variable must hold an object, which is
   replaced by its copy when shared; the object to change. */
template <class T, class Copy>
T *editable(T **slot, Copy copy)
{
    PB_ASSERT(slot);
    PB_ASSERT(*slot);
    return pb::makePrivate(slot, copy);
}

inline PB_INT compareInt(PB_INT a, PB_INT b) { return a < b ? -1 : a > b ? 1 : 0; }

/* Null before any object. */
inline PB_INT compareObj(void *a, void *b)
{
    if (!a || !b) return compareInt(a != nullptr, b != nullptr);
    return pbObjCompare((pbObj *)a, (pbObj *)b);
}

template <class T>
T *retained(T *obj)
{
    return obj ? (T *)pbObjRetain((pbObj *)obj) : nullptr;
}

}  // namespace in
