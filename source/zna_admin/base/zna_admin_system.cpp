/* The system root, the system files read and written under it, and the reboot call. The root is set once by a test before the module starts
   and only read afterwards; a copy kept in static storage is read without a lock. */
#include "zna_admin/base/zna_admin_system_private.h"

#include <sys/reboot.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "pb/base/pb_buffer.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

namespace {

// Places host paths under a changeable root and does the file reads, whole-file writes and reboot
// of the administration code. A path goes through systemPath(), which copies the root under the
// mutex, and systemFile() then makes it a path object for the read or write, so the lock is not
// held during file access. The reboot override is a separate atomic, swapped without that mutex.
std::mutex rootMutex;
std::string rootPath;  // empty: "/"
std::atomic<znaAdmin___SystemRebootFunc> rebootOverride{nullptr};

}  // namespace

namespace zna::admin {

std::string systemPath(std::string_view hostPath)
{
    PB_ASSERT(!hostPath.empty() && hostPath.front() == '/');
    std::lock_guard<std::mutex> guard(rootMutex);
    std::string out = rootPath;
    // Plain joining works because the stored root has no trailing slash and hostPath starts with
    // one: "/tmp/t" and "/etc/hostname" give "/tmp/t/etc/hostname".
    out.append(hostPath);
    return out;
}

std::string systemRoot()
{
    std::lock_guard<std::mutex> guard(rootMutex);
    return rootPath;
}

namespace {

pb::Ref<pbPath> systemFile(const char *hostPath)
{
    const std::string path = systemPath(hostPath);
    return pb::adopt(pbPathTryDecodeCstr(path.c_str(), (PB_INT)path.size()));
}

}  // namespace

std::optional<std::string> readSystemFile(const char *hostPath, PB_INT maxBytes)
{
    auto path = systemFile(hostPath);
    auto buffer = path ? pb::adopt(pb___PathFileReadRegularBuffer(path.get(), maxBytes, nullptr)) : pb::Ref<pbBuffer>();
    if (!buffer) return std::nullopt;
    const PB_INT length = pbBufferLength(buffer.get());
    // An empty file gives an empty string, which callers can tell from the nullopt of a failed
    // read.
    return length ? std::string((const char *)pbBufferBacking(buffer.get()), (size_t)length) : std::string();
}

std::string utf8Bytes(pbString *text)
{
    PB_INT length = 0;
    char *bytes = pbStringConvertToUtf8(text, PB_FALSE, &length);
    std::string out(bytes, (size_t)length);
    pbMemFree(bytes);
    return out;
}

bool writeSystemFile(const char *hostPath, const std::string &content)
{
    auto path = systemFile(hostPath);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(content.data(), (PB_INT)content.size()));
    return path && pbPathFileWriteBuffer(path.get(), buffer.get());
}

}  // namespace zna::admin

extern "C" {

void znaAdmin___SystemSetRootCstr(const char *root)
{
    std::lock_guard<std::mutex> guard(rootMutex);
    // Null and "/" both end up as the empty root, and "/tmp/t//" becomes "/tmp/t".
    rootPath = root ? root : "";
    while (!rootPath.empty() && rootPath.back() == '/') rootPath.pop_back();
}

PB_BOOL znaAdmin___SystemReboot(int command)
{
    if (znaAdmin___SystemRebootFunc func = rebootOverride.load()) return func(command);
    // The reboot call does not flush file data itself, so unwritten changes could be lost without
    // this.
    sync();
    return PB_BOOL_FROM(reboot(command) == 0);
}

void znaAdmin___SystemSetRebootFunc(znaAdmin___SystemRebootFunc rebootFunc) { rebootOverride.store(rebootFunc); }

}  // extern "C"
