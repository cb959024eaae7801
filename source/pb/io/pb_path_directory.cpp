/* Directories by path; the listing works through one explicit stack of entries. */
#include "pb/io/pb_path_directory.h"

#include "pb/io/pb_io_platform_unix_private.h"
#include <vector>

#include "pb/runtime/pb_ref.h"

namespace {

using PathRef = pb::Ref<pbPath>;

PathRef pathAt(pbVector *vec, PB_INT idx) { return pb::adopt(pbPathFrom(pbVectorObjAt(vec, idx))); }

}  // namespace

extern "C" {

PB_BOOL pbPathDirectoryExists(pbPath *path)
{
    PB_ASSERT(path);
    return pb___IoPlatformDirectoryExists(path);
}

PB_BOOL pbPathDirectoryCreate(pbPath *path)
{
    PB_ASSERT(path);
    return pb___IoPlatformDirectoryCreate(path);
}

PB_BOOL pbPathDirectoryRename(pbPath *path, pbPath *newPath)
{
    PB_ASSERT(path);
    PB_ASSERT(newPath);
    return pb___IoPlatformRename(path, newPath);
}

PB_BOOL pbPathDirectoryDelete(pbPath *path)
{
    PB_ASSERT(path);
    return pb___IoPlatformDirectoryDelete(path);
}

pbVector *pbPathDirectoryList(pbPath *path, PB_INT flags)
{
    PB_ASSERT(path);
    flags = pbPathDirectoryListFlagsNormalize(flags);
    const bool recursive = flags & PB_PATH_DIRECTORY_LIST_FLAG_RECURSIVE;
    const bool relative = flags & PB_PATH_DIRECTORY_LIST_FLAG_RELATIVE;
    const bool excludeDirectories = flags & PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_DIRECTORIES;
    // Directories are needed to descend into, so only the caller's filter of files passes down.
    PB_INT platformFlags = flags & PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_FILES;
    if (!recursive && excludeDirectories) platformFlags |= PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_DIRECTORIES;

    auto first = pb::adopt(pb___IoPlatformDirectoryList(path, platformFlags));
    if (!first) return nullptr;
    auto result = pb::adopt(pbVectorCreate());
    // The stack's top is its last item; entries go on in reverse so they come off in listing order.
    std::vector<PathRef> stack;
    for (PB_INT i = pbVectorLength(first.get()); i-- > 0;) stack.push_back(pathAt(first.get(), i));

    while (!stack.empty()) {
        PathRef entry = std::move(stack.back());
        stack.pop_back();
        const bool directory = pbPathFlags(entry.get()) & PB_PATH_FLAG_DIRECTORY;
        PathRef full;
        if (!relative || recursive) {
            full = pb::retain(path);
            pbPathAppend(full.ptr(), entry.get());
        }
        if (!(excludeDirectories && directory))
            pbVectorAppendObj(result.ptr(), pbPathObj(relative ? entry.get() : full.get()));
        if (!recursive || !directory) continue;
        // A subdirectory that cannot be read is left out.
        auto below = pb::adopt(pb___IoPlatformDirectoryList(full.get(), platformFlags));
        if (!below) continue;
        for (PB_INT i = pbVectorLength(below.get()); i-- > 0;) {
            PathRef item = pathAt(below.get(), i);
            pbPathPrepend(item.ptr(), entry.get());
            stack.push_back(std::move(item));
        }
    }
    if (flags & PB_PATH_DIRECTORY_LIST_FLAG_SORT) pbVectorQsort(result.ptr());
    return result.release();
}

PB_BOOL pbPathDirectoryDeleteRecursively(pbPath *path)
{
    PB_ASSERT(path);
    return pb___IoPlatformDirectoryDeleteRecursively(path);
}

}  // extern "C"
