/* Recognisers of the IRI grammar. The file-local functions do the work without argument checks;
   the exported names check their arguments once and call them. */

#include "iri/iri_char_private.h"
#include "iri/iri_skip_private.h"
#include "pb/sys/pb_abort.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

// Measures how much of the start of a text matches a piece of the IRI grammar. Small recognisers
// for characters, digit groups and segments are combined into larger ones for hosts, authorities,
// paths and whole IRIs, each called on what the previous one left over. A match is a prefix, so a
// caller that needs the whole text compares the result with length. The IPv6 helpers also use
// negative results, because there an empty match can be a success. skipAt tests the bound before
// it reads, which lets callers probe positions at or past the end.
inline bool skipAt(const PB_CHAR *src, PB_INT length, PB_INT i, PB_CHAR ch) { return i < length && src[i] == ch; }

inline bool isDigit(PB_CHAR ch) { return ch >= '0' && ch <= '9'; }

inline bool isHex(PB_CHAR ch) { return iri___CharIsHexdig(ch, nullptr); }

PB_INT skipPctEncoded(const PB_CHAR *src, PB_INT length)
{
    // The length test comes first, so a cut-off triple such as "%4" gives 0 without a read past
    // the end.
    return length >= 3 && src[0] == '%' && isHex(src[1]) && isHex(src[2]) ? 3 : 0;
}

/* Repeats a one-unit recogniser (which returns the width of one unit, or 0) as long as it matches. */
template <class Unit>
PB_INT repeat(const PB_CHAR *src, PB_INT length, Unit unit)
{
    PB_INT i = 0;
    while (i < length) {
        // The unit gets at least one character here, so the lambdas passed in may read s[0]
        // without a test of their own. A result of 0 has to end the loop, as i would no longer
        // advance.
        const PB_INT n = unit(src + i, length - i);
        if (n == 0) break;
        i += n;
    }
    return i;
}

/* One character of a class, or one percent-encoded triple. */
template <class Pred>
PB_INT charOrPct(const PB_CHAR *src, PB_INT length, Pred pred)
{
    // Needed for direct calls with empty input, where src may be null; calls through repeat have
    // at least one character.
    if (length == 0) return 0;
    if (pred(src[0])) return 1;
    return skipPctEncoded(src, length);
}

PB_INT skipPort(const PB_CHAR *src, PB_INT length)
{
    // No digit at all gives 0, and neither the number of digits nor the port's value is limited.
    PB_INT i = 0;
    while (i < length && isDigit(src[i])) i++;
    return i;
}

PB_INT skipIuserInfo(const PB_CHAR *src, PB_INT length)
{
    return repeat(src, length, [](const PB_CHAR *s, PB_INT n) {
        return charOrPct(s, n, [](PB_CHAR ch) {
            // The colon belongs to the user information, so "u:p" is taken whole. The "@" is left
            // for splitAuthority to find.
            return iri___CharIsIunreserved(ch) || iri___CharIsSubDelims(ch) || ch == ':';
        });
    });
}

PB_INT skipIregName(const PB_CHAR *src, PB_INT length)
{
    return repeat(src, length, [](const PB_CHAR *s, PB_INT n) {
        // Without the colon in this class, a name stops in front of its port.
        return charOrPct(s, n, [](PB_CHAR ch) { return iri___CharIsIunreserved(ch) || iri___CharIsSubDelims(ch); });
    });
}

inline bool isIpcharSingle(PB_CHAR ch)
{
    // Square brackets are accepted too, and through skipIpchar this holds for segments, queries
    // and fragments alike.
    return iri___CharIsIunreserved(ch) || iri___CharIsSubDelims(ch) || ch == ':' || ch == '@' || ch == '[' ||
           ch == ']';
}

PB_INT skipIpchar(const PB_CHAR *src, PB_INT length) { return charOrPct(src, length, isIpcharSingle); }

PB_INT skipH16(const PB_CHAR *src, PB_INT length)
{
    // Stops after four digits: "12345" gives 4, and the caller meets the "5" where it expects
    // something else.
    PB_INT i = 0;
    while (i < length && i < 4 && isHex(src[i])) i++;
    return i;
}

// Counts groups of h16 and one colon. With minCount 0 a result of 0 also stands for a valid run of
// no groups.
PB_INT skipH16ColonNotColon(const PB_CHAR *src, PB_INT length, PB_INT minCount, PB_INT maxCount)
{
    PB_INT i = 0;
    PB_INT count = 0;
    while (count < maxCount) {
        const PB_INT h = skipH16(src + i, length - i);
        // A group in front of "::" is not taken, since its colon belongs to the compression mark.
        // For "1:2::3" the result is 2: "1:" is taken, and "2::3" is left for the caller.
        if (h == 0 || !skipAt(src, length, i + h, ':') || skipAt(src, length, i + h + 1, ':')) break;
        i += h + 1;
        count++;
    }
    return count >= minCount ? i : 0;
}

PB_INT skipDecOctet(const PB_CHAR *src, PB_INT length)
{
    PB_INT digits = 0;
    while (digits < 3 && digits < length && isDigit(src[digits])) digits++;
    if (digits == 0) return 0;
    // Only a lone "0" may start with a zero; three digits must stay within 255.
    if (src[0] == '0') return 1;
    // "255" is taken whole, but "256" exceeds the limit and gives 2, leaving the "6" to fail at
    // the next dot or to remain after the address.
    if (digits == 3 && (src[0] - '0') * 100 + (src[1] - '0') * 10 + (src[2] - '0') <= 255) return 3;
    return digits >= 2 ? 2 : 1;
}

PB_INT skipIpV4Address(const PB_CHAR *src, PB_INT length)
{
    PB_INT i = 0;
    for (int octet = 0; octet < 4; octet++) {
        if (octet > 0) {
            // All four octets are required, so "1.2.3" gives 0 and not a partial length.
            if (!skipAt(src, length, i, '.')) return 0;
            i++;
        }
        const PB_INT n = skipDecOctet(src + i, length - i);
        if (n == 0) return 0;
        i += n;
    }
    return i;
}

PB_INT skipLs32(const PB_CHAR *src, PB_INT length)
{
    const PB_INT h = skipH16(src, length);
    if (h > 0 && skipAt(src, length, h, ':')) {
        const PB_INT h2 = skipH16(src + h + 1, length - h - 1);
        if (h2 > 0) return h + 1 + h2;
    }
    return skipIpV4Address(src, length);
}

PB_INT skipColonColon(const PB_CHAR *src, PB_INT length) { return skipAt(src, length, 0, ':') && skipAt(src, length, 1, ':') ? 2 : 0; }

/* What follows the "::" in the alternatives: n groups of h16 ":" and then ls32, a lone h16 or nothing. */
enum class Tail { Ls32, H16, None };

PB_INT skipTail(const PB_CHAR *src, PB_INT length, PB_INT groups, Tail tail)
{
    PB_INT i = 0;
    if (groups > 0) {
        // Equal minimum and maximum demand exactly this many groups and keep the loop from eating
        // into the ls32. In "1:2:3:4:5:6:7:8" six groups take 12 characters and "7:8" the other 3.
        i = skipH16ColonNotColon(src, length, groups, groups);
        if (i == 0) return -1;
    }
    PB_INT n = 0;
    switch (tail) {
    case Tail::Ls32: n = skipLs32(src + i, length - i); break;
    case Tail::H16: n = skipH16(src + i, length - i); break;
    // With no groups this returns 0 as a success, which is why failure has to be -1 in this
    // function.
    case Tail::None: return i;
    }
    return n > 0 ? i + n : -1;
}

/* Alternatives 3 to 9: [ *k( h16 ":" ) h16 ] "::" tail. Returns the length, -1 for no match, or
   -2 when the prefix had groups but no h16 after them, which no later alternative can mend. */
PB_INT skipCompressed(const PB_CHAR *src, PB_INT length, PB_INT prefixGroups, PB_INT groups, Tail tail)
{
    PB_INT i = 0;
    if (prefixGroups < 0) {
        i = skipH16(src, length);  // alternative 3: a lone optional h16
    } else {
        // Takes up to prefixGroups groups, then the h16 next to the "::". In "1:2::" p is 2 and h
        // is 1, so i stands on the double colon. Both may be 0 when the address starts with "::".
        const PB_INT p = skipH16ColonNotColon(src, length, 0, prefixGroups);
        const PB_INT h = skipH16(src + p, length - p);
        if (h == 0 && p > 0) return -2;
        i = p + h;
    }
    if (skipColonColon(src + i, length - i) == 0) return -1;
    i += 2;
    const PB_INT t = skipTail(src + i, length - i, groups, tail);
    return t < 0 ? -1 : i + t;
}

PB_INT skipIpV6Address(const PB_CHAR *src, PB_INT length)
{
    // 1: 6( h16 ":" ) ls32
    PB_INT t = skipTail(src, length, 6, Tail::Ls32);
    // The full form without "::" comes first.
    if (t > 0) return t;
    // 2: "::" 5( h16 ":" ) ls32
    if (skipColonColon(src, length)) {
        t = skipTail(src + 2, length - 2, 5, Tail::Ls32);
        if (t > 0) return 2 + t;
    }
    struct Alternative { PB_INT prefixGroups; PB_INT groups; Tail tail; };
    static constexpr Alternative kAlternatives[] = {
        {-1, 4, Tail::Ls32}, {1, 3, Tail::Ls32}, {2, 2, Tail::Ls32}, {3, 1, Tail::Ls32},
        {4, 0, Tail::Ls32},  {5, 0, Tail::H16},  {6, 0, Tail::None},
    };
    // The order matters because the first match wins and longer tails stand first. For "::1" the
    // ls32 tails fail and the lone h16 gives 3; were the empty tail tried earlier, it would match
    // just the "::". Likewise "1:2:3::4" fails until the prefix of five groups with an h16 tail
    // gives 8.
    for (const Alternative &a : kAlternatives) {
        const PB_INT n = skipCompressed(src, length, a.prefixGroups, a.groups, a.tail);
        if (n == -2) return 0;
        if (n > 0) return n;
    }
    return 0;
}

PB_INT skipIpVFuture(const PB_CHAR *src, PB_INT length)
{
    if (!skipAt(src, length, 0, 'v')) return 0;
    PB_INT i = 1;
    while (i < length && isHex(src[i])) i++;
    // At least one hex digit must stand between the "v" and the dot; the last line demands at
    // least one character after it.
    if (i == 1 || !skipAt(src, length, i, '.')) return 0;
    i++;
    const PB_INT start = i;
    while (i < length && (iri___CharIsUnreserved(src[i]) || iri___CharIsSubDelims(src[i]) || src[i] == ':')) i++;
    return i > start ? i : 0;
}

PB_INT skipIpLiteral(const PB_CHAR *src, PB_INT length)
{
    if (!skipAt(src, length, 0, '[')) return 0;
    PB_INT n = skipIpV6Address(src + 1, length - 1);
    if (n == 0) n = skipIpVFuture(src + 1, length - 1);
    // The bracket test proves that the inner match covered the whole content. "[::1]" has n = 3
    // and gives 5, while in "[::12345]" the match ends before the "5" and the result is 0.
    return n > 0 && skipAt(src, length, 1 + n, ']') ? n + 2 : 0;
}

PB_INT skipIhost(const PB_CHAR *src, PB_INT length)
{
    const PB_INT n = skipIpLiteral(src, length);
    return n > 0 ? n : skipIregName(src, length);
}

PB_INT skipIhier(const PB_CHAR *src, PB_INT length)
{
    if (skipAt(src, length, 0, '/') && skipAt(src, length, 1, '/')) {
        // The authority may be empty: in "///x" its length is 0, a is 2 and the path is "/x".
        const PB_INT a = 2 + iri::splitAuthority(src + 2, length - 2).length;
        return a + iri::skipIpathAbEmpty(src + a, length - a);
    }
    const PB_INT n = iri::skipIpathAbsolute(src, length);
    return n > 0 ? n : iri::skipIpathRootless(src, length);
}

PB_INT skipIri(const PB_CHAR *src, PB_INT length)
{
    PB_INT i = iri::skipScheme(src, length);
    // Letters without a colon after them are no scheme, so matching restarts at 0. "abc/d" is then
    // read as a rootless path of length 5, which means that relative references match too.
    i = i > 0 && skipAt(src, length, i, ':') ? i + 1 : 0;
    i += skipIhier(src + i, length - i);
    // The query has to come before the fragment, since a "?" after the "#" is part of the
    // fragment. Either may be empty, in which case just its mark counts.
    if (skipAt(src, length, i, '?')) i += 1 + iri::skipIquery(src + i + 1, length - i - 1);
    if (skipAt(src, length, i, '#')) i += 1 + iri::skipIfragment(src + i + 1, length - i - 1);
    return i;
}

PB_INT skipIpath(const PB_CHAR *src, PB_INT length)
{
    // This form goes first because it accepts empty segments: "//a" gives 3 here, but 1 from
    // skipIpathAbsolute.
    PB_INT n = iri::skipIpathAbEmpty(src, length);
    if (n == 0) n = iri::skipIpathAbsolute(src, length);
    if (n == 0) n = iri::skipIpathRootless(src, length);
    return n;
}

PB_INT skipIauthority(const PB_CHAR *src, PB_INT length) { return iri::splitAuthority(src, length).length; }

}  // namespace

namespace iri {

AuthorityPieces splitAuthority(const PB_CHAR *src, PB_INT length)
{
    AuthorityPieces a{};
    // A userinfo counts when an "@" follows it; it may be empty ("//@h" has host "h").
    const PB_INT u = skipIuserInfo(src, length);
    // Without the "@" the scan is dropped and the host starts at 0. That matters for "h:80", which
    // skipIuserInfo takes whole.
    if (skipAt(src, length, u, '@')) a.userInfoLength = u + 1;
    a.hostOffset = a.userInfoLength;
    a.hostLength = skipIhost(src + a.hostOffset, length - a.hostOffset);
    a.portOffset = a.hostOffset + a.hostLength;
    if (skipAt(src, length, a.portOffset, ':'))
        a.portLength = 1 + skipPort(src + a.portOffset + 1, length - a.portOffset - 1);
    // For "u@h:80" the user information is 2 long, the host is 1 long at offset 2, the port is 3
    // long at offset 3, and the total is 6. A bare colon after the host still counts as a port of
    // length 1.
    a.length = a.portOffset + a.portLength;
    return a;
}

PB_INT skipScheme(const PB_CHAR *src, PB_INT length)
{
    // The first character must be a letter; digits and signs may follow it. The colon is left to
    // the caller.
    if (length == 0 || !iri___CharIsAlpha(src[0])) return 0;
    PB_INT i = 1;
    while (i < length && (iri___CharIsAlpha(src[i]) || isDigit(src[i]) || src[i] == '+' || src[i] == '-' ||
                          src[i] == '.'))
        i++;
    return i;
}

// A result of 0 is a valid empty segment as well as no match.
PB_INT skipIsegment(const PB_CHAR *src, PB_INT length) { return repeat(src, length, skipIpchar); }

PB_INT skipIpathAbEmpty(const PB_CHAR *src, PB_INT length)
{
    PB_INT i = 0;
    while (skipAt(src, length, i, '/')) i += 1 + skipIsegment(src + i + 1, length - i - 1);
    return i;
}

PB_INT skipIpathAbsolute(const PB_CHAR *src, PB_INT length)
{
    if (!skipAt(src, length, 0, '/')) return 0;
    const PB_INT seg = skipIsegment(src + 1, length - 1);
    // The path ends here when a second slash follows, so "//a" gives 1 and a leading "//" stays
    // reserved for an authority.
    if (seg == 0) return 1;
    return 1 + seg + skipIpathAbEmpty(src + 1 + seg, length - 1 - seg);
}

PB_INT skipIpathRootless(const PB_CHAR *src, PB_INT length)
{
    const PB_INT seg = skipIsegment(src, length);
    // The first segment must not be empty, which excludes paths that start with a slash.
    return seg == 0 ? 0 : seg + skipIpathAbEmpty(src + seg, length - seg);
}

PB_INT skipIquery(const PB_CHAR *src, PB_INT length)
{
    return repeat(src, length, [](const PB_CHAR *s, PB_INT n) -> PB_INT {
        const PB_INT c = skipIpchar(s, n);
        if (c > 0) return c;
        // Private-use characters are allowed in a query but not in a fragment, the one difference
        // between the two recognisers.
        return iri___CharIsIprivate(s[0]) || s[0] == '/' || s[0] == '?' ? 1 : 0;
    });
}

PB_INT skipIfragment(const PB_CHAR *src, PB_INT length)
{
    return repeat(src, length, [](const PB_CHAR *s, PB_INT n) -> PB_INT {
        const PB_INT c = skipIpchar(s, n);
        if (c > 0) return c;
        return s[0] == '/' || s[0] == '?' ? 1 : 0;
    });
}

PB_INT skipWhiteSpace(const PB_CHAR *src, PB_INT length)
{
    PB_INT i = 0;
    while (i < length && pbUnicodeIsWhiteSpace(src[i])) i++;
    return i;
}

}  // namespace iri

// A null src is allowed for empty input, since the recognisers test length before they read.
#define IRI___SKIP_CHECK_ARGS()                                                                     \
    PB_ASSERT(length >= 0);                                                                        \
    PB_ASSERT(src || length == 0)

namespace {

/* An exported recogniser: checks the arguments, then runs the unchecked implementation. */
PB_INT checkedSkip(PB_INT (*skip)(const PB_CHAR *, PB_INT), const PB_CHAR *src, PB_INT length)
{
    IRI___SKIP_CHECK_ARGS();
    return skip(src, length);
}

}  // namespace

extern "C" {

// These wrappers give the recognisers C linkage. A recogniser passed to checkedSkip must take just
// src and length, hence skipIauthority, which reduces the split to its total length.
PB_INT iri___SkipScheme(const PB_CHAR *src, PB_INT length) { return checkedSkip(iri::skipScheme, src, length); }
PB_INT iri___SkipPort(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipPort, src, length); }
PB_INT iri___SkipPctEncoded(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipPctEncoded, src, length); }
PB_INT iri___SkipIuserInfo(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIuserInfo, src, length); }
PB_INT iri___SkipIregName(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIregName, src, length); }
PB_INT iri___SkipIpchar(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIpchar, src, length); }
PB_INT iri___SkipIsegment(const PB_CHAR *src, PB_INT length) { return checkedSkip(iri::skipIsegment, src, length); }
PB_INT iri___SkipIpathAbEmpty(const PB_CHAR *src, PB_INT length)
{
    return checkedSkip(iri::skipIpathAbEmpty, src, length);
}
PB_INT iri___SkipIpathAbsolute(const PB_CHAR *src, PB_INT length)
{
    return checkedSkip(iri::skipIpathAbsolute, src, length);
}
PB_INT iri___SkipIpathRootless(const PB_CHAR *src, PB_INT length)
{
    return checkedSkip(iri::skipIpathRootless, src, length);
}
PB_INT iri___SkipIpath(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIpath, src, length); }
PB_INT iri___SkipIquery(const PB_CHAR *src, PB_INT length) { return checkedSkip(iri::skipIquery, src, length); }
PB_INT iri___SkipIfragment(const PB_CHAR *src, PB_INT length) { return checkedSkip(iri::skipIfragment, src, length); }
PB_INT iri___SkipH16(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipH16, src, length); }
PB_INT iri___SkipLs32(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipLs32, src, length); }
PB_INT iri___SkipColonColon(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipColonColon, src, length); }
PB_INT iri___SkipDecOctet(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipDecOctet, src, length); }
PB_INT iri___SkipIpV4Address(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIpV4Address, src, length); }
PB_INT iri___SkipIpV6Address(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIpV6Address, src, length); }
PB_INT iri___SkipIpVFuture(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIpVFuture, src, length); }
PB_INT iri___SkipIpLiteral(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIpLiteral, src, length); }
PB_INT iri___SkipIhost(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIhost, src, length); }
PB_INT iri___SkipIauthority(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIauthority, src, length); }
PB_INT iri___SkipIhier(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIhier, src, length); }
PB_INT iri___SkipIri(const PB_CHAR *src, PB_INT length) { return checkedSkip(skipIri, src, length); }
PB_INT iri___SkipWhiteSpace(const PB_CHAR *src, PB_INT length) { return checkedSkip(iri::skipWhiteSpace, src, length); }

// The two extra counts do not fit the function pointer of checkedSkip, so the argument checks are
// repeated here.
PB_INT iri___SkipH16ColonNotColon(const PB_CHAR *src, PB_INT length, PB_INT minCount, PB_INT maxCount)
{
    IRI___SKIP_CHECK_ARGS();
    PB_ASSERT(minCount >= 0);
    PB_ASSERT(maxCount > 0);
    // A minimum above the maximum could not be reached, because the loop stops at maxCount.
    PB_ASSERT(maxCount >= minCount);
    return skipH16ColonNotColon(src, length, minCount, maxCount);
}

}  // extern "C"
