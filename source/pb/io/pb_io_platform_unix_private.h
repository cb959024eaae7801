/* The platform layer of file access: each function encodes its path with the Unix grammar as
   UTF-8 and calls the operating system. A path without such a text (or with a code point UTF-8
   cannot carry) fails before any system call. Failures are false or null; no reason is kept. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_stat.h"
#include "pb/io/pb_stat_filesystem.h"
#include "pb/io/pb_io_platform_unix_internal.h"

PB_EXTERN_C_BEGIN

PB___HIDDEN PB_BOOL pb___IoPlatformFileExists(pbPath *path);
/* Buffered files opened "rb" and "wb" (close-on-exec); the stream's closure closes the file. */
PB___HIDDEN pbByteSource *pb___IoPlatformFileOpenByteSource(pbPath *path);
PB___HIDDEN pbByteSink *pb___IoPlatformFileOpenByteSink(pbPath *path);
/* The whole file when it is a regular file (a link followed) of at most maxBytes bytes; else null
   with *refusal a PB___PATH_FILE_REFUSED_ code (NONE on success). */
PB___HIDDEN pbBuffer *pb___IoPlatformFileReadRegular(pbPath *path, PB_INT maxBytes, PB_INT *refusal);
/* Replaces the file's content by bytes: written to a new file in the same directory, forced to the
   device and renamed over the old one, so the path holds the old content or the new one, never a
   mix. The old file's mode and owner stay (mode -1), or the file gets the given permission bits.
   A symbolic link at the path is written at its target. Where no such file can be made, or the
   rename is refused as with a file mounted over (EBUSY, EXDEV), and for entries that are not
   regular files, the file is written in place. Temporaries that writers killed half-way left
   beside the file go first: regular files of exactly this one's pattern that no live writer holds
   (a writer keeps its own locked until the rename), found without following links. */
PB___HIDDEN PB_BOOL pb___IoPlatformFileWrite(pbPath *path, const uint8_t *bytes, PB_INT byteCount, PB_INT mode);
/* The same without the in-place way: where it would be taken, false with the file untouched. */
PB___HIDDEN PB_BOOL pb___IoPlatformFileReplace(pbPath *path, const uint8_t *bytes, PB_INT byteCount, PB_INT mode);
/* Deletes the temporaries that replacing writes of the file, killed half-way, left beside it (the
   same clean-up as the writes do first). */
PB___HIDDEN void pb___IoPlatformFileRemoveStaleTemporaries(pbPath *path);
PB___HIDDEN PB_BOOL pb___IoPlatformRename(pbPath *path, pbPath *newPath);
PB___HIDDEN PB_BOOL pb___IoPlatformFileDelete(pbPath *path);

PB___HIDDEN PB_BOOL pb___IoPlatformDirectoryExists(pbPath *path);
/* One directory with permission bits 0711 (less the process's umask). */
PB___HIDDEN PB_BOOL pb___IoPlatformDirectoryCreate(pbPath *path);
PB___HIDDEN PB_BOOL pb___IoPlatformDirectoryDelete(pbPath *path);
/* The entries of one directory as one-component relative paths, in the order the system gives
   them; directories carry PB_PATH_FLAG_DIRECTORY. Entries are classified without following
   symbolic links, so a link is a file. flags: EXCLUDE_FILES and EXCLUDE_DIRECTORIES only. */
PB___HIDDEN pbVector *pb___IoPlatformDirectoryList(pbPath *path, PB_INT flags);
/* Deletes the directory and everything below it through directory descriptors, never following
   a symbolic link (the directory itself may not be one). Stops at the first failure. */
PB___HIDDEN PB_BOOL pb___IoPlatformDirectoryDeleteRecursively(pbPath *path);

PB___HIDDEN pbStat *pb___IoPlatformStat(pbPath *path);
PB___HIDDEN pbStatFilesystem *pb___IoPlatformStatFilesystem(pbPath *path);

/* Test hook: directory reads act as if the file system reported no entry types. */
void pb___IoPlatformSetWithholdEntryTypes(PB_BOOL withhold);


PB_EXTERN_C_END
