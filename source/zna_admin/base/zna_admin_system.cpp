/* The system root and the reboot call. The root is set once by a test before the module starts
   and only read afterwards; a copy kept in static storage is read without a lock. */
#include "zna_admin/base/zna_admin_system_private.h"

#include <sys/reboot.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "pb/sys/pb_abort.h"

namespace {

std::mutex rootMutex;
std::string systemRoot;  // empty: "/"
std::atomic<znaAdmin___SystemRebootFunc> rebootOverride{nullptr};

}  // namespace

namespace zna::admin {

std::string systemPath(std::string_view hostPath)
{
    PB_ASSERT(!hostPath.empty() && hostPath.front() == '/');
    std::lock_guard<std::mutex> guard(rootMutex);
    std::string out = systemRoot;
    out.append(hostPath);
    return out;
}

}  // namespace zna::admin

extern "C" {

void znaAdmin___SystemSetRootCstr(const char *root)
{
    std::lock_guard<std::mutex> guard(rootMutex);
    systemRoot = root ? root : "";
    while (!systemRoot.empty() && systemRoot.back() == '/') systemRoot.pop_back();
}

PB_BOOL znaAdmin___SystemReboot(int command)
{
    if (znaAdmin___SystemRebootFunc func = rebootOverride.load()) return func(command);
    sync();
    return PB_BOOL_FROM(reboot(command) == 0);
}

void znaAdmin___SystemSetRebootFunc(znaAdmin___SystemRebootFunc rebootFunc) { rebootOverride.store(rebootFunc); }

}  // extern "C"
