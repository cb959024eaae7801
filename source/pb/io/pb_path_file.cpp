/* Files by path: argument checks and the DIRECTORY flag, streams layered on the platform's byte
   streams, whole-file reads and writes. */
#include "pb/io/pb_path_file.h"
#include "pb/io/pb_path_file_private.h"

#include "pb/io/pb_io_platform_unix_private.h"
#include "pb/io/pb_nlf_line_sink.h"
#include "pb/io/pb_nlf_line_source.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Opens paths as layered streams and moves whole files between disk and buffers. A line stream is
// built on a character stream and that on a byte stream, so the refusal of DIRECTORY paths and a
// failed open arise in the byte openers and travel up as null. Buffered reads use the same byte
// source, except the regular-file read, which the platform does in one call. The two buffer
// writers share writeBuffer and differ in the platform function they hand it.
bool isDirectoryPath(pbPath *path)
{
    // Most callers have no null check of their own and rely on this one, so it has to come before
    // path is used.
    PB_ASSERT(path);
    return (pbPathFlags(path) & PB_PATH_FLAG_DIRECTORY) != 0;
}

// Turns "no limit" into a bound the readers can pass on unchanged: -1 gives PB_INT_MAX, 4096 stays
// 4096. Lower negatives are stopped by the callers' assertions.
PB_INT limit(PB_INT maxBytes) { return maxBytes == -1 ? PB_INT_MAX : maxBytes; }

PB_BOOL writeBuffer(pbPath *path, pbBuffer *buf, PB_INT mode,
                    PB_BOOL (*write)(pbPath *, const uint8_t *, PB_INT, PB_INT))
{
    PB_ASSERT(buf);
    // -1 means that the caller names no mode; otherwise the octal bound admits the permission bits
    // with setuid, setgid and sticky.
    PB_ASSERT(mode >= -1 && mode <= 07777);
    if (isDirectoryPath(path)) return PB_FALSE;
    return write(path, pbBufferBacking(buf), pbBufferLength(buf), mode);
}

}  // namespace

extern "C" {

PB_BOOL pbPathFileExists(pbPath *path)
{
    if (isDirectoryPath(path)) return PB_FALSE;
    return pb___IoPlatformFileExists(path);
}

pbByteSource *pbPathFileOpenByteSource(pbPath *path)
{
    if (isDirectoryPath(path)) return nullptr;
    return pb___IoPlatformFileOpenByteSource(path);
}

pbByteSink *pbPathFileOpenByteSink(pbPath *path)
{
    if (isDirectoryPath(path)) return nullptr;
    return pb___IoPlatformFileOpenByteSink(path);
}

pbCharSource *pbPathFileOpenCharSource(pbPath *path, pbCharset charset, pbCharsetFlags charsetFlags)
{
    // The adopted reference is dropped on return, so the byte source is not leaked whatever the
    // charset layer gives back.
    auto bytes = pb::adopt(pbPathFileOpenByteSource(path));
    if (!bytes) return nullptr;
    return pbCharsetCreateCharSource(bytes.get(), charset, charsetFlags);
}

pbCharSink *pbPathFileOpenCharSink(pbPath *path, pbCharset charset, pbCharsetFlags charsetFlags)
{
    auto bytes = pb::adopt(pbPathFileOpenByteSink(path));
    if (!bytes) return nullptr;
    return pbCharsetCreateCharSink(bytes.get(), charset, charsetFlags);
}

pbLineSource *pbPathFileOpenLineSource(pbPath *path, pbCharset charset, pbCharsetFlags charsetFlags,
                                       pbNlfFlags nlfFlags)
{
    auto chars = pb::adopt(pbPathFileOpenCharSource(path, charset, charsetFlags));
    if (!chars) return nullptr;
    auto lines = pb::adopt(pbNlfLineSourceCreate(chars.get(), nlfFlags));
    // The line source is fetched while lines still holds its reference; that reference goes when
    // the function returns.
    return pbNlfLineSourceLineSource(lines.get());
}

pbLineSink *pbPathFileOpenLineSink(pbPath *path, pbCharset charset, pbCharsetFlags charsetFlags, pbNlfFlags nlfFlags)
{
    auto chars = pb::adopt(pbPathFileOpenCharSink(path, charset, charsetFlags));
    if (!chars) return nullptr;
    auto lines = pb::adopt(pbNlfLineSinkCreate(chars.get(), nlfFlags));
    return pbNlfLineSinkLineSink(lines.get());
}

pbBuffer *pbPathFileReadBuffer(pbPath *path, PB_INT maxBytes)
{
    PB_ASSERT(maxBytes >= -1);
    auto source = pb::adopt(pbPathFileOpenByteSource(path));
    if (!source) return nullptr;
    auto buf = pb::adopt(pbBufferCreate());
    pbByteSourceRead(source.get(), buf.ptr(), limit(maxBytes));
    // One byte more tells a file of exactly maxBytes from a larger one.
    uint8_t extra;
    pbByteSourceReadBytes(source.get(), &extra, 1);
    // With maxBytes 10, a 10-byte file fills the buffer and the extra read meets the end. An
    // 11-byte file hands over its last byte there instead, the end is not reached and the result
    // is null. A read error also discards what was gathered, so a partial file is not returned.
    if (pbByteSourceError(source.get()) || !pbByteSourceEnd(source.get())) return nullptr;
    return buf.release();
}

pbBuffer *pb___PathFileReadRegularBuffer(pbPath *path, PB_INT maxBytes, PB_INT *refusal)
{
    PB_ASSERT(maxBytes >= 0);
    // A DIRECTORY path never reaches the platform call, so the reason must already be the fitting
    // one; otherwise the platform has the local variable to fill, even when the caller passed no
    // refusal.
    PB_INT reason = PB___PATH_FILE_REFUSED_NOT_REGULAR;
    pbBuffer *buf = isDirectoryPath(path) ? nullptr : pb___IoPlatformFileReadRegular(path, maxBytes, &reason);
    if (refusal) *refusal = reason;
    return buf;
}

pbBuffer *pbPathFileReadFragmentBuffer(pbPath *path, PB_INT fragmentOffset, PB_INT fragmentMaxBytes)
{
    PB_ASSERT(fragmentOffset >= 0);
    PB_ASSERT(fragmentMaxBytes >= -1);
    auto source = pb::adopt(pbPathFileOpenByteSource(path));
    if (!source) return nullptr;
    pbByteSourceSkip(source.get(), fragmentOffset);
    auto buf = pb::adopt(pbBufferCreate());
    pbByteSourceRead(source.get(), buf.ptr(), limit(fragmentMaxBytes));
    // Unlike the whole-file read, stopping at the limit is no failure, so the end is not tested.
    // From a 120-byte file, offset 100 with a maximum of 50 gives 20 bytes. This one test covers
    // errors from both the skip and the read.
    if (pbByteSourceError(source.get())) return nullptr;
    return buf.release();
}

PB_BOOL pbPathFileWriteBuffer(pbPath *path, pbBuffer *buf) { return pb___PathFileWriteBufferWithMode(path, buf, -1); }

PB_BOOL pb___PathFileWriteBufferWithMode(pbPath *path, pbBuffer *buf, PB_INT mode)
{
    return writeBuffer(path, buf, mode, pb___IoPlatformFileWrite);
}

PB_BOOL pb___PathFileReplaceBufferWithMode(pbPath *path, pbBuffer *buf, PB_INT mode)
{
    // Shuts out the -1 that writeBuffer would accept: a replacing write must name its mode.
    PB_ASSERT(mode >= 0);
    return writeBuffer(path, buf, mode, pb___IoPlatformFileReplace);
}

void pb___PathFileRemoveStaleTemporaries(pbPath *path)
{
    if (!isDirectoryPath(path)) pb___IoPlatformFileRemoveStaleTemporaries(path);
}

PB_BOOL pbPathFileRename(pbPath *path, pbPath *newPath)
{
    // Checked here because the test of newPath below is skipped when path is already refused.
    PB_ASSERT(newPath);
    if (isDirectoryPath(path) || isDirectoryPath(newPath)) return PB_FALSE;
    return pb___IoPlatformRename(path, newPath);
}

PB_BOOL pbPathFileDelete(pbPath *path)
{
    if (isDirectoryPath(path)) return PB_FALSE;
    return pb___IoPlatformFileDelete(path);
}

}  // extern "C"
