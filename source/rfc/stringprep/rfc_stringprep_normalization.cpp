/* The string normaliser drops lone surrogates and joins surrogate pairs; here they are kept as
   they are, so that the surrogate check of the profiles still sees them and a string with
   surrogates is never taken for another. Code points unassigned in Unicode 3.2 are kept too: the
   normaliser's newer data maps some of them (U+FE10 to ",", U+1D2C to "A"), where every other
   implementation of the profiles leaves them alone, so such a name would get an ASCII form no peer
   gives. Neither has a decomposition nor combines with anything in the tables' Unicode, so
   normalising the text between them piece by piece is the same as a whole. */
#include "rfc/stringprep/rfc_stringprep_normalization.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/unicode/pb_unicode_normal_form.h"
#include "rfc/stringprep/rfc_stringprep_tables.h"

namespace {

bool kept(PB_CHAR cp) { return rfc::stringprep::inC5(cp) || rfc::stringprep::inA1(cp); }

PB_INT nextKept(const PB_CHAR *chs, PB_INT from, PB_INT length)
{
    while (from < length && !kept(chs[from])) from++;
    return from;
}

}  // namespace

pbString *rfcStringprepNormalizationNFKC(pbString *source)
{
    PB_ASSERT(source);
    const PB_CHAR *chs = pbStringBacking(source);
    const PB_INT length = pbStringLength(source);
    PB_INT at = nextKept(chs, 0, length);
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
        at = nextKept(chs, start, length);
    }
    return result.release();
}
