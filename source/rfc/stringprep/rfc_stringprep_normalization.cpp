/* The string normaliser drops lone surrogates and joins surrogate pairs; here they are kept as
   they are, so that the surrogate check of the profiles still sees them and a string with
   surrogates is never taken for another. A surrogate has no decomposition and combines with
   nothing, so normalising the text between surrogates piece by piece is the same as a whole. */
#include "rfc/stringprep/rfc_stringprep_normalization.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/unicode/pb_unicode_normal_form.h"
#include "rfc/stringprep/rfc_stringprep_tables.h"

namespace {

PB_INT nextSurrogate(const PB_CHAR *chs, PB_INT from, PB_INT length)
{
    while (from < length && !rfc::stringprep::inC5(chs[from])) from++;
    return from;
}

}  // namespace

pbString *rfcStringprepNormalizationNFKC(pbString *source)
{
    PB_ASSERT(source);
    const PB_CHAR *chs = pbStringBacking(source);
    const PB_INT length = pbStringLength(source);
    PB_INT at = nextSurrogate(chs, 0, length);
    if (at == length) {
        auto result = pb::retain(source);
        pbStringNormalize(result.ptr(), PB_UNICODE_NORMAL_FORM_KC);
        return result.release();
    }
    auto result = pb::adopt(pbStringCreate());
    PB_INT start = 0;
    while (start < length) {
        if (at > start) {
            auto piece = pb::adopt(pbStringCreateFromInner(source, start, at - start));
            pbStringNormalize(piece.ptr(), PB_UNICODE_NORMAL_FORM_KC);
            pbStringAppend(result.ptr(), piece.get());
        }
        if (at < length) pbStringAppendChar(result.ptr(), chs[at]);
        start = at + 1;
        at = nextSurrogate(chs, start, length);
    }
    return result.release();
}
