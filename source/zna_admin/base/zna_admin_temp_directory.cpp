/* The module's temporary directory "znadmin" below the runtime's temporary data directory,
   emptied at every start but for the logs of the last self-updates: package installation keeps
   each received file in a directory of its own there, and a self-update's log beside it, which
   the start after the update must not take away. */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pb/io/pb_path.h"
#include "pb/io/pb_path_directory.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

/* How many self-update logs a start keeps. */
constexpr size_t kKeptLogs = 10;

namespace fs = std::filesystem;

/* The newest logs, in the directory itself or one level down (an upload's directory). */
std::vector<fs::path> newestLogs(const fs::path &dir)
{
    std::vector<std::pair<fs::file_time_type, fs::path>> logs;
    std::error_code ec;
    auto consider = [&](const fs::directory_entry &entry) {
        std::error_code e;
        if (entry.is_regular_file(e) && !entry.is_symlink(e) && entry.path().extension() == ".log")
            logs.emplace_back(entry.last_write_time(e), entry.path());
    };
    for (const fs::directory_entry &entry : fs::directory_iterator(dir, ec)) {
        std::error_code e;
        if (entry.is_directory(e) && !entry.is_symlink(e)) {
            for (const fs::directory_entry &inner : fs::directory_iterator(entry.path(), e)) consider(inner);
        } else {
            consider(entry);
        }
    }
    std::sort(logs.begin(), logs.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<fs::path> kept;
    for (size_t i = 0; i < logs.size() && i < kKeptLogs; i++) kept.push_back(logs[i].second);
    return kept;
}

/* Removes everything below dir but the kept files and the directories that hold them; links
   are removed, never followed. */
void removeAllBut(const fs::path &dir, const std::vector<fs::path> &kept)
{
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir, ec)) entries.push_back(entry.path());
    for (const fs::path &path : entries) {
        if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
        std::error_code e;
        const bool holdsKept = std::any_of(kept.begin(), kept.end(), [&](const fs::path &k) { return k.parent_path() == path; });
        if (holdsKept && fs::is_directory(fs::symlink_status(path, e))) {
            removeAllBut(path, kept);
            continue;
        }
        fs::remove_all(path, e);
    }
}

}  // namespace

extern "C" {

void znaAdmin___TempDirectory(void)
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto dir = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA_TEMP));
    if (!dir) return;
    pbPathAppendComponentDirectoryCstr(dir.ptr(), "znadmin", -1);
    auto encoded = pb::adopt(pbPathPlatformTryEncode(dir.get()));
    std::error_code ec;
    const fs::path znadmin = encoded ? fs::path(zna::admin::utf8Bytes(encoded.get())) : fs::path();
    if (!znadmin.empty() && fs::is_directory(fs::symlink_status(znadmin, ec))) {
        removeAllBut(znadmin, newestLogs(znadmin));
    } else {
        // Neither result matters: a missing directory is no error, and an installation makes it again.
        (void)pbPathDirectoryDeleteRecursively(dir.get());
    }
    (void)pbPathDirectoryCreate(dir.get());
}

}  // extern "C"
