/* Character sources: reads in pieces of at most 1024 code points, the end and error latches. */
#include "pb/io/pb_char_source.h"
#include "pb/io/pb_char_source_private.h"

#include <algorithm>

#include "pb/runtime/pb_closure.h"

// Turns a read callback and its closure into a text source that remembers its end and its first
// failure. The string read pulls pieces through a stack buffer and appends them, while the array
// read hands the caller's memory to the callback in a single call. Both check the count the
// callback reports and then set the latches. A failure sets both latches, so error implies end,
// and nothing here clears either one after creation.
struct pbCharSource {
    pbObj obj;
    pbCharSourceReadFunc readFunc;
    pb::Closure<> closure;
    PB_BOOL end;
    PB_BOOL error;
};

namespace {

constexpr PB_INT kCharPiece = 1024;

}  // namespace

PB_TYPE_DEFINE(pb, PB_CHAR_SOURCE, pbCharSource, pbCharSource, pb::closureFree<&pbCharSource::closure>, nullptr,
               nullptr);

extern "C" {

pbCharSource *pb___CharSourceCreate(pbCharSourceReadFunc readFunc, pbObj *closure)
{
    PB_ASSERT(readFunc);
    auto *cs = pbCharSourceCreateObj();
    cs->readFunc = readFunc;
    cs->closure.retain(closure);
    cs->end = false;
    cs->error = false;
    return cs;
}

PB_BOOL pbCharSourceEnd(pbCharSource *cs)
{
    PB_ASSERT(cs);
    return cs->end;
}

PB_BOOL pbCharSourceError(pbCharSource *cs)
{
    PB_ASSERT(cs);
    return cs->error;
}

PB_INT pbCharSourceRead(pbCharSource *cs, pbString **pbs, PB_INT maxCharCount)
{
    PB_ASSERT(cs);
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    PB_ASSERT(maxCharCount >= -1);
    // A failed source also returns 0 here, so callers must ask for the error latch to tell failure
    // from a plain end.
    if (cs->end || maxCharCount == 0) return 0;

    // One countdown serves both cases: a limit of 2500 gives pieces of 1024, 1024 and 452.
    PB_INT remaining = maxCharCount == -1 ? PB_INT_MAX : maxCharCount;
    PB_INT total = 0;
    PB_CHAR scratch[kCharPiece];
    for (;;) {
        const PB_INT charsToRead = std::min(remaining, kCharPiece);
        PB_INT charsRead = 0;
        const bool ok = cs->closure.call(cs->readFunc, scratch, charsToRead, &charsRead);
        PB_ASSERT(charsRead >= 0);
        PB_ASSERT(charsRead <= charsToRead);
        if (charsRead > 0) pbStringAppendChars(pbs, scratch, charsRead);
        total += charsRead;
        remaining -= charsRead;
        // Exactly 1024 characters read with a limit of 1024 leave the end unlatched; only a later,
        // shorter piece reveals it.
        if (charsRead < charsToRead) cs->end = true;
        // Characters that came with the failing call are already appended and counted.
        if (!ok) {
            cs->end = cs->error = true;
            break;
        }
        if (remaining == 0 || cs->end) break;
    }
    return total;
}

PB_INT pbCharSourceReadChars(pbCharSource *cs, PB_CHAR *chars, PB_INT maxCharCount)
{
    PB_ASSERT(cs);
    // No count means no bound on what the read function may store into an array of unknown size.
    PB_ASSERT(maxCharCount >= 0);
    PB_ASSERT(chars || maxCharCount == 0);

    PB_INT charsRead = 0;
    const bool ok = cs->closure.call(cs->readFunc, chars, maxCharCount, &charsRead);
    PB_ASSERT(charsRead >= 0);
    PB_ASSERT(charsRead <= maxCharCount);
    if (charsRead < maxCharCount) cs->end = true;
    if (!ok) cs->end = cs->error = true;
    return charsRead;
}

}  // extern "C"
