/* IRI to URI, URI to IRI and user input to URI. */
#include "iri/iri_convert.h"

#include "iri/iri_char_private.h"
#include "iri/iri_gens.h"
#include "iri/iri_gens_private.h"
#include "iri/iri_pct.h"
#include "iri/iri_pct_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_chars.h"
#include "pb/sys/pb_mem.h"
#include "pb/unicode/pb_unicode_properties.h"

#include <vector>

namespace {

/* Bidirectional formatting characters never appear decoded in an IRI. */
bool isBidiFormatting(PB_CHAR ch) { return ch == 0x200E || ch == 0x200F || (ch >= 0x202A && ch <= 0x202E); }

/* Strict UTF-8: the bytes are valid exactly when they decode to scalar values that encode back
   to the same bytes (every replacement or dropped sequence changes the bytes). */
bool tryDecodeUtf8Strict(const std::vector<unsigned char> &bytes, std::vector<PB_CHAR> &chars)
{
    const char *src = reinterpret_cast<const char *>(bytes.data());
    const PB_INT n = (PB_INT)bytes.size();
    // Valid UTF-8 never has more characters than bytes, so one slot per byte is enough; the second
    // resize cuts the vector to the count the converter returned.
    chars.resize(bytes.size());
    chars.resize(pbCharsConvertFromUtf8(chars.data(), n, src, n));
    // Surrogates are refused by value, because the byte comparison below would miss them if both
    // converters passed them through.
    for (PB_CHAR ch : chars)
        if (ch >= 0xD800 && ch <= 0xDFFF) return false;
    // The spare bytes leave room for a re-encoding that comes out longer than the input, which the
    // length test then rejects.
    std::vector<char> again(bytes.size() + 4);
    const PB_INT m = pbCharsConvertToUtf8(again.data(), (PB_INT)again.size(), chars.data(), (PB_INT)chars.size(), PB_FALSE);
    // The cast matters where char is signed: byte 0xC3 would be 195 on one side and -61 on the
    // other, and valid text would compare unequal.
    return m == n && std::equal(bytes.begin(), bytes.end(), again.begin(),
                                [](unsigned char a, char b) { return a == (unsigned char)b; });
}

/* Appends one run of decoded bytes: characters that may stand in the IRI at this place as
   themselves, everything else (ASCII, invalid UTF-8) percent-encoded. */
void appendDecodedRun(pbString **result, const std::vector<unsigned char> &bytes, bool inQuery)
{
    // The caller flushes before every plain character, so empty runs are common and must add
    // nothing.
    if (bytes.empty()) return;
    std::vector<PB_CHAR> chars;
    // One bad byte keeps the whole run encoded: in "%C3%A9%FF" the first two bytes would form a
    // character, yet all three stay as triples.
    if (!tryDecodeUtf8Strict(bytes, chars)) {
        for (unsigned char b : bytes) iri::appendPctByte(result, b);
        return;
    }
    // ASCII fails both class tests, so "%2F" stays "%2F" and cannot turn into a delimiter that
    // changes how the IRI splits into parts.
    for (PB_CHAR ch : chars) {
        // White space stays encoded: decoded, it would end the IRI or hide its start.
        const bool allowed = !isBidiFormatting(ch) && !pbUnicodeIsWhiteSpace(ch) &&
                             (iri___CharIsUcschar(ch) || (inQuery && iri___CharIsIprivate(ch)));
        if (allowed)
            pbStringAppendChar(result, ch);
        else
            iri::appendPctChar(result, ch);
    }
}

}  // namespace

extern "C" {

pbString *iriTryConvertToUri(pbString *iri)
{
    PB_ASSERT(iri);
    auto found = pb::adopt(iriGensIri(iri));
    if (!found) return nullptr;
    auto result = pb::adopt(pbStringCreate());
    const PB_CHAR *s = pbStringBacking(found.get());
    const PB_INT n = pbStringLength(found.get());
    for (PB_INT i = 0; i < n; i++) {
        // ASCII is copied as it is, including '%', so triples already in the input are not encoded
        // a second time. U+00E9 becomes "%C3%A9".
        if (iri___CharIsUcschar(s[i]) || iri___CharIsIprivate(s[i]))
            iri::appendPctChar(result.ptr(), s[i]);
        else
            pbStringAppendChar(result.ptr(), s[i]);
    }
    return result.release();
}

pbString *iriTryConvertFromUri(pbString *uri)
{
    PB_ASSERT(uri);
    auto found = pb::adopt(iriGensIri(uri));
    if (!found) return nullptr;
    // Percent triples never straddle a delimiter, so each run lies inside one part.
    PB_INT queryOffset = 0;
    PB_INT queryLength = 0;
    // The span includes the "?" and has length 0 without a query, so the range test in the loop is
    // then false for every index.
    iri___PartLocate(found.get(), IRI_GENS_PART_QUERY, &queryOffset, &queryLength);

    auto result = pb::adopt(pbStringCreate());
    // Bytes are collected because one character can take several triples: "%C3%A9" gives 0xC3 and
    // 0xA9, which mean U+00E9 only together.
    std::vector<unsigned char> run;
    bool runInQuery = false;
    const PB_CHAR *s = pbStringBacking(found.get());
    const PB_INT n = pbStringLength(found.get());
    for (PB_INT i = 0; i < n;) {
        PB_INT hi = -1;
        PB_INT lo = -1;
        // The bound i + 2 < n keeps both digit reads inside the string. A '%' without two hex
        // digits is treated as a plain character.
        if (s[i] == '%' && i + 2 < n && iri___CharIsHexdig(s[i + 1], &hi) && iri___CharIsHexdig(s[i + 2], &lo)) {
            // The place is taken from the first triple and holds for the whole run, since a "?" or
            // "#" between parts would have ended it.
            if (run.empty()) runInQuery = i >= queryOffset && i < queryOffset + queryLength;
            run.push_back((unsigned char)(hi * 16 + lo));
            i += 3;
            continue;
        }
        // The pending run must go out before the plain character, or the output order would
        // change.
        appendDecodedRun(result.ptr(), run, runInQuery);
        run.clear();
        pbStringAppendChar(result.ptr(), s[i++]);
    }
    // A run that reaches the end of the text has no plain character after it to flush it.
    appendDecodedRun(result.ptr(), run, runInQuery);
    PB_ASSERT(iriGensValidatePart( IRI_GENS_PART_IRI, result.get() ));
    return result.release();
}

pbString *iriTryConvertFromUserInput(pbString *ui)
{
    PB_ASSERT(ui);
    auto trimmed = pb::retain(ui);
    pbStringTrim(trimmed.ptr());
    if (pbStringLength(trimmed.get()) == 0) return nullptr;
    auto result = pb::adopt(pbStringCreate());
    const PB_CHAR *s = pbStringBacking(trimmed.get());
    const PB_INT n = pbStringLength(trimmed.get());
    for (PB_INT i = 0; i < n; i++) {
        // '%' is neither reserved nor unreserved, so a typed "%20" is taken literally and comes
        // out as "%2520".
        if (s[i] == '\\')
            pbStringAppendChar(result.ptr(), '/');
        else if (iri___CharIsUnreserved(s[i]) || iri___CharIsReserved(s[i]))
            pbStringAppendChar(result.ptr(), s[i]);
        else
            iri::appendPctChar(result.ptr(), s[i]);
    }
    // The encoded text is cut to the IRI at its start, so the result can still be null although
    // the input was not blank.
    return iriGensIri(result.get());
}

pbString *iriTryConvertFromUserInputWithScheme(pbString *ui, pbString *scheme)
{
    PB_ASSERT(ui);
    PB_ASSERT(scheme);
    PB_ASSERT(iriGensValidatePart( IRI_GENS_PART_SCHEME, scheme ));
    auto result = pb::adopt(iriTryConvertFromUserInput(ui));
    // Text that already has a scheme is returned without looking at its path; a null result is
    // passed on.
    if (!result || iriGensHasScheme(result.get())) return result.release();
    iriGensSetScheme(result.ptr(), scheme);
    // "//host/a" already names its authority and "/a" has no leading segment that could be one, so
    // the scheme is all they need.
    if (iriGensHasAuthority(result.get()) || iriGensIsPathAbsolute(result.get())) return result.release();

    // A leading segment that reads as an authority becomes one: "host/a" -> "scheme://host/a".
    auto segments = pb::adopt(iriGensPathVector(result.get()));
    if (pbVectorLength(segments.get()) == 0) return result.release();
    auto first = pb::adopt(pbStringFrom(pbVectorObjAt(segments.get(), 0)));
    // When the first segment is not a valid authority, the result stays scheme plus rootless path.
    if (!iriGensValidatePart(IRI_GENS_PART_AUTHORITY, first.get())) return result.release();
    const PB_BOOL trailing = iriGensIsPathEndingWithSolidus(result.get());
    pbVectorDelAt(segments.ptr(), 0);
    iriGensSetPathVector(result.ptr(), segments.get(), PB_TRUE, trailing);
    iriGensSetAuthority(result.ptr(), first.get());
    return result.release();
}

pbString *iriTryConvertFromUserInputWithSchemeCstr(pbString *ui, const char *text, PB_INT length)
{
    // The temporary reference lives until the end of the full expression, so the scheme string
    // stays alive throughout the call.
    return iriTryConvertFromUserInputWithScheme(ui, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

pbString *iriTryConvertFromUserInputWithSchemeWcstr(pbString *ui, const PB_CHAR *text, PB_INT length)
{
    return iriTryConvertFromUserInputWithScheme(ui, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

}  // extern "C"
