/* NLF line sources: a fixed buffer of 1024 code points kept across reads; lines are assembled
   across refills by appending to the line string. */
#include "pb/io/pb_line_source_private.h"
#include "pb/io/pb_nlf_line_source.h"

#include "pb/io/pb_string_char_source.h"
#include "pb/runtime/pb_ref.h"

namespace {
constexpr PB_INT kBufferSize = 1024;
constexpr PB_CHAR kLineLf = 0x0A, kLineCr = 0x0D;
}  // namespace

struct pbNlfLineSource {
    pbObj obj;
    pbCharSource *src;
    pbNlfFlags flags;
    PB_CHAR buffer[kBufferSize];
    PB_INT count;
    PB_INT position;
    PB_BOOL exhausted;
};

namespace {

void nlfLineSourceFree(pbObj *obj)
{
    auto *nls = (pbNlfLineSource *)obj;
    if (nls->src) pbCharSourceRelease(nls->src);
    nls->src = nullptr;
}

/* The single-unit newlines of a flag word (CR only when it stands alone, i.e. without CRLF). */
bool isSingleNewline(PB_CHAR ch, pbNlfFlags flags)
{
    switch (ch) {
    case 0x0A: return flags & PB_NLF_FLAG_LF;
    case 0x0D: return flags & PB_NLF_FLAG_CR;
    case 0x0B: return flags & PB_NLF_FLAG_VT;
    case 0x0C: return flags & PB_NLF_FLAG_FF;
    case 0x85: return flags & PB_NLF_FLAG_NEL;
    case 0x2028: return flags & PB_NLF_FLAG_LS;
    case 0x2029: return flags & PB_NLF_FLAG_PS;
    default: return false;
    }
}

/* Appends buffer[from, to) to the line, creating the line first. */
void append(pbNlfLineSource *nls, pbString **line, PB_INT from, PB_INT to)
{
    if (!*line) *line = pbStringCreate();
    if (to > from) pbStringAppendChars(line, nls->buffer + from, to - from);
}

void refill(pbNlfLineSource *nls, PB_INT keep)
{
    const PB_INT ask = kBufferSize - keep;
    const PB_INT n = pbCharSourceReadChars(nls->src, nls->buffer + keep, ask);
    nls->count = keep + n;
    nls->position = 0;
    if (n < ask) nls->exhausted = true;
}

/* Finds the first newline from the position: its index, or count when none; *length gets its
   length. Returns -1 when a CR at the end must wait for more input. */
PB_INT scan(pbNlfLineSource *nls, PB_INT *length)
{
    const pbNlfFlags flags = nls->flags;
    const bool crlf = flags & PB_NLF_FLAG_CRLF;
    const PB_CHAR *buf = nls->buffer;
    for (PB_INT i = nls->position; i < nls->count; i++) {
        const PB_CHAR ch = buf[i];
        if (ch == kLineCr && crlf) {
            if (i + 1 < nls->count) {
                if (buf[i + 1] == kLineLf) {
                    *length = 2;
                    return i;
                }
            } else if (!nls->exhausted) {
                return -1 - i;
            }
            if (flags & PB_NLF_FLAG_CR) {
                *length = 1;
                return i;
            }
            continue;
        }
        if (ch <= 0x0D || ch == 0x85 || ch == 0x2028 || ch == 0x2029) {
            if (isSingleNewline(ch, flags)) {
                *length = 1;
                return i;
            }
        }
    }
    return nls->count;
}

PB_BOOL nlfLineSourceRead(pbObj *closure, pbString **line)
{
    pb::Ref<pbNlfLineSource> nls = pb::retain(pbNlfLineSourceFrom(closure));
    const bool crlf = nls->flags & PB_NLF_FLAG_CRLF;
    for (;;) {
        if (nls->position == nls->count) {
            if (nls->exhausted) return !pbCharSourceError(nls->src);
            refill(nls.get(), 0);
            continue;
        }
        if (crlf && nls->count - nls->position == 1 && nls->buffer[nls->position] == kLineCr) {
            nls->buffer[0] = kLineCr;
            refill(nls.get(), 1);
        }
        PB_INT length = 0;
        const PB_INT at = scan(nls.get(), &length);
        if (at < 0) {
            // A CR at the end of the buffer: keep it for the refill that decides what it is.
            const PB_INT cr = -1 - at;
            append(nls.get(), line, nls->position, cr);
            nls->position = cr;
            continue;
        }
        if (at < nls->count) {
            append(nls.get(), line, nls->position, at);
            nls->position = at + length;
            return true;
        }
        append(nls.get(), line, nls->position, nls->count);
        nls->position = nls->count;
    }
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_NLF_LINE_SOURCE, pbNlfLineSource, pbNlfLineSource, nlfLineSourceFree, nullptr, nullptr);

extern "C" {

pbNlfLineSource *pbNlfLineSourceCreate(pbCharSource *src, pbNlfFlags flags)
{
    PB_ASSERT(src);
    auto *nls = pbNlfLineSourceCreateObj();
    nls->src = pbCharSourceRetain(src);
    nls->flags = pbNlfFlagsNormalize(flags);
    nls->count = 0;
    nls->position = 0;
    nls->exhausted = false;
    return nls;
}

pbNlfLineSource *pbNlfLineSourceCreateFromString(pbString *pbs, pbNlfFlags flags)
{
    PB_ASSERT(pbs);
    pb::Ref<pbStringCharSource> scs = pb::adopt(pbStringCharSourceCreate(pbs));
    pb::Ref<pbCharSource> cs = pb::adopt(pbStringCharSourceCharSource(scs.get()));
    return pbNlfLineSourceCreate(cs.get(), flags);
}

pbLineSource *pbNlfLineSourceLineSource(pbNlfLineSource *nls)
{
    PB_ASSERT(nls);
    return pb___LineSourceCreate(nlfLineSourceRead, pbNlfLineSourceObj(nls));
}

pbNlfFlags pbNlfLineSourceNlfFlags(pbNlfLineSource *nls)
{
    PB_ASSERT(nls);
    return nls->flags;
}

}  // extern "C"
