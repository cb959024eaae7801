/* Line sources: the end and error latches and the line counter around the read function. */
#include "pb/io/pb_line_source.h"
#include "pb/io/pb_line_source_private.h"

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"

// Turns a caller-supplied read function into a stream of lines that callers can drain safely. Each
// read goes through the closure, then updates the two latches and the counter; once end is set,
// the read function is not called again. A failure sets end as well as error, so a loop needs to
// test only end and can look at error afterwards.
struct pbLineSource {
    pbObj obj;
    pbLineSourceReadFunc readFunc;
    pb::Closure<> closure;
    PB_BOOL end;
    PB_BOOL error;
    PB_INT linesRead;
};

PB_TYPE_DEFINE(pb, PB_LINE_SOURCE, pbLineSource, pbLineSource, pb::closureFree<&pbLineSource::closure>, nullptr,
               nullptr);

extern "C" {

pbLineSource *pb___LineSourceCreate(pbLineSourceReadFunc readFunc, pbObj *closure)
{
    PB_ASSERT(readFunc);
    auto *ls = pbLineSourceCreateObj();
    ls->readFunc = readFunc;
    ls->closure.retain(closure);
    ls->end = false;
    ls->error = false;
    ls->linesRead = 0;
    return ls;
}

PB_BOOL pbLineSourceEnd(pbLineSource *ls)
{
    PB_ASSERT(ls);
    return ls->end;
}

PB_BOOL pbLineSourceError(pbLineSource *ls)
{
    PB_ASSERT(ls);
    return ls->error;
}

PB_INT pbLineSourceLinesRead(pbLineSource *ls)
{
    PB_ASSERT(ls);
    return ls->linesRead;
}

pbString *pbLineSourceRead(pbLineSource *ls)
{
    PB_ASSERT(ls);
    if (ls->end) return nullptr;
    pbString *line = nullptr;
    const bool ok = ls->closure.call(ls->readFunc, &line);
    // The line and the status are judged separately: a failing read that still stored a line has
    // it counted and returned, and the next call gives null.
    if (line) {
        if (ls->linesRead < PB_INT_MAX) ls->linesRead++;
    } else {
        ls->end = true;
    }
    if (!ok) ls->end = ls->error = true;
    return line;
}

pbVector *pbLineSourceReadLines(pbLineSource *ls, PB_INT maxLineCount)
{
    PB_ASSERT(ls);
    PB_ASSERT(maxLineCount >= -1);
    pb::Ref<pbVector> lines = pb::adopt(pbVectorCreate());
    PB_INT remaining = maxLineCount == -1 ? PB_INT_MAX : maxLineCount;
    // remaining counts attempts: with a maximum of 3 and two lines left, the third read appends
    // nothing and sets end.
    while (remaining > 0 && !ls->end) {
        remaining--;
        pb::Ref<pbString> line = pb::adopt(pbLineSourceRead(ls));
        if (line) pbVectorAppendString(lines.ptr(), line.get());
    }
    return lines.release();
}

}  // extern "C"
