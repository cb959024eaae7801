/* File operations on resource names: each resolves the name under its root when it runs and does
   one thing through the file layer. Nothing under a read-only root is created, changed or
   removed, and a root's own directory is never deleted, renamed or created; both are refused
   before the name is resolved. Failures are results only (false, null, -1). */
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
#include "res/res_directory.h"
#include "res/res_name.h"

PB_EXTERN_C_BEGIN

typedef struct pbTime pbTime;

/* The whole file; null when it holds more than maxBytes (-1: no limit). */
pbBuffer *resFileReadBuffer(resName *name, PB_INT maxBytes);
/* Replaces the file's content whole (the file layer's synced temporary and rename). */
PB_BOOL resFileWriteBuffer(resName *name, pbBuffer *buf);

pbByteSource *resFileOpenByteSource(resName *name);
pbCharSource *resFileOpenCharSource(resName *name, pbCharset charset, pbCharsetFlags charsetFlags);
pbLineSource *resFileOpenLineSource(resName *name, pbCharset charset, pbCharsetFlags charsetFlags,
                                    pbNlfFlags nlfFlags);
/* The sinks create or truncate the file. */
pbByteSink *resFileOpenByteSink(resName *name);
pbCharSink *resFileOpenCharSink(resName *name, pbCharset charset, pbCharsetFlags charsetFlags);
pbLineSink *resFileOpenLineSink(resName *name, pbCharset charset, pbCharsetFlags charsetFlags, pbNlfFlags nlfFlags);

/* Any kind of file, a directory too. */
PB_BOOL resFileExists(resName *name);
/* A file, never a directory. */
PB_BOOL resFileDelete(resName *name);
PB_BOOL resFileRename(resName *name, resName *newName);
/* The size of a regular file; -1 for anything else. */
PB_INT resFileSize(resName *name);
pbTime *resFileModificationTime(resName *name);
/* A root's own name is a directory without a look at the file system. */
PB_BOOL resFileIsDirectory(resName *name);
/* One level: the parent must exist. */
PB_BOOL resFileCreateDirectory(resName *name);
/* Recursive: everything below it too, links removed and never followed; else only when empty. */
PB_BOOL resFileDeleteDirectory(resName *name, PB_BOOL recursive);
/* The entries whose names are valid components, links as files; null when the directory cannot
   be listed. */
resDirectory *resFileListDirectory(resName *name);

PB_EXTERN_C_END
