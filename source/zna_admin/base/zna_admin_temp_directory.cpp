/* The module's temporary directory "znadmin" below the runtime's temporary data directory,
   emptied at every start; package installation keeps received files there. */
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_directory.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "zna_admin/zna_admin_private.h"

extern "C" {

void znaAdmin___TempDirectory(void)
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto dir = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA_TEMP));
    if (!dir) return;
    pbPathAppendComponentDirectoryCstr(dir.ptr(), "znadmin", -1);
    // Neither result matters: a missing directory is no error, and an installation makes it again.
    (void)pbPathDirectoryDeleteRecursively(dir.get());
    (void)pbPathDirectoryCreate(dir.get());
}

}  // extern "C"
