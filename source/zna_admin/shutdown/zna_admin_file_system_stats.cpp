/* The IPC function "znaAdminFileSystemStats": the size and free space of the file system that
   holds the asked path, or the runtime's data directory when none was asked or it does not decode. */
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_stat.h"
#include "pb/io/pb_stat_filesystem.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/zna_admin_private.h"

namespace {

ipc___FunctionRows *fileSystemStatsIpcFunctions = nullptr;

/* The path asked for and its text, else the data directory's; false when neither can be had. */
bool chosenPath(pbStore *store, pb::Ref<pbPath> *path, pb::Ref<pbString> *text)
{
    auto asked = pb::adopt(pbStoreValueCstr(store, "path", -1));
    if (asked) {
        *path = pb::adopt(pbPathTryDecode(asked.get()));
        if (*path) {
            *text = asked;
            return true;
        }
    }
    auto paths = pb::adopt(pbRuntimePaths());
    *path = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA));
    if (!*path) return false;
    *text = pb::adopt(pbPathTryEncode(path->get()));
    return static_cast<bool>(*text);
}

void fileSystemStatsInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    pb::Ref<pbPath> path;
    pb::Ref<pbString> text;
    pb::Ref<pbStatFilesystem> stat;
    if (chosenPath(values->store, &path, &text)) stat = pb::adopt(pbPathStatFilesystem(path.get()));
    if (!stat) {
        ipcServerRequestRespond(req, PB_FALSE, nullptr);
        return;
    }
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(answer.ptr(), "path", -1, text.get());
    pbStoreSetValueIntCstr(answer.ptr(), "total", -1, pbStatFilesystemSize(stat.get()));
    pbStoreSetValueIntCstr(answer.ptr(), "free", -1, pbStatFilesystemAvailableSize(stat.get()));
    ipc___FunctionRespondStore(req, answer.get());
}

constexpr ipc___FunctionRow kFileSystemStatsRows[] = {
    {"znaAdminFileSystemStats", IPC___FUNCTION_PAYLOAD_STORE, fileSystemStatsInvoke},
};

}  // namespace

extern "C" {

void znaAdmin___FileSystemStatsIpcStartup(void)
{
    fileSystemStatsIpcFunctions = ipc::functionRowsCreate(kFileSystemStatsRows);
}

void znaAdmin___FileSystemStatsIpcShutdown(void) { pb::replace(&fileSystemStatsIpcFunctions, nullptr); }

}  // extern "C"
