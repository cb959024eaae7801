/* The shared getifaddrs list. One lock serialises taking it, so the polls of a pass that arrive
   together wait for the one call instead of each making its own. */
#include "in/nw/in_nw_ifaddrs_private.h"

#include <mutex>

#include "in/nw/in_nw_kernel_private.h"
#include "pb/sys/pb_timestamp.h"

namespace in::nw {

namespace {

constinit std::mutex snapshotLock;
// Never destroyed: an interface's poll may still take a list on a runtime thread while a process
// that did not shut the runtime down runs its exit handlers. The shutdown empties it.
std::shared_ptr<const IfaddrsSnapshot> &current = *new std::shared_ptr<const IfaddrsSnapshot>;

}  // namespace

IfaddrsSnapshot::IfaddrsSnapshot(const in___NwKernel *kernel, PB_INT taken)
    : kernel_(kernel), free_(kernel->freeifaddrs), taken_(taken)
{
    ok_ = kernel->getifaddrs(&list_) == 0;
    if (!ok_) list_ = nullptr;
    for (const struct ifaddrs *ifa = list_; ifa; ifa = ifa->ifa_next)
        if (ifa->ifa_name) byName_[ifa->ifa_name].push_back(ifa);
}

IfaddrsSnapshot::~IfaddrsSnapshot()
{
    if (list_) free_(list_);
}

const std::vector<const struct ifaddrs *> &IfaddrsSnapshot::entries(const char *name) const
{
    static const std::vector<const struct ifaddrs *> &none = *new std::vector<const struct ifaddrs *>;
    const auto found = byName_.find(name);
    return found == byName_.end() ? none : found->second;
}

std::shared_ptr<const IfaddrsSnapshot> ifaddrsSnapshot(PB_INT maxAge)
{
    const in___NwKernel *kernel = in___NwKernelCurrent();
    std::lock_guard<std::mutex> guard(snapshotLock);
    const PB_INT now = pbTimestamp();
    // A clock that went back (tests move it) never makes an old list look young.
    if (current && current->kernel() == kernel && now >= current->taken() && now - current->taken() <= maxAge)
        return current;
    current = std::make_shared<const IfaddrsSnapshot>(kernel, now);
    return current;
}

void ifaddrsInvalidate()
{
    std::shared_ptr<const IfaddrsSnapshot> dropped;
    std::lock_guard<std::mutex> guard(snapshotLock);
    dropped.swap(current);
}

}  // namespace in::nw
