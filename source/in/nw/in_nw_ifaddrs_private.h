/* One getifaddrs list shared by the interface monitor's pass and the polls of every interface:
   a pass over N interfaces asks the kernel once (one netlink dump) instead of N times. A list is
   reused for a short time only, and never after a change this process made. */
#pragma once

#include <ifaddrs.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "in/nw/in_nw_kernel.h"
#include "pb/sys/pb_int.h"

namespace in::nw {

class IfaddrsSnapshot {
public:
    IfaddrsSnapshot(const in___NwKernel *kernel, PB_INT taken);
    ~IfaddrsSnapshot();
    IfaddrsSnapshot(const IfaddrsSnapshot &) = delete;
    IfaddrsSnapshot &operator=(const IfaddrsSnapshot &) = delete;

    /* False when getifaddrs failed: no list at all. */
    bool ok() const { return ok_; }
    /* The whole list, in the kernel's order. */
    const struct ifaddrs *list() const { return list_; }
    /* The entries of one interface name, in list order; empty for an unknown name. */
    const std::vector<const struct ifaddrs *> &entries(const char *name) const;

    const in___NwKernel *kernel() const { return kernel_; }
    PB_INT taken() const { return taken_; }

private:
    const in___NwKernel *kernel_;
    void (*free_)(struct ifaddrs *);  // of the table that made the list
    PB_INT taken_;
    bool ok_ = false;
    struct ifaddrs *list_ = nullptr;
    std::unordered_map<std::string, std::vector<const struct ifaddrs *>> byName_;
};

/* How old a list the polls of one pass share, in milliseconds of pbTimestamp. */
constexpr PB_INT kIfaddrsReuseMilliseconds = 1000;

/* The current table's list when one was taken at most maxAge ms ago, else a fresh one. */
std::shared_ptr<const IfaddrsSnapshot> ifaddrsSnapshot(PB_INT maxAge = kIfaddrsReuseMilliseconds);
/* The next snapshot asks the kernel again: after a change of addresses or of the kernel table. */
void ifaddrsInvalidate();

}  // namespace in::nw
