/* Parts of an IRI held in a string. Every call lays the string out afresh: one pass of the
   recognisers gives the span (or insertion place) of all eleven parts. */
#include "iri/iri_gens.h"
#include "iri/iri_gens_private.h"

#include "iri/iri_path_vector.h"
#include "iri/iri_skip_private.h"
#include "pb/base/pb_named_value.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

#include <vector>

namespace {

// A stretch of the string, end exclusive. Length 0 means the part is absent, and the offset is
// then where a setter inserts it.
struct Span {
    PB_INT offset = 0;
    PB_INT length = 0;
    PB_INT end() const { return offset + length; }
};

// The bound is tested before the read, so callers may look one or more places ahead without
// checking the length themselves.
inline bool at(const PB_CHAR *s, PB_INT n, PB_INT i, PB_CHAR ch) { return i < n && s[i] == ch; }

/* ihier-part [ "?" iquery ] [ "#" ifragment ]: what follows the scheme's ":". The IRI rule would
   read a leading "x:" as a scheme and then reject "x://@" that a rootless path holds. */
PB_INT skipOpaque(const PB_CHAR *src, PB_INT length)
{
    // For "//h?q#f" the hier part takes 3 characters, "?q" brings i to 5 and "#f" to 7.
    PB_INT i = iri___SkipIhier(src, length);
    // The 1 counts the delimiter, so a lone "?" with an empty query is consumed too.
    if (at(src, length, i, '?')) i += 1 + iri::skipIquery(src + i + 1, length - i - 1);
    if (at(src, length, i, '#')) i += 1 + iri::skipIfragment(src + i + 1, length - i - 1);
    return i;
}

// One row per part. The spans include a part's delimiters while callers pass and receive bare
// values, so cutFront and cutBack must match the lengths of lead and trail. The rule is applied to
// the bare value and returns how many characters it accepts.
struct PartInfo {
    pb::NamedValue part;
    PB_INT cutFront;      /* delimiters the getter drops */
    PB_INT cutBack;
    const char *lead;     /* delimiters the setter adds */
    const char *trail;
    PB_INT (*rule)(const PB_CHAR *, PB_INT);
};

// For the authority "//h" the getter cuts 2 characters in front and returns "h"; the setter puts
// "//" back before the new value.
constexpr PartInfo kParts[] = {
    {PB_NAMED(IRI_GENS_PART_IRI), 0, 0, "", "", iri___SkipIri},
    {PB_NAMED(IRI_GENS_PART_SCHEME), 0, 1, "", ":", iri___SkipScheme},
    {PB_NAMED(IRI_GENS_PART_HIER), 0, 0, "", "", iri___SkipIhier},
    {PB_NAMED(IRI_GENS_PART_AUTHORITY), 2, 0, "//", "", iri___SkipIauthority},
    {PB_NAMED(IRI_GENS_PART_USERINFO), 0, 1, "", "@", iri___SkipIuserInfo},
    {PB_NAMED(IRI_GENS_PART_HOST), 0, 0, "", "", iri___SkipIhost},
    {PB_NAMED(IRI_GENS_PART_PORT), 1, 0, ":", "", iri___SkipPort},
    {PB_NAMED(IRI_GENS_PART_PATH), 0, 0, "", "", iri___SkipIpath},
    {PB_NAMED(IRI_GENS_PART_QUERY), 1, 0, "?", "", iri___SkipIquery},
    {PB_NAMED(IRI_GENS_PART_FRAGMENT), 1, 0, "#", "", iri___SkipIfragment},
    {PB_NAMED(IRI_GENS_PART_OPAQUE), 0, 0, "", "", skipOpaque},
};
// The table is indexed directly by part value, so a row out of place would apply another part's
// delimiters and rule. The count check also catches a row missing at the end.
constexpr bool partsInOrder()
{
    for (PB_INT i = 0; i < (PB_INT)(sizeof kParts / sizeof kParts[0]); i++)
        if (kParts[i].part.value != i) return false;
    return sizeof kParts / sizeof kParts[0] == IRI_GENS_PART_OPAQUE + 1;
}
static_assert(partsInOrder(), "one entry per part, in the order of the values");

// The spans of one string at one moment. They are not updated when the string changes, so a caller
// that edits it must locate again or reason about what moved.
struct Layout {
    Span parts[IRI_GENS_PART_OPAQUE + 1];
    const Span &operator[](PB_INT part) const { return parts[part]; }
};

// Offsets count from the start of the string, leading white space included, so they can be used
// directly to delete from and insert into the caller's string.
Layout locate(pbString *iri)
{
    const PB_CHAR *s = pbStringBacking(iri);
    const PB_INT n = pbStringLength(iri);
    Layout l{};
    const PB_INT start = iri::skipWhiteSpace(s, n);
    // This covers both the empty string and one of white space only.
    if (start == n) return l;  // every part absent at 0

    PB_INT p = start;
    const PB_INT scheme = iri::skipScheme(s + p, n - p);
    // A name counts as a scheme only with the ":" behind it: in "a/b" the recogniser accepts "a",
    // but "/" follows and the text is read as a path.
    if (scheme > 0 && at(s, n, p + scheme, ':')) {
        // The span takes in the ":", so "http:" has length 5 and deleting the scheme leaves no
        // stray colon.
        l.parts[IRI_GENS_PART_SCHEME] = {p, scheme + 1};
        p += scheme + 1;
    } else {
        l.parts[IRI_GENS_PART_SCHEME] = {p, 0};
    }
    // The hier and opaque parts both start here, behind the scheme's ":" or at the start of the
    // IRI when there is no scheme.
    const PB_INT opaque = p;

    Span path{p, 0};
    if (at(s, n, p, '/') && at(s, n, p + 1, '/')) {
        const PB_INT base = p + 2;
        const iri::AuthorityPieces a = iri::splitAuthority(s + base, n - base);
        l.parts[IRI_GENS_PART_AUTHORITY] = {p, 2 + a.length};
        l.parts[IRI_GENS_PART_USERINFO] = {base, a.userInfoLength};
        l.parts[IRI_GENS_PART_HOST] = {base + a.hostOffset, a.hostLength};
        l.parts[IRI_GENS_PART_PORT] = {base + a.portOffset, a.portLength};
        path.offset = base + a.length;
        // Behind an authority a path is empty or starts with "/"; anything else ends the IRI here.
        path.length = iri::skipIpathAbEmpty(s + path.offset, n - path.offset);
    } else {
        // User info, host and port keep offset 0, which is no usable insertion place;
        // iriGensSetPart therefore creates an authority before it sets one of them.
        l.parts[IRI_GENS_PART_AUTHORITY] = {p, 0};
        // The absolute form is tried first; a result of 0 means the text does not start with a
        // usable "/" and may still be a rootless path such as "a/b".
        path.length = iri::skipIpathAbsolute(s + p, n - p);
        if (path.length == 0) path.length = iri::skipIpathRootless(s + p, n - p);
    }
    l.parts[IRI_GENS_PART_PATH] = path;
    // The hier part is authority and path together, without the scheme in front or the query
    // behind.
    l.parts[IRI_GENS_PART_HIER] = {opaque, path.end() - opaque};

    Span query{path.end(), 0};
    // As the "?" is counted, a query that is present but empty has length 1, which keeps it apart
    // from an absent one.
    if (at(s, n, query.offset, '?')) query.length = 1 + iri::skipIquery(s + query.offset + 1, n - query.offset - 1);
    l.parts[IRI_GENS_PART_QUERY] = query;
    // With no query its end is the end of the path, so the fragment is looked for, or later
    // inserted, right there.
    Span fragment{query.end(), 0};
    if (at(s, n, fragment.offset, '#'))
        fragment.length = 1 + iri::skipIfragment(s + fragment.offset + 1, n - fragment.offset - 1);
    l.parts[IRI_GENS_PART_FRAGMENT] = fragment;

    // What follows the last recognised character stays outside the span; this is how the getter
    // drops white space in front and an unrecognised rest behind.
    l.parts[IRI_GENS_PART_IRI] = {start, fragment.end() - start};
    l.parts[IRI_GENS_PART_OPAQUE] = {opaque, fragment.end() - opaque};
    return l;
}

/* A path that begins with a scheme and its ":" (":a" does not: a scheme is never empty). */
bool readsAsScheme(pbString *path)
{
    const PB_CHAR *s = pbStringBacking(path);
    const PB_INT n = pbStringLength(path);
    // "a:b" gives 1 with ":" behind it and is true; "a/b:c" is false, because the scheme scan
    // stops at the "/" before it reaches the colon.
    const PB_INT scheme = iri::skipScheme(s, n);
    return scheme > 0 && at(s, n, scheme, ':');
}

void insertAscii(pbString **iri, PB_INT offset, const char *text)
{
    // The -1 has the length taken from the terminating null, so text must be a C string.
    pbStringInsertCstr(iri, offset, text, -1);
}

}  // namespace

extern "C" {

PB_INT iri___PartLocate(pbString *iri, PB_INT part, PB_INT *offset, PB_INT *length)
{
    PB_ASSERT(iri);
    PB_ASSERT(IRI_GENS_PART_OK( part ));
    // Unlike iriGensPart this gives the span with its delimiters, and for an absent part the
    // insertion place with length 0. Either output may be null.
    const Span span = locate(iri)[part];
    if (offset) *offset = span.offset;
    if (length) *length = span.length;
    return span.offset;
}

pbString *iriGensPart(pbString *iri, PB_INT part)
{
    PB_ASSERT(iri);
    PB_ASSERT(IRI_GENS_PART_OK( part ));
    const Span span = locate(iri)[part];
    // Null means the part is absent. A part that is only its delimiter, like the query in "a?",
    // gives an empty string, so callers must tell the two apart.
    if (span.length == 0) return nullptr;
    const PB_INT cutFront = kParts[part].cutFront;
    const PB_INT cutBack = kParts[part].cutBack;
    const PB_INT partLength = span.length;
    // This holds because locate counts a part's delimiters into any span that is not empty; for a
    // lone "?" it is 1 <= 1.
    PB_ASSERT(cutFront + cutBack <= partLength);
    return pbStringCreateFromInner(iri, span.offset + cutFront, partLength - cutFront - cutBack);
}

PB_BOOL iriGensHasPart(pbString *iri, PB_INT part)
{
    PB_ASSERT(iri);
    PB_ASSERT(IRI_GENS_PART_OK( part ));
    // The length includes delimiters, so a part that is present but empty counts: "a?" has a
    // query.
    return locate(iri)[part].length != 0;
}

// Shorthands for iriGensPart with the same null and empty results; the caller owns the string
// returned.
pbString *iriGensIri(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_IRI); }
pbString *iriGensScheme(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_SCHEME); }
pbString *iriGensHier(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_HIER); }
pbString *iriGensAuthority(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_AUTHORITY); }
pbString *iriGensUserInfo(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_USERINFO); }
pbString *iriGensHost(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_HOST); }
pbString *iriGensPath(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_PATH); }
pbString *iriGensQuery(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_QUERY); }
pbString *iriGensFragment(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_FRAGMENT); }
pbString *iriGensOpaque(pbString *iri) { return iriGensPart(iri, IRI_GENS_PART_OPAQUE); }

PB_BOOL iriGensHasIri(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_IRI); }
PB_BOOL iriGensHasScheme(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_SCHEME); }
PB_BOOL iriGensHasHier(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_HIER); }
PB_BOOL iriGensHasAuthority(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_AUTHORITY); }
PB_BOOL iriGensHasUserInfo(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_USERINFO); }
PB_BOOL iriGensHasHost(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_HOST); }
PB_BOOL iriGensHasPath(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_PATH); }
PB_BOOL iriGensHasQuery(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_QUERY); }
PB_BOOL iriGensHasFragment(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_FRAGMENT); }
PB_BOOL iriGensHasOpaque(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_OPAQUE); }
PB_BOOL iriGensHasPort(pbString *iri) { return iriGensHasPart(iri, IRI_GENS_PART_PORT); }

PB_INT iriGensPort(pbString *iri)
{
    auto text = pb::adopt(iriGensPart(iri, IRI_GENS_PART_PORT));
    // Both a missing port and a ":" with no digits behind it give -1.
    if (!text || pbStringLength(text.get()) == 0) return -1;
    PB_INT value = 0;
    PB_INT consumed = 0;
    if (!pbStringScanInt(text.get(), 0, -1, 10, &value, &consumed)) return -1;
    // The scan must have used the whole text, so a number followed by anything else is refused
    // instead of being cut short.
    if (consumed != pbStringLength(text.get()) || value < 0) return -1;
    return value;
}

pbVector *iriGensPathVector(pbString *iri)
{
    auto path = pb::adopt(iriGensPart(iri, IRI_GENS_PART_PATH));
    // No path gives an empty vector, never null, so callers test its length. A path "/" gives two
    // empty segments.
    if (!path) return pbVectorCreate();
    // The segments go into the vector in one step: appending them one by one reallocates.
    const PB_CHAR *s = pbStringBacking(path.get());
    const PB_INT n = pbStringLength(path.get());
    std::vector<pbObj *> segments;
    PB_INT start = 0;
    // The loop runs one step past the last character so that the end of the text closes the final
    // segment: "/a/" gives "", "a", "". The i < n test keeps s[n] from being read.
    for (PB_INT i = 0; i <= n; i++) {
        if (i < n && s[i] != '/') continue;
        segments.push_back(pbStringObj(pbStringCreateFromInner(path.get(), start, i - start)));
        start = i + 1;
    }
    return pbVectorCreateFromObjsCopy(segments.data(), (PB_INT)segments.size());
}

PB_BOOL iriGensIsPathAbsolute(pbString *iri)
{
    auto path = pb::adopt(iriGensPart(iri, IRI_GENS_PART_PATH));
    // A missing path is neither absolute nor relative here: the answer is false, so callers that
    // care must also ask iriGensHasPath.
    return path && pbStringBeginsWithChar(path.get(), '/');
}

PB_BOOL iriGensIsPathEndingWithSolidus(pbString *iri)
{
    auto path = pb::adopt(iriGensPart(iri, IRI_GENS_PART_PATH));
    return path && pbStringEndsWithChar(path.get(), '/');
}

pbString *iriGensPartToString(PB_INT part)
{
    PB_ASSERT(IRI_GENS_PART_OK( part ));
    return pbStringCreateFromCstr(kParts[part].part.name, -1);
}

PB_BOOL iriGensValidatePart(PB_INT part, pbString *value)
{
    PB_ASSERT(IRI_GENS_PART_OK( part ));
    PB_ASSERT(value);
    const PB_INT length = pbStringLength(value);
    // The value must come without delimiters and be consumed in full: "http" is a valid scheme,
    // while "http:" stops at 4 of 5. An empty value is never valid, although a part can be present
    // and empty.
    return length > 0 && kParts[part].rule(pbStringBacking(value), length) == length;
}

PB_BOOL iriGensValidatePartCstr(PB_INT part, const char *text, PB_INT length)
{
    return iriGensValidatePart(part, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

PB_BOOL iriGensValidatePartWcstr(PB_INT part, const PB_CHAR *text, PB_INT length)
{
    return iriGensValidatePart(part, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensDelPart(pbString **iri, PB_INT part)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    PB_ASSERT(IRI_GENS_PART_OK( part ));
    // The layout describes the string before the deletion. span.offset stays usable afterwards,
    // because nothing in front of it moves.
    const Layout l = locate(*iri);
    const Span span = l[part];
    if (span.length == 0) return;
    // The span takes the delimiters with it, and span.offset then points at whatever followed the
    // part.
    pbStringDelInner(iri, span.offset, span.length);
    // Without its authority a path "//x" would read as one: "/." keeps it a path.
    const Span path = l[IRI_GENS_PART_PATH];
    if (part == IRI_GENS_PART_AUTHORITY && path.length >= 2 && pbStringCharAt(*iri, span.offset) == '/' &&
        pbStringCharAt(*iri, span.offset + 1) == '/')
        insertAscii(iri, span.offset, "/.");
    // Without its scheme a path "a:b" would read as scheme and path: "./" keeps it a path.
    if (part == IRI_GENS_PART_SCHEME && locate(*iri)[IRI_GENS_PART_SCHEME].length > 0) insertAscii(iri, span.offset, "./");
}

// Shorthands for iriGensDelPart; deleting an absent part leaves the string as it was.
void iriGensDelIri(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_IRI); }
void iriGensDelScheme(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_SCHEME); }
void iriGensDelHier(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_HIER); }
void iriGensDelAuthority(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_AUTHORITY); }
void iriGensDelUserInfo(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_USERINFO); }
void iriGensDelHost(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_HOST); }
void iriGensDelPath(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_PATH); }
void iriGensDelQuery(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_QUERY); }
void iriGensDelFragment(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_FRAGMENT); }
void iriGensDelOpaque(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_OPAQUE); }
void iriGensDelPort(pbString **iri) { iriGensDelPart(iri, IRI_GENS_PART_PORT); }

void iriGensDelSurrounding(pbString **iri)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    // The old string is held until the function ends, because the new one is copied out of it.
    // When no IRI is found *iri becomes null, which the other functions here do not accept, so
    // callers must check for it.
    auto old = pb::adopt(*iri);
    *iri = iriGensPart(old.get(), IRI_GENS_PART_IRI);
}

void iriGensEnsurePathAbsolute(pbString **iri)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    const Span path = locate(*iri)[IRI_GENS_PART_PATH];
    // An empty path is left empty: behind an authority it is already valid, and a "/" would change
    // the IRI.
    if (path.length > 0 && pbStringCharAt(*iri, path.offset) != '/') pbStringInsertChar(iri, path.offset, '/');
}

void iriGensEnsureAuthority(pbString **iri)
{
    iriGensEnsurePathAbsolute(iri);
    // This must be located after the step above, which may have inserted a character.
    const Span authority = locate(*iri)[IRI_GENS_PART_AUTHORITY];
    if (authority.length == 0) insertAscii(iri, authority.offset, "//");
}

void iriGensEnsurePathEndingWithSolidus(pbString **iri)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    const Span path = locate(*iri)[IRI_GENS_PART_PATH];
    // The "/" goes in at the end of the path, not of the string, so "a?q" becomes "a/?q". An empty
    // path is left alone.
    if (path.length > 0 && pbStringCharAt(*iri, path.end() - 1) != '/') pbStringInsertChar(iri, path.end(), '/');
}

void iriGensSetPart(pbString **iri, PB_INT part, pbString *value)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    PB_ASSERT(IRI_GENS_PART_OK( part ));
    // Null and empty both mean delete, so this setter cannot produce a part that is present but
    // empty, such as a lone "?".
    if (!value || pbStringLength(value) == 0) {
        iriGensDelPart(iri, part);
        return;
    }
    PB_ASSERT(iriGensValidatePart( part, value ));

    if (part == IRI_GENS_PART_USERINFO || part == IRI_GENS_PART_HOST || part == IRI_GENS_PART_PORT)
        iriGensEnsureAuthority(iri);
    // A relative path right behind a new authority would run into the host.
    if (part == IRI_GENS_PART_AUTHORITY) iriGensEnsurePathAbsolute(iri);

    // The layout is taken after the calls above, since they can insert characters and shift every
    // later part.
    const Layout l = locate(*iri);
    const Span span = l[part];
    // The table's lead is the default. The cases below replace it for a path only, whose own lead
    // is empty, so no delimiter is lost, and at most one of them applies.
    const char *lead = kParts[part].lead;
    if (part == IRI_GENS_PART_PATH && l[IRI_GENS_PART_AUTHORITY].length > 0 && !pbStringBeginsWithChar(value, '/'))
        lead = "/";
    // Without an authority a path "//x" would read as one: "/." keeps it a path.
    if (part == IRI_GENS_PART_PATH && l[IRI_GENS_PART_AUTHORITY].length == 0 && pbStringBeginsWithCstr(value, "//", 2))
        lead = "/.";
    // Without a scheme a path "a:b" would read as one: "./" keeps it a path.
    if (part == IRI_GENS_PART_PATH && l[IRI_GENS_PART_AUTHORITY].length == 0 && l[IRI_GENS_PART_SCHEME].length == 0 &&
        readsAsScheme(value))
        lead = "./";

    auto piece = pb::adopt(pbStringCreateFromCstr(lead, -1));
    pbStringAppend(piece.ptr(), value);
    pbStringAppendCstr(piece.ptr(), kParts[part].trail, -1);
    // The old delimiters go with the old value, which is why the piece carries its own. The offset
    // then serves for both replacing and inserting.
    if (span.length > 0) pbStringDelInner(iri, span.offset, span.length);
    pbStringInsert(iri, span.offset, piece.get());
}

void iriGensSetPartCstr(pbString **iri, PB_INT part, const char *text, PB_INT length)
{
    // The temporary string lives until iriGensSetPart has returned and is then released.
    iriGensSetPart(iri, part, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetPartWcstr(pbString **iri, PB_INT part, const PB_CHAR *text, PB_INT length)
{
    iriGensSetPart(iri, part, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

// Shorthands for iriGensSetPart: a value must be valid without its delimiters, and null or empty
// deletes the part.
void iriGensSetIri(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_IRI, value); }
void iriGensSetScheme(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_SCHEME, value); }
void iriGensSetHier(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_HIER, value); }
void iriGensSetAuthority(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_AUTHORITY, value); }
void iriGensSetUserInfo(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_USERINFO, value); }
void iriGensSetHost(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_HOST, value); }
void iriGensSetPath(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_PATH, value); }
void iriGensSetQuery(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_QUERY, value); }
void iriGensSetFragment(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_FRAGMENT, value); }
void iriGensSetOpaque(pbString **iri, pbString *value) { iriGensSetPart(iri, IRI_GENS_PART_OPAQUE, value); }

// The text forms from here on go through the setters above, so an empty text deletes the part here
// too.
void iriGensSetIriCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetIri(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetIriWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetIri(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetSchemeCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetScheme(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetSchemeWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetScheme(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetHierCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetHier(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetHierWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetHier(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetAuthorityCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetAuthority(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetAuthorityWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetAuthority(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetUserInfoCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetUserInfo(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetUserInfoWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetUserInfo(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetHostCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetHost(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetHostWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetHost(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetPathCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetPath(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetPathWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetPath(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetQueryCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetQuery(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetQueryWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetQuery(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetFragmentCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetFragment(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetFragmentWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetFragment(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetOpaqueCstr(pbString **iri, const char *text, PB_INT length)
{
    iriGensSetOpaque(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriGensSetOpaqueWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriGensSetOpaque(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriGensSetPort(pbString **iri, PB_INT value)
{
    PB_ASSERT(value >= 0);
    auto text = pb::adopt(pbStringCreateFromFormatCstr("%i", -1, value));
    iriGensSetPart(iri, IRI_GENS_PART_PORT, text.get());
}

void iriGensSetPathVector(pbString **iri, pbVector *vec, PB_BOOL absolute, PB_BOOL trailingSolidus)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    PB_ASSERT(vec);
    PB_ASSERT(iriPathVectorSegmentsOk( vec ));
    auto path = pb::adopt(pbStringCreate());
    const PB_INT count = pbVectorLength(vec);
    for (PB_INT i = 0; i < count; i++) {
        // Separators go between segments only, so empty outer segments give the outer slashes: "",
        // "a", "" joins to "/a/". This makes the function the reverse of iriGensPathVector.
        if (i > 0) pbStringAppendChar(path.ptr(), '/');
        auto segment = pb::adopt(pbStringFrom(pbVectorObjAt(vec, i)));
        pbStringAppend(path.ptr(), segment.get());
    }
    // The flags add a missing slash but never remove or double one: "a" with both becomes "/a/",
    // and "/a" stays as it is when absolute is false. An empty path gets neither.
    if (absolute && pbStringLength(path.get()) > 0 && !pbStringBeginsWithChar(path.get(), '/'))
        pbStringPrependChar(path.ptr(), '/');
    if (trailingSolidus && pbStringLength(path.get()) > 0 && !pbStringEndsWithChar(path.get(), '/'))
        pbStringAppendChar(path.ptr(), '/');
    // An empty result deletes the path. Otherwise iriGensSetPart may still put "/", "/." or "./"
    // in front, so the stored path can differ from the joined segments.
    iriGensSetPart(iri, IRI_GENS_PART_PATH, path.get());
}

}  // extern "C"
