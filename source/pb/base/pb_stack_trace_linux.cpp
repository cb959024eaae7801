/* Stack traces through the C library's back-trace capture and symbolisation. */
#include <execinfo.h>
#include <stdlib.h>

#include "pb/base/pb_stack_trace.h"
#include "pb/base/pb_stack_trace_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_print.h"
#include "pb/runtime/pb_runtime_print_private.h"
#include "pb/sys/pb_int.h"

namespace {

// Captures the calling thread's return addresses, drops the innermost frames and keeps the rest as
// text lines in one block owned by the trace object. The other functions read that block by index.
// Frames beyond kMaxFrames, the outermost ones, are not captured.
constexpr int kMaxFrames = 4000;

// backtrace_symbols returns the pointers and their strings in one allocation, so one free is
// enough and the strings must not be freed singly.
void stackTraceFree(pbObj *obj) { free(((pbStackTrace *)obj)->symbols); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_STACK_TRACE, pbStackTrace, pbStackTrace, stackTraceFree, nullptr, nullptr);

extern "C" {

void pb___StackTraceStartup(void) {}
void pb___StackTraceShutdown(void) {}
void pb___StackTraceUpdateSymbols(void) {}

pbStackTrace *pbStackTraceCreate(PB_INT skip, PB_INT maxLength)
{
    PB_ASSERT(skip >= 0);
    PB_ASSERT(maxLength >= -1);
    auto *st = pbStackTraceCreateObj();
    if (maxLength == 0) return st;
    if (maxLength == -1) maxLength = PB_INT_MAX;

    // Per thread, so concurrent captures need no lock, and static, so the array takes no stack
    // space.
    static thread_local void *frames[kMaxFrames];
    PB_INT count = backtrace(frames, kMaxFrames);
    // This function's own frame (and any frame of an interposed backtrace, as under the
    // sanitizers) and the caller's request: the caller's frame is the one returning there.
    PB_INT own = 1;
    void *callerReturn = __builtin_extract_return_addr(__builtin_return_address(0));
    for (PB_INT i = 0; i < count; i++)
        if (frames[i] == callerReturn) {
            own = i;
            break;
        }
    // With 10 frames, own 1, skip 2 and maxLength 5, drop is 3 and keep is 5, which gives frames 3
    // to 7. The test on skip keeps the sum from overflowing.
    PB_INT drop = skip > PB_INT_MAX - own ? PB_INT_MAX : skip + own;
    if (drop >= count) return st;
    PB_INT keep = pbIntMin(maxLength, count - drop);
    st->symbols = backtrace_symbols(frames + drop, (int)keep);
    PB_ASSERT(st->symbols);
    st->symbolsLength = keep;
    return st;
}

PB_INT pbStackTraceLength(pbStackTrace *st)
{
    PB_ASSERT(st);
    return st->symbolsLength;
}

pbString *pbStackTraceAt(pbStackTrace *st, PB_INT idx)
{
    PB_ASSERT(st);
    PB_ASSERT(idx >= 0 && idx < st->symbolsLength);
    return pbStringCreateFromCstr(st->symbols[idx], -1);
}

pbVector *pbStackTraceVector(pbStackTrace *st)
{
    PB_ASSERT(st);
    auto result = pb::adopt(pbVectorCreate());
    for (PB_INT i = 0; i < st->symbolsLength; i++) pbVectorAppendObj(result.ptr(), pb::adopt(pbStackTraceAt(st, i)).obj());
    return result.release();
}

void pbStackTracePrint(pbStackTrace *st)
{
    PB_ASSERT(st);
    for (PB_INT i = 0; i < st->symbolsLength; i++) pb___RuntimePrintCstr(st->symbols[i], -1);
}

}  // extern "C"
