/* Character classes and recognisers of the IRI grammar, and whole-string address acceptance
   beside Python's ipaddress. */
#include <gtest/gtest.h>

#include "iri/iri_char_private.h"
#include "iri/iri_skip_private.h"
#include "iri_test_support.h"
#include "support/pb_test_support.h"

namespace iri_skip_test {

namespace {

using iritest::skip;

// Holds every predicate to two lists, characters it must accept and characters it must refuse. The
// refused ones are mostly neighbours of a range, such as '@' just below 'A' and '[' just above
// 'Z', so a bound that is off by one shows up here.
TEST(IriCharTest, ClassesAndDigitValues)
{
    // The ucschar row walks along the edges of the ranges: 0xFDCF is in, 0xFDD0 to 0xFDEF are out
    // and 0xFDF0 is in again. The last two code points of a plane are out (0x1FFFE, 0x1FFFF), and
    // so is the start of plane 14 up to 0xE0FFF, while 0xE1000 is in. Private-use code points such
    // as 0xE000 belong to iprivate instead.
    struct Case { PB_BOOL (*pred)(PB_CHAR); const char *name; std::vector<PB_CHAR> in, out; } cases[] = {
        {iri___CharIsAlpha, "alpha", {'A', 'Z', 'a', 'z'}, {'@', '[', '`', '{', '0', 0xE4}},
        {iri___CharIsCr, "cr", {0x0D}, {0x0A}},
        {iri___CharIsLf, "lf", {0x0A}, {0x0D}},
        {iri___CharIsSp, "sp", {0x20}, {0x09, 0xA0}},
        {iri___CharIsDquote, "dquote", {'"'}, {'\''}},
        {iri___CharIsGenDelims, "gen-delims", {':', '/', '?', '#', '[', ']', '@'}, {'!', 'a', '%'}},
        {iri___CharIsSubDelims, "sub-delims", {'!', '$', '&', '\'', '(', ')', '*', '+', ',', ';', '='}, {':', '%', '-'}},
        {iri___CharIsReserved, "reserved", {':', '@', '!', '='}, {'-', '%', ' ', 'a'}},
        {iri___CharIsUnreserved, "unreserved", {'a', 'Z', '0', '-', '.', '_', '~'}, {'%', '!', 0xE4, ' '}},
        {iri___CharIsUcschar, "ucschar",
         {0xA0, 0xD7FF, 0xF900, 0xFDCF, 0xFDF0, 0xFFEF, 0x10000, 0x1FFFD, 0xDFFFD, 0xE1000, 0xEFFFD},
         {0x9F, 0xD800, 0xE000, 0xF8FF, 0xFDD0, 0xFDEF, 0xFFF0, 0x1FFFE, 0x1FFFF, 0xE0000, 0xE0FFF, 0xEFFFE, 0xF0000,
          0x10FFFD}},
        {iri___CharIsIunreserved, "iunreserved", {'a', '~', 0xE4, 0x10000}, {'!', 0xE000}},
        {iri___CharIsIprivate, "iprivate", {0xE000, 0xF8FF, 0xF0000, 0xFFFFD, 0x100000, 0x10FFFD},
         {0xDFFF, 0xF900, 0xEFFFD, 0xFFFFE, 0x10FFFE}},
    };
    for (const Case &c : cases) {
        for (PB_CHAR ch : c.in) EXPECT_TRUE(c.pred(ch)) << c.name << " " << std::hex << ch;
        for (PB_CHAR ch : c.out) EXPECT_FALSE(c.pred(ch)) << c.name << " " << std::hex << ch;
    }
    // A value of -1 means the character is no digit of that kind: 'A' is -1 as a decimal digit but
    // 10 as a hexadecimal one. 0x0660 is a digit in Unicode, yet the grammar takes ASCII digits
    // only.
    struct Digit { PB_CHAR ch; PB_INT dec, hex; } digits[] = {
        {'0', 0, 0}, {'9', 9, 9}, {'A', -1, 10}, {'f', -1, 15}, {'F', -1, 15}, {'g', -1, -1}, {'/', -1, -1},
        {0x0660, -1, -1},
    };
    for (const Digit &d : digits) {
        // Starts at 99, a value no row expects, so the digit check has to write its output even
        // when it returns false; the rows then want -1.
        PB_INT value = 99;
        EXPECT_EQ(iri___CharIsDigit(d.ch, &value), d.dec >= 0) << d.ch;
        EXPECT_EQ(value, d.dec) << d.ch;
        EXPECT_EQ(iri___CharIsHexdig(d.ch, &value), d.hex >= 0) << d.ch;
        EXPECT_EQ(value, d.hex) << d.ch;
        // The caller may pass null when it wants the answer without the digit's value.
        EXPECT_EQ(iri___CharIsHexdig(d.ch, nullptr), d.hex >= 0);
    }
}

// One call of a recogniser. It matches from the start of the text and returns how much it took;
// what follows the match is left to the caller, and 0 means that nothing matched or that the match
// was empty.
struct SkipCase {
    PB_INT (*recogniser)(const PB_CHAR *, PB_INT);
    const char *name;
    const char *text;
    PB_INT expected;
};

// Fills the first two members of a SkipCase at once: R(Port) becomes iri___SkipPort, "Port", so
// the name in a failure message cannot drift from the function that was called.
#define R(fn) iri___Skip##fn, #fn

TEST(IriSkipTest, RecognisersTable)
{
    const SkipCase cases[] = {
        {R(Scheme), "web", 3}, {R(Scheme), "h2+x-y.z", 8}, {R(Scheme), "2h", 0}, {R(Scheme), "a_b", 1},
        {R(Scheme), "web:", 3}, {R(Scheme), "", 0},
        {R(Port), "8080x", 4}, {R(Port), "x", 0},
        {R(PctEncoded), "%4a", 3}, {R(PctEncoded), "%4", 0}, {R(PctEncoded), "%g1", 0}, {R(PctEncoded), "a", 0},
        {R(IuserInfo), "u:p@h", 3}, {R(IuserInfo), "a%20b!", 6}, {R(IuserInfo), "a%2", 1},
        {R(IregName), "h:80", 1}, {R(IregName), "ex\u00E4mple.org/", 11}, {R(IregName), "a%2", 1},
        {R(Ipchar), "a", 1}, {R(Ipchar), "%41b", 3}, {R(Ipchar), "[", 1}, {R(Ipchar), "@", 1}, {R(Ipchar), "/", 0},
        {R(Ipchar), "%4", 0},
        {R(Isegment), "a[b]", 4}, {R(Isegment), "a b", 1}, {R(Isegment), "a/b", 1}, {R(Isegment), "\uE000", 0},
        {R(Isegment), "a?b", 1}, {R(Isegment), "a#b", 1},
        {R(IpathAbEmpty), "/a//b/", 6}, {R(IpathAbEmpty), "a", 0}, {R(IpathAbEmpty), "//", 2},
        {R(IpathAbsolute), "//", 1}, {R(IpathAbsolute), "/a/b", 4}, {R(IpathAbsolute), "/", 1},
        {R(IpathAbsolute), "a", 0},
        {R(IpathRootless), "a/b/", 4}, {R(IpathRootless), "/a", 0}, {R(IpathRootless), "a:b", 3},
        {R(Ipath), "/a", 2}, {R(Ipath), "a/b", 3}, {R(Ipath), "?q", 0}, {R(Ipath), "//x", 3},
        {R(Iquery), "a/?b\uE000c", 6}, {R(Iquery), "a#b", 1}, {R(Iquery), "a b", 1},
        {R(Ifragment), "a/?b", 4}, {R(Ifragment), "a\uE000", 1}, {R(Ifragment), "a#b", 1},
        {R(H16), "12345", 4}, {R(H16), "aF", 2}, {R(H16), "g", 0},
        {R(Ls32), "1:2", 3}, {R(Ls32), "1.2.3.4", 7}, {R(Ls32), "1:", 0}, {R(Ls32), "ffff:ffff", 9},
        {R(ColonColon), "::", 2}, {R(ColonColon), ":a", 0},
        {R(DecOctet), "0", 1}, {R(DecOctet), "255", 3}, {R(DecOctet), "256", 2}, {R(DecOctet), "01", 1},
        {R(DecOctet), "199", 3}, {R(DecOctet), "300", 2}, {R(DecOctet), "9", 1}, {R(DecOctet), "x", 0},
        {R(IpV4Address), "256.1.1.1", 0}, {R(IpV4Address), "1.2.3", 0}, {R(IpV4Address), "01.2.3.4", 0},
        {R(IpV4Address), "1.2.3.4.5", 7}, {R(IpV4Address), "1.2.3.04", 7}, {R(IpV4Address), "255.255.255.255", 15},
        {R(IpV6Address), "::", 2}, {R(IpV6Address), "::1", 3}, {R(IpV6Address), "1::", 3},
        {R(IpV6Address), "1:2:3:4:5:6:7:8", 15}, {R(IpV6Address), "1:2:3:4:5:6:1.2.3.4", 19},
        {R(IpV6Address), "::ffff:1.2.3.4", 14}, {R(IpV6Address), "1::2::3", 4}, {R(IpV6Address), ":::", 2},
        {R(IpV6Address), "12345::", 0}, {R(IpV6Address), "g::", 0}, {R(IpV6Address), "ABCD:EF01::", 11},
        {R(IpV6Address), "1:2:3:4:5:6:7::", 15}, {R(IpV6Address), "::2:3:4:5:6:7:8", 15},
        {R(IpV6Address), "1:2:3:4:5:6:7:8:9", 15}, {R(IpV6Address), "1:2:", 0}, {R(IpV6Address), "1:2", 0},
        {R(IpVFuture), "v1.x", 4}, {R(IpVFuture), "V1.x", 0}, {R(IpVFuture), "v.x", 0}, {R(IpVFuture), "v1.", 0},
        {R(IpVFuture), "vAf.a:b!]", 8},
        {R(IpLiteral), "[::1]", 5}, {R(IpLiteral), "[1.2.3.4]", 0}, {R(IpLiteral), "[]", 0},
        {R(IpLiteral), "[::1", 0}, {R(IpLiteral), "[v7.x]", 6},
        {R(Ihost), "[::1]:80", 5}, {R(Ihost), "1.2.3.4", 7}, {R(Ihost), "[::1", 0}, {R(Ihost), "h\u00E4:1", 2},
        {R(Iauthority), "u@h:80", 6}, {R(Iauthority), "h:", 2}, {R(Iauthority), "h:8x", 3},
        {R(Iauthority), "@h", 2}, {R(Iauthority), "@", 1}, {R(Iauthority), "@@h", 1}, {R(Iauthority), "a%2", 1}, {R(Iauthority), "u:p@[::1]:8/", 11},
        {R(Ihier), "//", 2}, {R(Ihier), "//h/p?q", 5}, {R(Ihier), "/a/b", 4}, {R(Ihier), "a/b", 3}, {R(Ihier), "?", 0},
        {R(Iri), "web://h/p?q#f#g", 13}, {R(Iri), "web://h/p q", 9}, {R(Iri), " web:x", 0}, {R(Iri), ":x", 2},
        {R(Iri), "?q/?#f/?", 8}, {R(Iri), "web:", 4}, {R(Iri), "g:h", 3},
        {R(WhiteSpace), " \t\u3000x", 3}, {R(WhiteSpace), "x ", 0},
    };
    for (const SkipCase &c : cases) EXPECT_EQ(skip(c.recogniser, c.text), c.expected) << c.name << " " << c.text;
}

// The recogniser counts groups of hexadecimal digits with one colon behind them. A group whose
// colon is followed by another colon does not count, which leaves the "::" of an IPv6 address
// whole for the next step.
TEST(IriSkipTest, H16ColonNotColonCounts)
{
    // In "1:2::" only "1:" counts, since the colon after 2 begins the "::", so the result is 2.
    // With three groups present, a minimum of 4 gives 0 rather than a partial match, and a maximum
    // of 2 stops after "1:2:" with 4.
    struct Case { const char *text; PB_INT min, max, expected; } cases[] = {
        {"1:2:3:", 0, 5, 6}, {"1:2:3:", 3, 3, 6}, {"1:2:3:", 4, 4, 0}, {"1:2::", 0, 5, 2},
        {"1:2:3:", 1, 2, 4}, {"1::", 0, 1, 0}, {"x:", 0, 1, 0},
    };
    for (const Case &c : cases) {
        std::vector<PB_CHAR> cps = iritest::chars(c.text);
        EXPECT_EQ(iri___SkipH16ColonNotColon(cps.data(), (PB_INT)cps.size(), c.min, c.max), c.expected) << c.text;
    }
}

TEST(IriSkipTest, NeverReadsBeyondLength)
{
    // The text continues after the given length; the recognisers must stop there.
    std::vector<PB_CHAR> cps = iritest::chars("web://h/p?q#f");
    // Five code points are "web:/", a scheme and an absolute path. Had the second slash been read,
    // the text would have gone on as an authority.
    EXPECT_EQ(iri___SkipIri(cps.data(), 5), 5);
    // "1::2" is a whole address, but its first two code points "1:" are none. The temporary vector
    // lives until the end of the full expression, so the pointer stays valid during the call.
    EXPECT_EQ(iri___SkipIpV6Address(iritest::chars("1::2").data(), 2), 0);
    std::vector<PB_CHAR> v4 = iritest::chars("1.2.3.45");
    EXPECT_EQ(iri___SkipIpV4Address(v4.data(), 7), 7);
    EXPECT_EQ(iri___SkipPctEncoded(iritest::chars("%41").data(), 2), 0);
    // A null source is allowed as long as the length is 0; with a length of 1 the same call
    // aborts, as the death test below expects.
    EXPECT_EQ(iri___SkipIri(nullptr, 0), 0);
}

TEST(IriSkipTest, AddressesAgreeWithPythonIpaddress)
{
    // Each case has three fields: the candidate text, then "1" where the peer takes it as an IPv4
    // address, then the same for IPv6.
    const auto cases = iritest::peerCases("ip", 100000, 20261212);
    int valid4 = 0, valid6 = 0, failures = 0;
    for (const auto &c : cases) {
        // ASSERT leaves the test at once, so the fields are not indexed when a case came back with
        // another shape.
        ASSERT_EQ(c.size(), 3u);
        std::vector<PB_CHAR> cps = iritest::chars(c[0]);
        const PB_INT n = (PB_INT)cps.size();
        // The recognisers match a prefix, so a whole address is one whose match is as long as the
        // text. Without n > 0 an empty text would count as valid, because 0 equals 0.
        const bool ok4 = n > 0 && iri___SkipIpV4Address(cps.data(), n) == n;
        const bool ok6 = n > 0 && iri___SkipIpV6Address(cps.data(), n) == n;
        valid4 += ok4;
        valid6 += ok6;
        if (ok4 != (c[1] == "1") || ok6 != (c[2] == "1")) {
            // Every disagreement is counted, but only the first 20 are printed, so a broken
            // recogniser does not flood the log.
            if (++failures <= 20) ADD_FAILURE() << c[0] << " v4 " << ok4 << " v6 " << ok6;
        }
    }
    EXPECT_EQ(failures, 0);
    // The candidates must exercise both answers.
    EXPECT_GT(valid4, 5000);
    EXPECT_GT(valid6, 10000);
}

// GoogleTest runs suites whose name ends in DeathTest before the others, since a death test starts
// a child process and that goes better before threads exist.
TEST(IriSkipDeathTest, ArgumentsAbort)
{
    // Static, so that the lambdas below can use it without a capture; only lambdas without
    // captures convert to the plain function pointer in Case.
    static const PB_CHAR text[] = {'a'};
    // Each H16ColonNotColon row breaks one condition and keeps the others: 0 and 0 satisfy
    // maxCount >= minCount but not maxCount > 0, and 3 and 2 are both in range but in the wrong
    // order. The report therefore has to name exactly the expression beside the call.
    struct Case { void (*run)(); const char *expression; } cases[] = {
        {[] { iri___SkipIri(nullptr, 1); }, "src || length == 0"},
        {[] { iri___SkipScheme(text, -1); }, "length >= 0"},
        {[] { iri___SkipH16ColonNotColon(text, 1, -1, 1); }, "minCount >= 0"},
        {[] { iri___SkipH16ColonNotColon(text, 1, 0, 0); }, "maxCount > 0"},
        {[] { iri___SkipH16ColonNotColon(text, 1, 3, 2); }, "maxCount >= minCount"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/iri/iri_skip", c.expression)) << c.expression;
}

}  // namespace

}  // namespace iri_skip_test
