/* File operations on resource names: the guards, the resolution, then one call of the file layer. */
#include "res/res_file.h"

#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path_directory.h"
#include "pb/io/pb_path_file.h"
#include "pb/io/pb_path_stat.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "res/res_root.h"

namespace {

/* What an operation asks of a name before it is resolved, checked in this order. */
enum Guard : unsigned { kNone = 0, kComponents = 1, kWritable = 2 };

/* The name's path, or null when a guard refuses the name or the runtime has no directory for its
   root. */
pb::Ref<pbPath> resolve(resName *name, unsigned guards)
{
    // The guards are bits: kComponents | kWritable is 3 and runs both tests, while kNone runs
    // neither. A refused name never reaches resNameTryResolve, and callers see the same null for a
    // refusal as for a root without a directory.
    PB_ASSERT(name);
    if ((guards & kComponents) && resNameComponentsLength(name) == 0) return {};
    if ((guards & kWritable) && !resRootWritable(resNameRoot(name))) return {};
    return pb::adopt(resNameTryResolve(name));
}

}  // namespace

extern "C" {

pbBuffer *resFileReadBuffer(resName *name, PB_INT maxBytes)
{
    auto path = resolve(name, kNone);
    return path ? pbPathFileReadBuffer(path.get(), maxBytes) : nullptr;
}

PB_BOOL resFileWriteBuffer(resName *name, pbBuffer *buf)
{
    // Tested ahead of the guards, so a null buffer aborts even when the name would have been
    // refused.
    PB_ASSERT(buf);
    auto path = resolve(name, kWritable);
    return path && pbPathFileWriteBuffer(path.get(), buf);
}

pbByteSource *resFileOpenByteSource(resName *name)
{
    auto path = resolve(name, kNone);
    return path ? pbPathFileOpenByteSource(path.get()) : nullptr;
}

pbCharSource *resFileOpenCharSource(resName *name, pbCharset charset, pbCharsetFlags charsetFlags)
{
    auto path = resolve(name, kNone);
    return path ? pbPathFileOpenCharSource(path.get(), charset, charsetFlags) : nullptr;
}

pbLineSource *resFileOpenLineSource(resName *name, pbCharset charset, pbCharsetFlags charsetFlags,
                                    pbNlfFlags nlfFlags)
{
    auto path = resolve(name, kNone);
    return path ? pbPathFileOpenLineSource(path.get(), charset, charsetFlags, nlfFlags) : nullptr;
}

pbByteSink *resFileOpenByteSink(resName *name)
{
    // Opening a sink already creates or truncates the file, so the root must be writable before
    // the open, not just before the first write.
    auto path = resolve(name, kWritable);
    return path ? pbPathFileOpenByteSink(path.get()) : nullptr;
}

pbCharSink *resFileOpenCharSink(resName *name, pbCharset charset, pbCharsetFlags charsetFlags)
{
    auto path = resolve(name, kWritable);
    return path ? pbPathFileOpenCharSink(path.get(), charset, charsetFlags) : nullptr;
}

pbLineSink *resFileOpenLineSink(resName *name, pbCharset charset, pbCharsetFlags charsetFlags, pbNlfFlags nlfFlags)
{
    auto path = resolve(name, kWritable);
    return path ? pbPathFileOpenLineSink(path.get(), charset, charsetFlags, nlfFlags) : nullptr;
}

PB_BOOL resFileExists(resName *name)
{
    auto path = resolve(name, kNone);
    // Either test is enough. A name without components resolves to its root's directory, so the
    // second test answers for it.
    return path && (pbPathFileExists(path.get()) || pbPathDirectoryExists(path.get()));
}

PB_BOOL resFileDelete(resName *name)
{
    auto path = resolve(name, kComponents | kWritable);
    return path && pbPathFileDelete(path.get());
}

PB_BOOL resFileRename(resName *name, resName *newName)
{
    PB_ASSERT(name);
    PB_ASSERT(newName);
    // Both names are checked for components before either is resolved, which is why the two calls
    // below pass only kWritable.
    if (resNameComponentsLength(name) == 0 || resNameComponentsLength(newName) == 0) return PB_FALSE;
    auto path = resolve(name, kWritable);
    if (!path) return PB_FALSE;
    // The target's root must be writable too, as a rename removes a name in one place and creates
    // one in the other.
    auto newPath = resolve(newName, kWritable);
    return newPath && pbPathFileRename(path.get(), newPath.get());
}

PB_INT resFileSize(resName *name)
{
    auto path = resolve(name, kNone);
    // An unresolved name and a failed stat both leave this reference empty, so they share the -1
    // below.
    auto stat = pb::adopt(path ? pbPathStat(path.get()) : nullptr);
    return stat ? pbStatSize(stat.get()) : -1;
}

pbTime *resFileModificationTime(resName *name)
{
    auto path = resolve(name, kNone);
    auto stat = pb::adopt(path ? pbPathStat(path.get()) : nullptr);
    return stat ? pbStatModificationTime(stat.get()) : nullptr;
}

PB_BOOL resFileIsDirectory(resName *name)
{
    PB_ASSERT(name);
    // Answered before resolution, so it holds even when the runtime has no directory for the root;
    // resFileExists is false for the same name then.
    if (resNameComponentsLength(name) == 0) return PB_TRUE;
    auto path = resolve(name, kNone);
    return path && pbPathDirectoryExists(path.get());
}

PB_BOOL resFileCreateDirectory(resName *name)
{
    auto path = resolve(name, kComponents | kWritable);
    return path && pbPathDirectoryCreate(path.get());
}

PB_BOOL resFileDeleteDirectory(resName *name, PB_BOOL recursive)
{
    // The components guard matters most here: without it, a recursive call on a bare root name
    // would empty the root's whole directory.
    auto path = resolve(name, kComponents | kWritable);
    if (!path) return PB_FALSE;
    return recursive ? pbPathDirectoryDeleteRecursively(path.get()) : pbPathDirectoryDelete(path.get());
}

resDirectory *resFileListDirectory(resName *name)
{
    auto dirPath = resolve(name, kNone);
    // The relative flag makes each listed path start at the listed directory, which the
    // single-component assertion in the loop depends on.
    auto listed = pb::adopt(dirPath ? pbPathDirectoryList(dirPath.get(), PB_PATH_DIRECTORY_LIST_FLAG_RELATIVE |
                                                                             PB_PATH_DIRECTORY_LIST_FLAG_SORT)
                                    : nullptr);
    // Null means the listing failed; an empty directory goes on and gives a listing without
    // entries.
    if (!listed) return nullptr;
    auto dir = pb::adopt(resDirectoryCreate(name));
    const PB_INT length = pbVectorLength(listed.get());
    for (PB_INT i = 0; i < length; i++) {
        auto path = pb::adopt(pbPathFrom(pbVectorObjAt(listed.get(), i)));
        PB_ASSERT(pbPathComponentsLength( path.get() ) == 1);
        auto nc = pb::adopt(pbPathComponentAt(path.get(), 0));
        // Names that a resName cannot hold are left out, since no caller could address them. A
        // directory holding just ".cache" therefore lists as empty, yet a non-recursive delete of
        // it fails.
        if (!resNameComponentOk(nc.get())) continue;
        auto entry = pb::adopt(resDirectoryEntryCreate());
        // The kind comes from the flags the listing put on the path, without another look at the
        // file. The comparison turns the masked bit into 0 or 1.
        resDirectoryEntrySetDirectory(entry.ptr(), (pbPathFlags(path.get()) & PB_PATH_FLAG_DIRECTORY) != 0);
        // The setter takes the address of the reference because copy on write may put another
        // object in its place.
        resDirectorySetEntry(dir.ptr(), nc.get(), entry.get());
    }
    return dir.release();
}

}  // extern "C"
