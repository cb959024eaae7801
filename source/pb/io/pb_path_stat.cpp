/* Status by path: checks, then the platform's status calls. */
#include "pb/io/pb_path_stat.h"

#include "pb/io/pb_io_platform_unix_private.h"

extern "C" {

pbStat *pbPathStat(pbPath *path)
{
    PB_ASSERT(path);
    // A DIRECTORY path ends in a separator, which the system resolves for directories only.
    return pb___IoPlatformStat(path);
}

pbStatFilesystem *pbPathStatFilesystem(pbPath *path)
{
    PB_ASSERT(path);
    return pb___IoPlatformStatFilesystem(path);
}

}  // extern "C"
