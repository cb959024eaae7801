/* What the files of the in library share and nothing outside it may bind to: the hooks of the
   module's components. Hidden, each binds inside the library when it is linked; weak, a component
   whose code is not built yet is skipped. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_types.h"

/* Every component of the module, in start-up order (pb_component.h): SHUTDOWN stops in the
   module's shutdown hook, WAIT in its shutdown-wait hook. The interface monitor stops its process
   in the one and releases its state in the other; it stops before the NW stack's configuration.
   The TCP channels' address registry goes in shutdown-wait: a channel freed late on a process
   thread still leaves it. */
#define IN___MODULE_COMPONENTS(X)                                                                  \
    X(AddressVersion, WAIT) X(Flags, WAIT) X(StackCs, SHUTDOWN) X(Csupdate20130104, WAIT)          \
    X(Csupdate20171013, WAIT) X(Csupdate20180703, WAIT) X(Csupdate20190306, WAIT)                  \
    X(Csupdate20200204, WAIT) X(Csupdate20200219, WAIT) X(FilterCs, SHUTDOWN)                      \
    X(FilterEntryFlags, WAIT) X(DnsQueryImp, WAIT) X(ImpDns, WAIT) X(ImpQos, WAIT)                 \
    X(MapStackBackend, WAIT) X(MapStackCs, SHUTDOWN) X(MapStaticMapResult, WAIT)                   \
    X(MapStaticStackBackend, SHUTDOWN)                                                             \
    X(MapStaticStackCs, SHUTDOWN) X(NwAddressType, WAIT) X(NwInterfaceStatus, WAIT)                \
    X(NwInterfaceFlags, WAIT) X(NwInterfaces, SHUTDOWN_WAIT_IN_ORDER)                              \
    X(NwStackCs, SHUTDOWN_IN_ORDER) X(QosDefaults, WAIT) X(QosLayer2Pcp, WAIT)                     \
    X(QosStackCs, SHUTDOWN) X(QosWindowsTrafficType, WAIT) X(TcpFlags, WAIT)                       \
    X(TcpChannelUnix, WAIT) X(TcpChannelListenerUnix, SHUTDOWN)                                    \
    X(UdpFlags, WAIT) X(UdpChannelUnix, SHUTDOWN) X(ModuleBackend, SHUTDOWN)

#define IN___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(in, name, phase)

PB_EXTERN_C_BEGIN
IN___MODULE_COMPONENTS(IN___COMPONENT_HOOKS)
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
