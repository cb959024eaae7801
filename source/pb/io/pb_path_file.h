/* Files by path: test, open as byte, character and line streams, read and write whole, rename and
   delete. Every function refuses a path flagged PB_PATH_FLAG_DIRECTORY (false or null) without
   touching the file system. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_char_sink.h"
#include "pb/io/pb_char_source.h"
#include "pb/io/pb_line_sink.h"
#include "pb/io/pb_line_source.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/io/pb_path.h"

PB_EXTERN_C_BEGIN

/* Whatever kind of entry the path names. */
PB_BOOL pbPathFileExists(pbPath *path);

pbByteSource *pbPathFileOpenByteSource(pbPath *path);
/* Creates or truncates the file; the stream flushes (and forces to the device) on its last release. */
pbByteSink *pbPathFileOpenByteSink(pbPath *path);
pbCharSource *pbPathFileOpenCharSource(pbPath *path, pbCharset charset, pbCharsetFlags charsetFlags);
pbCharSink *pbPathFileOpenCharSink(pbPath *path, pbCharset charset, pbCharsetFlags charsetFlags);
pbLineSource *pbPathFileOpenLineSource(pbPath *path, pbCharset charset, pbCharsetFlags charsetFlags,
                                       pbNlfFlags nlfFlags);
pbLineSink *pbPathFileOpenLineSink(pbPath *path, pbCharset charset, pbCharsetFlags charsetFlags, pbNlfFlags nlfFlags);

/* The whole file; null when it holds more than maxBytes (-1: no limit). */
pbBuffer *pbPathFileReadBuffer(pbPath *path, PB_INT maxBytes);
/* Why pb___PathFileReadRegularBuffer gave no file. */
#define PB___PATH_FILE_REFUSED_NONE ((PB_INT)0)
#define PB___PATH_FILE_REFUSED_UNREADABLE ((PB_INT)1)  /* missing, not permitted or a read error */
#define PB___PATH_FILE_REFUSED_NOT_REGULAR ((PB_INT)2) /* a directory, device, FIFO or socket */
#define PB___PATH_FILE_REFUSED_TOO_LARGE ((PB_INT)3)   /* more than maxBytes */
/* The most a reader takes of a file that a user or another program may place (configuration,
   options and store files, the vault): enough for any such file, and bounded. */
#define PB___PATH_FILE_MAX_BYTES ((PB_INT)64 << 20)
/* The whole file as readers of the system's own files take it: a regular file (a symbolic link is
   followed) of at most maxBytes bytes. Anything else is refused without a byte read or a wait (a
   FIFO, a device): null, with the reason in *refusal (optional, always set). */
pbBuffer *pb___PathFileReadRegularBuffer(pbPath *path, PB_INT maxBytes, PB_INT *refusal);
/* Up to fragmentMaxBytes (-1: no limit) from fragmentOffset on; shorter or empty where the file
   ends earlier. */
pbBuffer *pbPathFileReadFragmentBuffer(pbPath *path, PB_INT fragmentOffset, PB_INT fragmentMaxBytes);
/* Replaces the file's content: the path then holds the old content or the new one, never a mix
   (see pb___IoPlatformFileWrite for the cases written in place). Mode and owner of an existing
   file stay; a new file gets 0666 less the umask. */
PB_BOOL pbPathFileWriteBuffer(pbPath *path, pbBuffer *buf);
/* The same (mode 0 to 07777) without ever writing in place: where no temporary can be made, the
   old owner cannot be kept, the rename is refused or the entry is not a regular file, false with
   the file untouched. */
PB_BOOL pb___PathFileReplaceBufferWithMode(pbPath *path, pbBuffer *buf, PB_INT mode);
/* Deletes what replacing writes of the file left when they were killed half-way: the temporaries
   beside it of exactly their pattern that no live writer holds. Every replacing write does so
   first; a reader that may write nothing calls it to leave no copy behind for good. */
void pb___PathFileRemoveStaleTemporaries(pbPath *path);

/* False when either path is flagged DIRECTORY. */
PB_BOOL pbPathFileRename(pbPath *path, pbPath *newPath);
PB_BOOL pbPathFileDelete(pbPath *path);

PB_EXTERN_C_END
