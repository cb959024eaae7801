/* The public trace file, which forwards to its implementation, and its sort backend TRIO_FILE. */
#include "trio/file/trio_file.h"

#include "cs/sort/cs_sort_backend_table.h"
#include "pb/runtime/pb_closure.h"
#include "pb/sys/pb_abort.h"
#include "trio/file/trio_file_private.h"
#include "trio/trio_private.h"

struct trioFile {
    pbObj obj;
    // Pairs the implementation with the halt function given in trio___FileCreate, so freeing the
    // public object also halts the process behind it.
    pb::Closure<trio___FileImp> imp;
};

namespace {

// The result is borrowed: the closure keeps its reference, so the forwarding functions must not
// release it.
trio___FileImp *fileImp(trioFile *file)
{
    PB_ASSERT(file);
    return file->imp.get();
}

constexpr cs::SortBackendTable kFileSort(trioFileSort, trioFileCreate, trioFileOptions, trioFileSetOptions,
                                         trioFileOptionsCreate, trioFileOptionsRestore, trioFileOptionsStore,
                                         trioFileTraceCompleteAnchor);

}  // namespace

PB_TYPE_DEFINE(trio, TRIO_FILE, trioFile, trioFile, pb::closureFree<&trioFile::imp>, nullptr, nullptr);

extern "C" {

trioFile *trioFileCreate(struct trioFileOptions *options, trAnchor *optionalAnchor)
{
    // PB_FALSE only schedules the first run, so the file may not be open yet when this returns; a
    // failed open shows in the trace stream, not in the result.
    return trio___FileCreate(options, PB_FALSE, optionalAnchor);
}

trioFile *trio___FileCreate(struct trioFileOptions *opt, PB_BOOL runNow, trAnchor *optionalAnchor)
{
    PB_ASSERT(opt);
    pb::Ref<trioFile> file = pb::adopt(trioFileCreateObj());
    // The closure takes over the reference that the create call returns, so no release is due
    // here.
    file->imp.adopt(trio___FileImpCreate(opt, runNow, optionalAnchor), trio___FileImpHalt);
    return file.release();
}

void trioFileTraceCompleteAnchor(trioFile *file, trAnchor *anchor)
{
    trio___FileImpTraceCompleteAnchor(fileImp(file), anchor);
}

struct trioFileOptions *trioFileOptions(trioFile *file) { return trio___FileImpOptions(fileImp(file)); }

void trioFileSetOptions(trioFile *file, struct trioFileOptions *opt)
{
    PB_ASSERT(opt);
    trio___FileImpSetOptions(fileImp(file), opt);
}

void trio___FileCsStartup(void) { cs::sortBackendStartup<kFileSort>(); }

void trio___FileCsShutdown(void) { cs::sortBackendShutdown<kFileSort>(); }

}  // extern "C"
