/* The password check: every rule runs and adds its flag; the keyboard rows that the pattern rule
   looks a password up in are built at start-up. */
#include "misc/password/misc_password_verify.h"

#include <algorithm>
#include <span>

#include "misc/misc_private.h"
#include "misc/password/misc_password_blacklist_item_private.h"
#include "misc/password/misc_password_policy_options_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_properties.h"

using misc::password::Number;

namespace {

/* German, US and UK layouts, each row plain and shifted; a piece without text is one code
   point, and the pieces a row does not use are empty. */
struct RowPiece {
    // Null when the piece is the single code point in ch.
    const char *text;
    // Read only when text is null; 0 then marks an unused piece, which the start-up skips.
    PB_CHAR ch;
};

// Eight rows per layout, in the order German, US, UK, with each unshifted row followed by its
// shifted one. The second row needs all six pieces and so sets the width; shorter rows are filled
// up with {nullptr, 0}.
constexpr RowPiece kKeyboardRows[][6] = {
    {{"^1234567890", 0}, {nullptr, 0x00DF}, {nullptr, 0x00B4}},
    {{nullptr, 0x00B0}, {"!", 0}, {nullptr, 0x0022}, {nullptr, 0x00A7}, {"$%&/()=?", 0}, {nullptr, 0x0060}},
    {{"qwertzuiop", 0}, {nullptr, 0x00FC}, {"+", 0}},
    {{"QWERTZUIOP", 0}, {nullptr, 0x00DC}, {"*", 0}},
    {{"asdfghjkl", 0}, {nullptr, 0x00F6}, {nullptr, 0x00E4}, {"#", 0}},
    {{"ASDFGHJKL", 0}, {nullptr, 0x00D6}, {nullptr, 0x00C4}, {nullptr, 0x0027}},
    {{"<yxcvbnm,.-", 0}},
    {{">YXCVBNM;:_", 0}},

    {{nullptr, 0x0060}, {"1234567890-=", 0}},
    {{"~!@#$%^&*()_+", 0}},
    {{"qwertyuiop[]", 0}, {nullptr, 0x005C}},
    {{"QWERTYUIOP{}|", 0}},
    {{"asdfghjkl;'", 0}},
    {{"ASDFGHJKL:", 0}, {nullptr, 0x0022}},
    {{"zxcvbnm,./", 0}},
    {{"ZXCVBNM<>?", 0}},

    {{nullptr, 0x0060}, {"1234567890-=", 0}},
    {{nullptr, 0x00AC}, {"!@#$%^&*()_+", 0}},
    {{"qwertyuiop[]", 0}},
    {{"QWERTYUIOP{}", 0}},
    {{"asdfghjkl;'#", 0}},
    {{"ASDFGHJKL:@~", 0}},
    {{nullptr, 0x005C}, {"zxcvbnm,./", 0}},
    {{"|ZXCVBNM<>?", 0}},
};
// Three layouts of four rows, each plain and shifted: 3 * 4 * 2 = 24.
static_assert(std::size(kKeyboardRows) == 24);

/* Null before start-up; after shutdown a value whose use crashes at once. */
pbVector *keyboardStrings = nullptr;

pbVector *invalidVector() { return reinterpret_cast<pbVector *>(~(uintptr_t)0); }

// Borrows the string's own storage without copying, so the span is valid only while the string
// lives unchanged.
std::span<const PB_CHAR> charsOf(pbString *pbs) { return {pbStringBacking(pbs), (size_t)pbStringLength(pbs)}; }

// Ties a policy minimum to the flag for missing it and to the test that decides which characters
// count towards it.
struct Area {
    Number minimum;
    miscPasswordVerificationFlags flag;
    bool (*counts)(PB_CHAR);
};

// Letters of either case count here, so one 'a' adds to both the letter and the lower case area.
bool isLetter(PB_CHAR ch) { return pbUnicodeIsLetter(ch); }
bool isLowerCase(PB_CHAR ch) { return pbUnicodeIsLetterLowercase(ch); }
bool isUpperCase(PB_CHAR ch) { return pbUnicodeIsLetterUppercase(ch); }
bool isDigit(PB_CHAR ch) { return pbUnicodeIsNumber(ch); }
// Whatever is neither letter nor number is special, spaces and control characters included.
bool isSpecial(PB_CHAR ch) { return !pbUnicodeIsLetter(ch) && !pbUnicodeIsNumber(ch); }

// The mask with which areaFlags wipes the single area flags once enough areas are met.
constexpr miscPasswordVerificationFlags kAreaFlags = MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_DIGITS |
                                                     MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_CHARACTERS |
                                                     MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_LOWER_CASE_CHARACTERS |
                                                     MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_UPPER_CASE_CHARACTERS |
                                                     MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_SPECIAL_CHARACTERS;

// The order of the rows does not matter: areaFlags only combines bits and counts met areas.
constexpr Area kAreaClasses[] = {
    {misc::password::MIN_CHARACTERS, MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_CHARACTERS, isLetter},
    {misc::password::MIN_LOWER_CASE, MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_LOWER_CASE_CHARACTERS, isLowerCase},
    {misc::password::MIN_UPPER_CASE, MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_UPPER_CASE_CHARACTERS, isUpperCase},
    {misc::password::MIN_DIGITS, MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_DIGITS, isDigit},
    {misc::password::MIN_SPECIAL, MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_SPECIAL_CHARACTERS, isSpecial},
};

/* The area flags of the configured areas missed, or TOO_FEW_CONSTRAINT_AREAS with them when
   fewer areas were met than the policy asks; enough met areas forgive the others. */
miscPasswordVerificationFlags areaFlags(const miscPasswordPolicyOptions *opt, std::span<const PB_CHAR> chars)
{
    // Example: minimums of 1 for digits, upper case and special, and the password "abC1". Two
    // areas are met and special is missed, so flags is 64. With constraintAreas 2, 2 < 2 is false
    // and the result is 0; with 3, the result is 64 | 128 = 192.
    miscPasswordVerificationFlags flags = 0;
    PB_INT configured = 0, met = 0;
    for (const Area &area : kAreaClasses) {
        const PB_INT minimum = opt->numbers[area.minimum];
        // Only a negative minimum is absent. A minimum of 0 counts as configured and is met by
        // every password.
        if (minimum < 0) continue;
        configured++;
        if ((PB_INT)std::count_if(chars.begin(), chars.end(), area.counts) < minimum)
            flags |= area.flag;
        else
            met++;
    }
    // The cap at configured keeps a policy satisfiable: asking for 4 areas with only 2 configured
    // requires those 2. With nothing configured, or with constraintAreas 0, no password fails
    // here.
    if (met < std::min(opt->constraintAreas, configured))
        return flags | MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_CONSTRAINT_AREAS;
    return flags & ~kAreaFlags;
}

/* Empty, one code point repeated, an ascending run of code points, or a stretch of a keyboard
   row; the whole password only. */
bool isTrivial(pbString *password, std::span<const PB_CHAR> chars)
{
    // An empty password breaks the pattern rule even when the policy sets no minimum length.
    if (chars.empty()) return true;
    // This also catches every password of a single character.
    if (std::all_of(chars.begin(), chars.end(), [&](PB_CHAR ch) { return ch == chars[0]; })) return true;
    bool ascending = true;
    // Each character is compared with the first one plus its position: "abcd" passes throughout,
    // while "abce" stops at i = 3. Descending runs such as "dcba" are not matched.
    for (size_t i = 1; i < chars.size() && ascending; i++) ascending = chars[i] == chars[0] + (PB_CHAR)i;
    if (ascending) return true;
    // The password is searched for inside each row, not the other way round: "qwert" lies within
    // "qwertzuiop", but "qwert1" is in no row. Rows are stored left to right only, so "trewq" is
    // not found.
    pbObj **rows = pbVectorBacking(keyboardStrings);
    for (PB_INT i = 0; i < pbVectorLength(keyboardStrings); i++)
        if (pbStringFind(pbStringFrom(rows[i]), 0, password) >= 0) return true;
    return false;
}

bool hasInvalidCharacter(pbString *invalid, std::span<const PB_CHAR> chars)
{
    PB_ASSERT(invalid);
    auto set = charsOf(invalid);
    // An empty set of invalid characters matches nothing, so the result is then false.
    return std::find_first_of(chars.begin(), chars.end(), set.begin(), set.end()) != chars.end();
}

bool blacklisted(pbVector *items, pbString *password)
{
    PB_ASSERT(items);
    // Built once and shared by all items, instead of anew for each; the loop stops at the first
    // item that refuses.
    misc::password::Candidate candidate(password);
    pbObj **backing = pbVectorBacking(items);
    for (PB_INT i = 0; i < pbVectorLength(items); i++)
        if (misc::password::blacklistItemRefuses(miscPasswordBlacklistItemFrom(backing[i]), candidate)) return true;
    return false;
}

}  // namespace

extern "C" {

// Must finish before the first check with the pattern rule on, since the global is written and
// read without a lock.
void misc___KeyboardStringsStartup(void)
{
    pbVector *rows = pbVectorCreate();
    for (const auto &pieces : kKeyboardRows) {
        // This reference is dropped at the end of each pass, so the row lives on only through the
        // vector.
        auto row = pb::adopt(pbStringCreate());
        for (const RowPiece &piece : pieces) {
            if (piece.text)
                pbStringAppendCstr(row.ptr(), piece.text, -1);
            else if (piece.ch)
                pbStringAppendChar(row.ptr(), piece.ch);
        }
        pbVectorAppendObj(&rows, pbStringObj(row.get()));
    }
    // Published only when complete, after the last append through &rows.
    keyboardStrings = rows;
}

// No check may still be running or start later, because isTrivial reads the vector without holding
// a reference.
void misc___KeyboardStringsShutdown(void)
{
    pbVectorRelease(keyboardStrings);
    keyboardStrings = invalidVector();
}

miscPasswordVerificationFlags miscPasswordVerify(miscPasswordPolicyOptions *opt, pbString *password)
{
    PB_ASSERT(opt);
    PB_ASSERT(password);
    // Every rule works on this borrowed view, so the caller must keep the password alive and
    // unchanged during the call.
    const auto chars = charsOf(password);
    const PB_INT length = (PB_INT)chars.size();
    miscPasswordVerificationFlags flags = 0;
    const PB_INT minLength = opt->numbers[misc::password::MIN_LENGTH];
    const PB_INT maxLength = opt->numbers[misc::password::MAX_LENGTH];
    // Both bounds are inclusive: with 8 and 12, lengths 8 and 12 pass, 7 is too short and 13 too
    // long. The test for >= 0 matters most for the maximum, since an absent one is -1 and would
    // otherwise flag every password.
    if (minLength >= 0 && length < minLength) flags |= MISC_PASSWORD_VERIFICATION_FLAG_TOO_SHORT;
    if (maxLength >= 0 && length > maxLength) flags |= MISC_PASSWORD_VERIFICATION_FLAG_TOO_LONG;
    flags |= areaFlags(opt, chars);
    // With patterns off, the keyboard rows are not touched at all.
    if (opt->patterns && isTrivial(password, chars)) flags |= MISC_PASSWORD_VERIFICATION_FLAG_PATTERNS;
    if (hasInvalidCharacter(opt->invalidCharacters, chars)) flags |= MISC_PASSWORD_VERIFICATION_FLAG_INVALID_CHARACTER;
    if (blacklisted(opt->blacklist, password)) flags |= MISC_PASSWORD_VERIFICATION_FLAG_BLACKLIST;
    return flags;
}

}  // extern "C"
