/* Random code points through every stringprep step and the seven profiles. The input's first byte
   picks how the rest becomes code points: three bytes each over all planes, two bytes each in the
   basic plane, or one byte each near a base taken from the next two. Each step's result is checked
   against the tables, and each profile's result must pass the checks of its own row. */
#include <algorithm>
#include <vector>

#include "pb/runtime/pb_ref.h"
#include "rfc/stringprep/rfc_stringprep_map_for_case_folding_no_normalization.h"
#include "rfc/stringprep/rfc_stringprep_profile_iscsi.h"
#include "rfc/stringprep/rfc_stringprep_profile_nameprep.h"
#include "rfc/stringprep/rfc_stringprep_profile_nodeprep.h"
#include "rfc/stringprep/rfc_stringprep_profile_policy_mib.h"
#include "rfc/stringprep/rfc_stringprep_profile_resourceprep.h"
#include "rfc/stringprep/rfc_stringprep_profile_saslprep.h"
#include "rfc/stringprep/rfc_stringprep_profile_steps.h"
#include "rfc/stringprep/rfc_stringprep_profile_trace.h"
#include "rfc/stringprep/rfc_stringprep_tables.h"
#include "fuzz_support.h"

namespace rfc_stringprep_fuzz {

namespace {

namespace sp = rfc::stringprep;
using Chars = std::vector<PB_CHAR>;

// Surrogates are not filtered out, so the steps also see lone ones. Bytes left over at the end,
// too few for a code point, are dropped.
Chars codePoints(const uint8_t *data, size_t size)
{
    const unsigned mode = pbfuzz::take(data, size) % 3;
    Chars out;
    if (mode == 0) {
        // The remainder keeps values within Unicode: bytes 11 00 41 give 0x110041, which becomes
        // 0x41.
        for (; size >= 3; data += 3, size -= 3)
            out.push_back(((PB_CHAR)data[0] << 16 | data[1] << 8 | data[2]) % 0x110000);
    } else if (mode == 1) {
        for (; size >= 2; data += 2, size -= 2) out.push_back((PB_CHAR)data[0] << 8 | data[1]);
    } else {
        // The factor 0x11 spreads 16 bits over all planes: 0xFFFF gives 0x10FFEF, cut to 0xEF. The
        // base stays below 0x10FF00, so adding a byte reaches 0x10FFFE at most.
        const PB_CHAR base = (pbfuzz::take(data, size) << 8 | pbfuzz::take(data, size)) * 0x11u % 0x10FF00;
        for (; size; data++, size--) out.push_back(base + *data);
    }
    return out;
}

// Copies the code points, so the result outlives a string that the caller holds only in a
// temporary reference.
Chars charsOf(pbString *s)
{
    const PB_CHAR *b = pbStringBacking(s);
    return Chars(b, b + pbStringLength(s));
}

// True for an empty text, which therefore passes every prohibition check.
template <class In>
bool noneIn(const Chars &cps, In in)
{
    for (PB_CHAR cp : cps)
        if (in(cp)) return false;
    return true;
}

// Text without a D.1 (right-to-left) character passes. Otherwise it must hold no D.2 character and
// must begin and end with D.1: U+05D0 1 U+05D0 passes, U+05D0 1 fails. An empty text returns at
// the first test, so front and back have an element to read.
bool bidiPasses(const Chars &cps)
{
    if (noneIn(cps, sp::inD1)) return true;
    return noneIn(cps, sp::inD2) && sp::inD1(cps.front()) && sp::inD1(cps.back());
}

// The expected result of a mapping step, built straight from the tables. The map function writes
// its replacement to the buffer and returns its length, which must not exceed 4; a length of 0
// drops the code point.
Chars mapAll(const Chars &cps, int (*map)(PB_CHAR, PB_CHAR *))
{
    Chars out;
    for (PB_CHAR cp : cps) {
        PB_CHAR to[4];
        const int n = map(cp, to);
        out.insert(out.end(), to, to + n);
    }
    return out;
}

// Expects cps to be exactly the content of source: the library works on the string, the model on
// the vector, and the two are compared.
void checkSteps(pbString *source, const Chars &cps)
{
    const Chars b2 = charsOf(pb::adopt(rfcStringprepMapForCaseFoldingNFKC(source)).get());
    PBFUZZ_CHECK(b2 == mapAll(cps, sp::mapB2) && b2.size() <= 4 * cps.size());
    PBFUZZ_CHECK(mapAll(b2, sp::mapB2) == b2);  // no B.2 result is mapped again
    const Chars b3 = charsOf(pb::adopt(rfcStringprepMapForCaseFoldingNoNormalization(source)).get());
    PBFUZZ_CHECK(b3 == mapAll(cps, sp::mapB3) && mapAll(b3, sp::mapB3) == b3);
    const Chars b1 = charsOf(pb::adopt(rfcStringprepMapToNothing(source)).get());
    // Mapping to nothing only removes, so the result can't be longer than the source.
    PBFUZZ_CHECK(noneIn(b1, sp::inB1) && b1.size() <= cps.size());
    const Chars space = charsOf(pb::adopt(rfcStringprepMapSpaceNonAsciiToSpace(source)).get());
    // Each space is replaced one for one, so the length must stay the same.
    PBFUZZ_CHECK(noneIn(space, sp::inC12) && space.size() == cps.size());

    auto normal = pb::adopt(rfcStringprepNormalizationNFKC(source));
    auto again = pb::adopt(rfcStringprepNormalizationNFKC(normal.get()));
    // The step may hand back its argument when nothing changes; the same pointer then settles the
    // check without copying.
    PBFUZZ_CHECK(again.get() == normal.get() || charsOf(again.get()) == charsOf(normal.get()));
    const Chars normalChars = charsOf(normal.get());
    // Normalization must neither lose nor invent a lone surrogate, so their number is compared
    // before and after.
    size_t surrogates = 0;
    for (PB_CHAR cp : cps) surrogates += sp::inC5(cp);
    PBFUZZ_CHECK((size_t)std::count_if(normalChars.begin(), normalChars.end(), sp::inC5) == surrogates);
    // No step above may have changed the source in place; the checks below still compare it with
    // cps.
    PBFUZZ_CHECK(charsOf(source) == cps);

    // Pairs a library check with the table it must agree with. The functions return true when the
    // text is free of the table's characters, the same sense as noneIn.
    struct Check {
        PB_BOOL (*fn)(pbString *);
        bool (*in)(PB_CHAR);
    } checks[] = {
        {rfcStringprepProhibitSpaceAscii, sp::inC11}, {rfcStringprepProhibitSpaceNonAscii, sp::inC12},
        {rfcStringprepProhibitControlAscii, sp::inC21}, {rfcStringprepProhibitControlNonAscii, sp::inC22},
        {rfcStringprepProhibitPrivateUse, sp::inC3}, {rfcStringprepProhibitNonCharacter, sp::inC4},
        {rfcStringprepProhibitSurrogate, sp::inC5}, {rfcStringprepProhibitInappropriateForPlainText, sp::inC6},
        {rfcStringprepProhibitInappropriateForCanonical, sp::inC7},
        {rfcStringprepProhibitDisplayOrDeprecated, sp::inC8}, {rfcStringprepProhibitTagging, sp::inC9},
        {rfcStringprepUnassignedCheck, sp::inA1},
    };
    for (const Check &c : checks) PBFUZZ_CHECK((bool)c.fn(source) == noneIn(cps, c.in));
    PBFUZZ_CHECK((bool)rfcStringprepProhibitSpace(source) == (noneIn(cps, sp::inC11) && noneIn(cps, sp::inC12)));
    PBFUZZ_CHECK((bool)rfcStringprepProhibitControl(source) == (noneIn(cps, sp::inC21) && noneIn(cps, sp::inC22)));
    PBFUZZ_CHECK((bool)rfcStringprepBidiCheck(source) == bidiPasses(cps));
}

/* A profile's result must hold nothing its row prohibits. */
struct Row {
    // The rows in checkProfiles fill these by position, so a change of order here must be made
    // there too. A set flag turns on the matching test in passesRow.
    bool space, asciiSpace, asciiControl, c7, bidi, unassigned;
    bool (*extra)(PB_CHAR);
};

bool passesRow(const Chars &out, const Row &row)
{
    // These tables are prohibited by every profile tested here, so they have no flag in the row.
    if (!noneIn(out, sp::inC22) || !noneIn(out, sp::inC3) || !noneIn(out, sp::inC4) || !noneIn(out, sp::inC5) ||
        !noneIn(out, sp::inC6) || !noneIn(out, sp::inC8) || !noneIn(out, sp::inC9))
        return false;
    if (row.space && !noneIn(out, sp::inC12)) return false;
    if (row.asciiSpace && !noneIn(out, sp::inC11)) return false;
    if (row.asciiControl && !noneIn(out, sp::inC21)) return false;
    if (row.c7 && !noneIn(out, sp::inC7)) return false;
    if (row.bidi && !bidiPasses(out)) return false;
    if (row.unassigned && !noneIn(out, sp::inA1)) return false;
    return !row.extra || noneIn(out, row.extra);
}

// In ASCII this leaves only the hyphen, the full stop, digits, the colon and letters. U+3002, the
// ideographic full stop, is named separately because it lies outside the ASCII ranges.
bool iscsiExtra(PB_CHAR cp)
{
    return cp <= 0x2C || cp == 0x2F || (cp >= 0x3B && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
           (cp >= 0x7B && cp <= 0x7F) || cp == 0x3002;
}

bool nodeprepExtra(PB_CHAR cp)
{
    return cp == 0x22 || cp == 0x26 || cp == 0x27 || cp == 0x2F || cp == 0x3A || cp == 0x3C || cp == 0x3E ||
           cp == 0x40;
}

// A null result means that the profile refused the text, which is a valid outcome with nothing to
// check.
void checkProfile(pbString *result, const Row &row)
{
    if (result) PBFUZZ_CHECK(passesRow(charsOf(result), row));
}

void checkProfiles(pbString *source)
{
    auto nameprep = pb::adopt(rfcStringprepProfileNameprep(source, PB_FALSE));
    // The second argument lets unassigned code points through, so the query row differs from the
    // strict one only in its unassigned flag.
    auto nameprepQuery = pb::adopt(rfcStringprepProfileNameprep(source, PB_TRUE));
    checkProfile(nameprep.get(), {true, false, false, true, true, true, nullptr});
    checkProfile(nameprepQuery.get(), {true, false, false, true, true, false, nullptr});
    if (nameprep) {
        // Checking unassigned code points only narrows; a prepared label is prepared again unchanged.
        PBFUZZ_CHECK(nameprepQuery && charsOf(nameprep.get()) == charsOf(nameprepQuery.get()));
        auto twice = pb::adopt(rfcStringprepProfileNameprep(nameprep.get(), PB_FALSE));
        PBFUZZ_CHECK(twice && charsOf(twice.get()) == charsOf(nameprep.get()));
    }
    auto iscsi = pb::adopt(rfcStringprepProfileIscsi(source, PB_FALSE));
    auto iscsiQuery = pb::adopt(rfcStringprepProfileIscsi(source, PB_TRUE));
    checkProfile(iscsi.get(), {true, true, true, true, true, true, iscsiExtra});
    checkProfile(iscsiQuery.get(), {true, true, true, true, true, false, iscsiExtra});
    // Holds in one direction only: the query form may accept a text that the strict form refuses.
    if (iscsi) PBFUZZ_CHECK(iscsiQuery && charsOf(iscsi.get()) == charsOf(iscsiQuery.get()));
    // The temporary reference lives until the end of the whole statement, so the result stays
    // valid during the check.
    checkProfile(pb::adopt(rfcStringprepProfileNodeprep(source)).get(),
                 {true, true, true, true, true, true, nodeprepExtra});
    checkProfile(pb::adopt(rfcStringprepProfileResourceprep(source)).get(),
                 {true, false, true, true, true, true, nullptr});
    checkProfile(pb::adopt(rfcStringprepProfileSaslprep(source)).get(), {true, false, true, true, true, true, nullptr});
    // This row tests neither space table nor bidi, so spaces and mixed directions may remain in
    // the result.
    checkProfile(pb::adopt(rfcStringprepProfilePolicyMib(source)).get(),
                 {false, false, true, true, false, true, nullptr});
    auto trace = pb::adopt(rfcStringprepProfileTrace(source));
    // This profile only checks and maps nothing, so it must return the very same string object,
    // not just an equal one.
    if (trace) PBFUZZ_CHECK(trace.get() == source);
    checkProfile(trace.get(), {false, false, true, false, true, false, nullptr});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("rfc");
    pbfuzz::setInput(data, size);
    const Chars cps = codePoints(data, size);
    // An input too short for one code point gives an empty source, which still goes through all
    // steps and profiles.
    auto source = pb::adopt(pbStringCreateFromCharsCopy(cps.data(), (PB_INT)cps.size()));
    checkSteps(source.get(), cps);
    checkProfiles(source.get());
    return 0;
}

}  // namespace rfc_stringprep_fuzz
