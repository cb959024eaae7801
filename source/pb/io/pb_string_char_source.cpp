/* String character sources: the read function advances one offset through the string. */
#include "pb/io/pb_char_source_private.h"
#include "pb/io/pb_string_char_source.h"

#include <algorithm>

// Delivers a string piece by piece to readers that ask for a limited number of characters. The
// character sources made from it carry this object as their closure, so each read starts at the
// shared offset and moves it on. The string is retained at creation and released by the free
// function.
struct pbStringCharSource {
    pbObj obj;
    pbString *string;
    PB_INT offset;
};

namespace {

void stringCharSourceFree(pbObj *obj)
{
    auto *scs = (pbStringCharSource *)obj;
    if (scs->string) pbStringRelease(scs->string);
    scs->string = nullptr;
}

PB_BOOL stringCharSourceRead(pbObj *closure, PB_CHAR *chars, PB_INT maxCharCount, PB_INT *charsRead)
{
    auto *scs = pbStringCharSourceFrom(closure);
    PB_ASSERT(charsRead);
    PB_ASSERT(*charsRead == 0);
    const PB_INT length = pbStringLength(scs->string);
    PB_ASSERT(scs->offset >= 0);
    PB_ASSERT(scs->offset <= length);
    // With length 10 and offset 8, a request for 4 copies 2 and leaves the offset at 10. The next
    // read then delivers 0 and still returns true: the end shows in the count, not as a failure.
    const PB_INT n = std::min(maxCharCount, length - scs->offset);
    if (n > 0) std::copy_n(pbStringBacking(scs->string) + scs->offset, n, chars);
    scs->offset += n;
    *charsRead = n;
    return true;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_STRING_CHAR_SOURCE, pbStringCharSource, pbStringCharSource, stringCharSourceFree, nullptr,
               nullptr);

extern "C" {

pbStringCharSource *pbStringCharSourceCreate(pbString *src)
{
    PB_ASSERT(src);
    auto *scs = pbStringCharSourceCreateObj();
    scs->string = pbStringRetain(src);
    scs->offset = 0;
    return scs;
}

pbCharSource *pbStringCharSourceCharSource(pbStringCharSource *scs)
{
    PB_ASSERT(scs);
    return pb___CharSourceCreate(stringCharSourceRead, pbStringCharSourceObj(scs));
}

// Gives the whole string however far reading has advanced, as a new reference for the caller to
// release.
pbString *pbStringCharSourceString(pbStringCharSource *scs)
{
    PB_ASSERT(scs);
    return pbStringRetain(scs->string);
}

}  // extern "C"
