/* The system trust store: the list, its change signal and the low-priority process that re-reads
   the platform's bundle every 12 hours. Loads run outside the monitor and one at a time, so a
   reader never waits on file input and an older load never replaces a newer one; the old signal
   fires after the monitor is left. Start-up only reads the bundle: decoding its certificates costs
   about 20 ms (libcrypto's key decoders), which the first reader pays instead, so a program whose
   stacks never trust the system pays nothing. */
#include "cry/x509stack/cry_x509_system.h"
#include "cry/x509stack/cry_x509_system_private.h"

#include <atomic>
#include <mutex>

#include "cry/cry_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"

namespace {

constexpr PB_INT kReloadMilliseconds = 43200000;

pbProcess *process = nullptr;
pbTimer *timer = nullptr;
pb___Lock reloadLock;

/* Guards the four below. */
pbMonitor *monitor = nullptr;
cryX509Certificates *trusted = nullptr;
pbBuffer *firstBundle = nullptr;  // start-up's bundle until it is decoded; trusted is empty meanwhile
pbSignal *changeSignal = nullptr;
bool halted = false;

std::atomic<bool> firstPending{false};  // firstBundle is set: the fast path of every read
std::mutex settleLock;                  // one decoding of firstBundle

/* Decodes start-up's bundle into the list once, outside the monitor. Nobody could register on
   the change signal before start-up ended, so the list it gives counts as the one start-up made
   and fires nothing; halting meanwhile drops it. */
void settleFirstBundle()
{
    if (!firstPending.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> serial(settleLock);
    pb::Ref<pbBuffer> bundle;
    {
        pb::MonitorGuard guard(monitor);
        bundle = pb::retain(firstBundle);
    }
    if (!bundle) return;
    auto certs = pb::adopt(cry___X509SystemTryReadBundle(bundle.get()));
    pb::MonitorGuard guard(monitor);
    if (firstBundle != bundle.get()) return;
    pb::replace(&firstBundle, nullptr);
    firstPending.store(false, std::memory_order_release);
    if (certs && !halted) pb::replace(&trusted, certs.release());
}

void processFunc(pbObj *argument)
{
    PB_ASSERT(!argument);
    cry___X509SystemTrustedCertificatesReload();
    pbTimerSchedule(timer, kReloadMilliseconds);
}

}  // namespace

extern "C" {

void cry___X509SystemStartup(void)
{
    monitor = pbMonitorCreate();
    trusted = cryX509CertificatesCreate();
    changeSignal = pbSignalCreate();
    process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, processFunc, nullptr, "cry___X509SystemProcessFunc");
    timer = pbTimerCreateWithProcess(process);
    pb___LockInitialize(&reloadLock);
    halted = false;
    firstBundle = cry___X509SystemPlatformBundleTryRead();
    firstPending.store(firstBundle != nullptr, std::memory_order_release);
    pbTimerSchedule(timer, kReloadMilliseconds);
}

void cry___X509SystemHalt(void)
{
    pb::MonitorGuard guard(monitor);
    const bool cry___X509SystemHalted = halted;  // the name the report shows
    PB_ASSERT(!cry___X509SystemHalted);
    halted = true;
    pb::replace(&trusted, nullptr);
    pb::replace(&firstBundle, nullptr);
    firstPending.store(false, std::memory_order_release);
    pbProcessHalt(process);
}

void cry___X509SystemShutdown(void)
{
    pbProcess *const cry___X509SystemProcess = process;  // the name the report shows
    PB_ASSERT(pbProcessHalted( cry___X509SystemProcess ));
    pb___ProcessEndWait(process);
    pbTimerUnschedule(timer);
    pb::replace(&monitor, nullptr);
    pb::replace(&trusted, nullptr);
    pb::replace(&firstBundle, nullptr);
    pb::replace(&changeSignal, nullptr);
    pb::replace(&process, nullptr);
    pb::replace(&timer, nullptr);
    pb___LockFinalize(&reloadLock);
    cry___X509SystemDbgSetBundlePath(nullptr);
}

void cry___X509SystemTrustedCertificatesReload(void)
{
    pb::LockGuard serial(&reloadLock);
    settleFirstBundle();
    auto loaded = pb::adopt(cry___X509SystemPlatformTrustedCertificatesLoad());
    pb::Ref<pbSignal> fired;
    {
        pb::MonitorGuard guard(monitor);
        if (halted || !loaded || cryX509CertificatesEquals(loaded.get(), trusted)) return;
        pb::replace(&trusted, loaded.release());
        fired = pb::adopt(changeSignal);
        changeSignal = pbSignalCreate();
    }
    pbSignalAssert(fired.get());
}

cryX509Certificates *cryX509SystemTrustedCertificates(void)
{
    settleFirstBundle();
    pb::MonitorGuard guard(monitor);
    return trusted ? cryX509CertificatesRetain(trusted) : cryX509CertificatesCreate();
}

void cryX509SystemTrustedCertificatesAddSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(monitor);
    pbSignalAddSignalable(changeSignal, signalable);
}

void cryX509SystemTrustedCertificatesDelSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(monitor);
    pbSignalDelSignalable(changeSignal, signalable);
}

}  // extern "C"
