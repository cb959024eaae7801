/* Product identity rules. */
#include "pb/runtime/pb_runtime_validate.h"

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

bool isLower(PB_CHAR c) { return c >= 'a' && c <= 'z'; }
bool isAlnum(PB_CHAR c) { return isLower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

/* 1 to 100 characters: words of the given characters separated by single blanks. */
template <class WordChar>
bool wordsOk(pbString *pbs, WordChar wordChar)
{
    PB_ASSERT(pbs);
    PB_INT n = pbStringLength(pbs);
    if (n < 1 || n > 100) return false;
    for (PB_INT i = 0; i < n; i++) {
        PB_CHAR c = pbStringCharAt(pbs, i);
        if (c == ' ') {
            // Testing for the first position comes first, so the look back never reads before the
            // text. With two blanks in "a  b" the check fails at index 2, because index 1 is a
            // blank too.
            if (i == 0 || i == n - 1 || pbStringCharAt(pbs, i - 1) == ' ') return false;
        } else if (!wordChar(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

PB_BOOL pbRuntimeValidateProductName(pbString *pbs)
{
    PB_ASSERT(pbs);
    PB_INT n = pbStringLength(pbs);
    // The length test must precede the read of character 0, which an empty text does not have.
    if (n < 1 || n > 32 || !isLower(pbStringCharAt(pbs, 0))) return PB_FALSE;
    for (PB_INT i = 1; i < n; i++) {
        PB_CHAR c = pbStringCharAt(pbs, i);
        if (!isLower(c) && !(c >= '0' && c <= '9')) return PB_FALSE;
    }
    return PB_TRUE;
}

PB_BOOL pbRuntimeValidateProductFriendlyName(pbString *pbs) { return wordsOk(pbs, isAlnum); }

PB_BOOL pbRuntimeValidateProductVendorName(pbString *pbs)
{
    return wordsOk(pbs, [](PB_CHAR c) { return isAlnum(c) || c == '-'; });
}

PB_BOOL pbRuntimeValidateProductCopyright(pbString *pbs)
{
    return wordsOk(pbs, [](PB_CHAR c) {
        switch (c) {
        case '(': case ')': case ',': case '-': case '.': case ':': case ';': case '@': return true;
        default: return isAlnum(c);
        }
    });
}

PB_BOOL pbRuntimeValidateProductVersion(pbString *pbs)
{
    PB_ASSERT(pbs);
    auto parts = pb::adopt(pbStringSplitChar(pbs, '.', 3));
    // A text such as "1.2" yields two parts and fails here.
    if (pbVectorLength(parts.get()) != 3) return PB_FALSE;
    for (PB_INT i = 0; i < 3; i++) {
        auto part = pb::adopt(pbStringFrom(pbVectorObjAt(parts.get(), i)));
        PB_INT value = 0, consumed = 0;
        if (!pbStringScanInt(part.get(), 0, -1, -1, &value, &consumed)) return PB_FALSE;
        // The scan may stop early: for "12a" it would consume 2 of 3 characters, and the part is
        // refused. "-1" is refused for its sign.
        if (consumed != pbStringLength(part.get()) || value < 0) return PB_FALSE;
    }
    return PB_TRUE;
}

PB_BOOL pbRuntimeValidateModuleName(pbString *pbs) { return pbModuleNameOk(pbs); }

}  // extern "C"
