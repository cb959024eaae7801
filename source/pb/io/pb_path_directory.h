/* Directories by path: test, create, rename, list and delete. Paths may carry
   PB_PATH_FLAG_DIRECTORY or not. */
#pragma once

#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_directory_list_flags.h"

PB_EXTERN_C_BEGIN

PB_BOOL pbPathDirectoryExists(pbPath *path);
/* One directory, permission bits 0711 less the umask; parents are not created. */
PB_BOOL pbPathDirectoryCreate(pbPath *path);
PB_BOOL pbPathDirectoryRename(pbPath *path, pbPath *newPath);
/* An empty directory. */
PB_BOOL pbPathDirectoryDelete(pbPath *path);
/* A new vector of paths (directories flagged DIRECTORY), or null when the directory cannot be read.
   Recursive listings are depth first, a directory before its contents; symbolic links are files
   and are not followed. */
pbVector *pbPathDirectoryList(pbPath *path, PB_INT flags);
/* The directory, everything below it and finally itself; stops at the first failure. Symbolic
   links below it are deleted, never followed; a link at path itself is refused. */
PB_BOOL pbPathDirectoryDeleteRecursively(pbPath *path);

PB_EXTERN_C_END
