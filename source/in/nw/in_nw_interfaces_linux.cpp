/* The interface monitor's module-global state and its pass. A pass woken by an interface's update
   signal only sweeps ended interfaces out; the timer's pass also rescans the kernel's names. */
#include "in/nw/in_nw_interface_private.h"
#include "in/nw/in_nw_interfaces_linux.h"

#include <ifaddrs.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "in/in_private.h"
#include "in/nw/in_nw_ifaddrs_private.h"
#include "in/nw/in_nw_interface_linux_private.h"
#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_kernel_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "tr/tr_stream.h"

namespace {

constexpr PB_INT kPassMilliseconds = 5000;
constexpr PB_INT kAnchorFlags = 10;

trStream *monitorStream;
pbMonitor *monitor;
pbSignal *updateSignal;
pbDict *interfaces;  // identifier -> inNwInterface
pbDict *imps;        // inNwInterface -> in___NwInterfaceImp
pbDict *notUtf8;     // the names left out at the last rescan, escaped, so each is traced once
pbProcess *process;
pbSignalable *signalable;
pbTimer *timer;

void fireUpdate()
{
    pbSignalAssert(updateSignal);
    pb::replace(&updateSignal, pbSignalCreate());
}

void addName(pbDict **names, pbString *name) { pbDictSetStringKey(names, name, pbStringObj(name)); }

/* A name's bytes as text: printable ASCII as it is, every other byte as \xhh. */
pbString *escaped(const char *name)
{
    std::string text;
    for (const char *c = name; *c; c++) {
        char hex[5];
        if (*c > 0x20 && *c < 0x7f && *c != '\\') text += *c;
        else text.append(hex, (size_t)snprintf(hex, sizeof hex, "\\x%02x", (unsigned char)*c));
    }
    return pbStringCreateFromCstr(text.c_str(), -1);
}

/* Every name getifaddrs and "/proc/net/dev" report, each once. A name that is not UTF-8 is left
   out, and traced at the first rescan that finds it. */
pbDict *kernelNames()
{
    const in___NwKernel *kernel = in___NwKernelCurrent();
    auto names = pb::adopt(pbDictCreate());
    auto leftOut = pb::adopt(pbDictCreate());
    // The interfaces this pass adds poll with the same list.
    const auto snapshot = in::nw::ifaddrsSnapshot();
    if (snapshot->ok()) {
        for (const struct ifaddrs *ifa = snapshot->list(); ifa; ifa = ifa->ifa_next) {
            if (!ifa->ifa_name) continue;
            if (in::nw::nameIsUtf8(ifa->ifa_name, strlen(ifa->ifa_name))) {
                addName(names.ptr(), pb::adopt(pbStringCreateFromUtf8(ifa->ifa_name, -1)).get());
                continue;
            }
            auto text = pb::adopt(escaped(ifa->ifa_name));
            if (!pbDictHasStringKey(notUtf8, text.get()) && !pbDictHasStringKey(leftOut.get(), text.get()))
                trStreamTextFormatCstr(monitorStream, "[in___NwInterfacesProcessFunc()] name not UTF-8, left out: %s",
                                       -1, text.get());
            addName(leftOut.ptr(), text.get());
        }
        pb::replace(&notUtf8, leftOut.release());
    }
    if (auto lines = pb::adopt(kernel->procNetDevLineSource())) {
        auto devNames = pb::adopt(pbVectorCreate());
        in___NwKernelProcNetDevNames(lines.get(), devNames.ptr());
        for (PB_INT i = 0; i < pbVectorLength(devNames.get()); i++)
            addName(names.ptr(), pb::adopt(pbStringFrom(pbVectorObjAt(devNames.get(), i))).get());
    }
    return names.release();
}

pb::Ref<in___NwInterfaceImp> impOf(inNwInterface *nwi)
{
    return pb::adopt(in___NwInterfaceImpFrom(pbDictObjKey(imps, inNwInterfaceObj(nwi))));
}

/* Under the monitor: drops ended interfaces; true when one went. */
bool sweep()
{
    bool changed = false;
    auto listed = pb::adopt(pbDictValuesVector(interfaces));
    for (PB_INT i = 0; i < pbVectorLength(listed.get()); i++) {
        auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(listed.get(), i)));
        inNwInterfaceUpdateAddSignalable(nwi.get(), signalable);
        if (!inNwInterfaceStateEnd(pb::adopt(inNwInterfaceGetState(nwi.get())).get())) continue;
        pbDictDelStringKey(&interfaces, pb::adopt(inNwInterfaceIdentifier(nwi.get())).get());
        pbDictDelObjKey(&imps, inNwInterfaceObj(nwi.get()));
        changed = true;
    }
    return changed;
}

/* Under the monitor: a new interface for a name, listed unless it ended at once. */
bool add(pbString *name)
{
    auto anchor = pb::adopt(trAnchorCreate(monitorStream, kAnchorFlags));
    auto imp = pb::adopt(in___NwInterfaceImpCreate(name, PB_TRUE, anchor.get()));
    auto nwi = pb::adopt(in___NwInterfaceCreate(imp.get()));
    inNwInterfaceUpdateAddSignalable(nwi.get(), signalable);
    if (inNwInterfaceStateEnd(pb::adopt(inNwInterfaceGetState(nwi.get())).get())) return false;
    pbDictSetStringKey(&interfaces, name, inNwInterfaceObj(nwi.get()));
    pbDictSetObjKey(&imps, inNwInterfaceObj(nwi.get()), in___NwInterfaceImpObj(imp.get()));
    return true;
}

void in___NwInterfacesProcessFunc(pbObj *argument)
{
    PB_ASSERT(!argument);
    pb::MonitorGuard guard(monitor);
    bool changed = sweep();
    if (pbTimerScheduled(timer)) {
        if (changed) fireUpdate();
        return;
    }
    auto names = pb::adopt(kernelNames());
    auto listed = pb::adopt(pbDictKeysVector(interfaces));
    for (PB_INT i = 0; i < pbVectorLength(listed.get()); i++) {
        auto identifier = pb::adopt(pbStringFrom(pbVectorObjAt(listed.get(), i)));
        if (pbDictHasStringKey(names.get(), identifier.get())) continue;
        auto nwi = pb::adopt(inNwInterfaceFrom(pbDictStringKey(interfaces, identifier.get())));
        in___NwInterfaceImpSetEnd(impOf(nwi.get()).get());
    }
    for (PB_INT i = 0; i < pbDictLength(names.get()); i++) {
        auto name = pb::adopt(pbStringFrom(pbDictKeyAt(names.get(), i)));
        if (!pbDictHasStringKey(interfaces, name.get()) && add(name.get())) changed = true;
    }
    pbTimerSchedule(timer, kPassMilliseconds);
    if (changed) fireUpdate();
}

}  // namespace

extern "C" {

void in___NwInterfacesStartup(void)
{
    monitorStream = trStreamCreateCstr("IN_NW_INTERFACES", -1);
    monitor = pbMonitorCreate();
    updateSignal = pbSignalCreate();
    interfaces = pbDictCreate();
    imps = pbDictCreate();
    notUtf8 = pbDictCreate();
    process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, in___NwInterfacesProcessFunc, nullptr,
                                 "in___NwInterfacesProcessFunc");
    signalable = pbSignalableCreateWithProcess(process);
    timer = pbTimerCreateWithProcess(process);
    in___NwInterfacesProcessFunc(nullptr);
}

void in___NwInterfacesShutdown(void)
{
    pbProcessHalt(process);
    pb___ProcessEndWait(process);
    pb::MonitorGuard guard(monitor);
    pbDictClear(&imps);
    pbDictClear(&interfaces);
}

void in___NwInterfacesShutdownWait(void)
{
    in::nw::ifaddrsInvalidate();
    pb::replace(&timer, nullptr);
    pb::replace(&signalable, nullptr);
    pb::replace(&process, nullptr);
    pb::replace(&imps, nullptr);
    pb::replace(&notUtf8, nullptr);
    pb::replace(&interfaces, nullptr);
    pb::replace(&updateSignal, nullptr);
    pb::replace(&monitor, nullptr);
    pb::replace(&monitorStream, nullptr);
}

void inNwInterfacesUpdateAddSignalable(pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    pb::MonitorGuard guard(monitor);
    pbSignalAddSignalable(updateSignal, sigb);
}

void inNwInterfacesUpdateDelSignalable(pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    pb::MonitorGuard guard(monitor);
    pbSignalDelSignalable(updateSignal, sigb);
}

pbVector *inNwInterfacesVector(void)
{
    pb::MonitorGuard guard(monitor);
    return pbDictValuesVector(interfaces);
}

inNwInterface *inNwInterfacesInterfaceByIdentifier(pbString *pbs)
{
    PB_ASSERT(pbs);
    pb::MonitorGuard guard(monitor);
    return inNwInterfaceFrom(pbDictStringKey(interfaces, pbs));
}

}  // extern "C"
