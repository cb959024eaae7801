/* IDNA labels and names: the edge cases, the separators and controls ToASCII refuses, the STD 3
   form, equality, misuse, and libidn and the idn command as peers. */
#include <gtest/gtest.h>
#include <idna.h>

#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_idna_private.h"
#include "in/dns/in_dns_punycode.h"
#include "in_dns_test_support.h"
#include "rfc/stringprep/rfc_stringprep_tables.h"
#include "support/pb_test_support.h"

namespace in_dns_idna_test {

namespace {

using namespace indnstest;

const std::u32string invalid = U"(invalid)";

// A name's ASCII and Unicode forms, or "(invalid)" for both when the name is not valid.
struct NameCase {
    std::u32string name;
    std::u32string ascii;
    std::u32string unicode;
};

void checkNames(const std::vector<NameCase> &cases)
{
    for (const NameCase &c : cases) {
        SCOPED_TRACE(hex(c.name));
        auto name = u(c.name);
        const bool ok = inDnsIdnaDomainNameOk(name.get());
        EXPECT_EQ(ok, c.ascii != invalid);
        if (!ok) continue;
        EXPECT_EQ(hex(take(inDnsIdnaDomainNameToAscii(name.get()))), hex(c.ascii));
        EXPECT_EQ(hex(take(inDnsIdnaDomainNameToUnicode(name.get()))), hex(c.unicode));
    }
}

TEST(InDnsIdnaTest, NamesSplitAndConvert)
{
    const std::u32string label63(63, U'a'), label64(64, U'a');
    std::u32string many;
    for (int i = 0; i < 200; i++) many += U"label.";
    checkNames({
        {U"example.com.", U"example.com", U"example.com"},
        {U"example..com", invalid, invalid},
        {U".example.com", invalid, invalid},
        {U".", invalid, invalid},
        {U"", invalid, invalid},
        {U"a.b.", U"a.b", U"a.b"},
        {U"a.b..", invalid, invalid},
        {U"a\u3002b\uFF0Ec\uFF61d", U"a.b.c.d", U"a.b.c.d"},
        {label63 + U".com", label63 + U".com", label63 + U".com"},
        {label64 + U".com", invalid, invalid},
        {many, many.substr(0, many.size() - 1), many.substr(0, many.size() - 1)},
        {U"_sip._tcp.example.com", U"_sip._tcp.example.com", U"_sip._tcp.example.com"},
        {U"*.example.com", U"*.example.com", U"*.example.com"},
        {U"a b.com", U"a b.com", U"a b.com"},
        {U"xn--.com", U"xn--.com", U"xn--.com"},
        {U"xn--zz.com", U"xn--zz.com", U"xn--zz.com"},
        {U"XN--abc-.com", U"XN--abc-.com", U"XN--abc-.com"},
        {U"ExAmPlE.CoM", U"ExAmPlE.CoM", U"ExAmPlE.CoM"},
        {U"b\u00FCcher.example", U"xn--bcher-kva.example", U"b\u00FCcher.example"},
        {U"xn--bcher-kva.example", U"xn--bcher-kva.example", U"b\u00FCcher.example"},
        {U"XN--BCHER-KVA.example", U"XN--BCHER-KVA.example", U"B\u00FCCHER.example"},
        {U"B\u00DCCHER.example", U"xn--bcher-kva.example", U"B\u00DCCHER.example"},
        {U"xn--b\u00FCcher.example", invalid, invalid},
        {U"Xn--b\u00FCcher.example", invalid, invalid},
        {U"a\u0221b.com", U"xn--ab-19a.com", U"a\u0221b.com"},
        {U"\u0627\u0644\u0639\u0631\u0628\u064A\u0629", U"xn--mgbcd4a2b0d2b", U"\u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
        {U"a\u0627", invalid, invalid},
        {U"a\u00A0b", U"a b", U"a\u00A0b"},
        {U"a\uE000b", invalid, invalid},
        {std::u32string(57, U'\u00FC'), U"xn--tda" + std::u32string(56, U'a'), std::u32string(57, U'\u00FC')},
        {std::u32string(58, U'\u00FC'), invalid, invalid},
    });
}

// Nameprep turns these into a full stop, and the decoded xn--ab-yka4629b holds U+3002: a valid
// label would split in two where the name is joined again. C0 controls and DEL would cut a C
// string or a line.
TEST(InDnsIdnaTest, SeparatorsAndControlsAreRefused)
{
    for (std::u32string label : {U"a\u2024b", U"a\u2025b", U"a\u2026b", U"a\uFE52b", U"a\u2488b",
                                 U"ab\u2024", U"a.b", U"a\u3002b", U"a\uFF0Eb", U"a\uFF61b"}) {
        SCOPED_TRACE(hex(label));
        auto l = u(label);
        EXPECT_FALSE(inDnsIdnaLabelOk(l.get()));
        EXPECT_FALSE(in___DnsIdnaLabelOk(l.get(), PB_TRUE, PB_TRUE));
    }
    checkNames({{U"a\u2025b.com", invalid, invalid}, {U"a\u2024.com", invalid, invalid}});
    auto ace = u(U"xn--ab-yka4629b");
    ASSERT_TRUE(inDnsIdnaLabelOk(ace.get()));
    EXPECT_EQ(take(inDnsIdnaLabelToUnicode(ace.get())), U"xn--ab-yka4629b");
    EXPECT_EQ(hex(take(inDnsPunycodeTryDecode(u(U"ab-yka4629b").get(), -1))), hex(U"a\u3002b\u00FC"));

    std::u32string nul(U"a_b");
    nul[1] = 0;
    for (std::u32string label : {nul, std::u32string(U"a\nb"), std::u32string(U"a\rb"), std::u32string(U"a\x1F"),
                                 std::u32string(U"\x7F"), std::u32string(U"a\n\u00FC"), std::u32string(U"a\tb")}) {
        SCOPED_TRACE(hex(label));
        auto l = u(label);
        EXPECT_FALSE(inDnsIdnaLabelOk(l.get()));
        EXPECT_FALSE(in___DnsIdnaLabelOk(l.get(), PB_TRUE, PB_TRUE));
    }
    // U+1F100 maps to "0." only in Unicode data newer than the tables'.
    for (std::u32string label : {U"a b", U"_sip", U"*", U"~!$%&'()+,;=", U"-a-", U"a\U0001F100b"}) {
        SCOPED_TRACE(hex(label));
        EXPECT_TRUE(inDnsIdnaLabelOk(u(label).get()));
    }
}

// The STD 3 form holds every label's ASCII form to letters, digits and hyphens, no hyphen at
// either end: the form for names that reach a file, a command or a certificate.
TEST(InDnsIdnaTest, Std3Form)
{
    struct Case {
        std::u32string name;
        bool plain, std3;
    } cases[] = {
        {U"host.example.com", true, true},
        {U"Host-1.example.com.", true, true},
        {U"b\u00FCcher.example", true, true},
        {U"xn--bcher-kva.example", true, true},
        {U"_sip._tcp.example.com", true, false},
        {U"*.example.com", true, false},
        {U"a b.example", true, false},
        {U"a,b.example", true, false},
        {U"-host.example", true, false},
        {U"host-.example", true, false},
        {U"\u00FC-.example", true, false},
        {U"-\u00FC.example", true, false},
        {U"xn--abc-.example", true, false},
        {U"a\u00FCb\u2024c.example", false, false},
        {U"ho\nst.example", false, false},
        {U"a_b", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.name));
        auto name = u(c.name);
        EXPECT_EQ(bool(inDnsIdnaDomainNameOk(name.get())), c.plain);
        EXPECT_EQ(bool(in___DnsIdnaDomainNameOk(name.get(), PB_TRUE, PB_TRUE)), c.std3);
    }
}

TEST(InDnsIdnaTest, Equals)
{
    struct Case {
        std::u32string a, b;
        bool equal;
    } cases[] = {
        {U"Example.COM", U"example.com.", true},
        {U"b\u00FCcher.example", U"xn--bcher-kva.example", true},
        {U"B\u00DCCHER.EXAMPLE", U"XN--BCHER-KVA.example", true},
        {U"a\u3002b", U"a.b", true},
        {U"example.com", U"example.org", false},
        {U"\uFF45\uFF58\uFF41\uFF4D\uFF50\uFF4C\uFF45", U"example", false},
        {U"stra\u00DFe.de", U"strasse.de", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.a) + " / " + hex(c.b));
        EXPECT_EQ(bool(inDnsIdnaDomainNameEquals(u(c.a).get(), u(c.b).get())), c.equal);
    }
}

TEST(InDnsIdnaTest, SplitAndCompose)
{
    auto labels = pb::adopt(in___DnsIdnaLabelsTrySplit(u(U"a\u3002b.c.").get(), PB_TRUE, PB_FALSE));
    ASSERT_TRUE(labels);
    ASSERT_EQ(pbVectorLength(labels.get()), 3);
    EXPECT_EQ(take(pbStringFrom(pbVectorObjAt(labels.get(), 1))), U"b");
    EXPECT_EQ(take(in___DnsIdnaLabelsCompose(labels.get())), U"a.b.c");
    EXPECT_FALSE(pb::adopt(in___DnsIdnaLabelsTrySplit(u(U"a..b").get(), PB_TRUE, PB_FALSE)));
    // Not only strings: the text form of each element.
    auto mixed = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(mixed.ptr(), pbStringObj(u(U"x").get()));
    pbVectorAppendObj(mixed.ptr(), pbVectorObj(labels.get()));
    const std::u32string inner = take(pbObjToString(pbVectorObj(labels.get())));
    EXPECT_EQ(take(in___DnsIdnaLabelsCompose(mixed.get())), U"x." + inner);
}

TEST(InDnsIdnaDeathTest, Misuse)
{
    auto bad = u(U"a..b"), badLabel = u(U"a\u2024b"), good = u(U"a.b");
    auto empty = pb::adopt(pbVectorCreate());
    EXPECT_DEATH(inDnsIdnaLabelOk(nullptr), "Expression: idnLabel");
    EXPECT_DEATH(inDnsIdnaDomainNameOk(nullptr), "Expression: maybeIdn");
    EXPECT_DEATH(inDnsIdnaLabelToAscii(badLabel.get()), "Expression: ascii");
    EXPECT_DEATH(inDnsIdnaLabelToUnicode(badLabel.get()), "Expression: in___DnsIdnaLabelOk");
    EXPECT_DEATH(inDnsIdnaDomainNameToAscii(bad.get()), "Expression: labels");
    EXPECT_DEATH(inDnsIdnaDomainNameToUnicode(bad.get()), "Expression: labels");
    EXPECT_DEATH(inDnsIdnaDomainNameEquals(good.get(), bad.get()), "Expression: labels");
    EXPECT_DEATH(in___DnsIdnaLabelsCompose(nullptr), "Expression: idnLabels");
    EXPECT_DEATH(in___DnsIdnaLabelsCompose(empty.get()), "Expression: n > 0");
}

// ---- libidn as a peer ----

// Code points assigned in Unicode 3.2, from the scripts and tables the checks touch.
std::u32string drawLabel(std::mt19937_64 &rng)
{
    static const std::vector<std::pair<char32_t, char32_t>> pools = {
        {'a', 'z'}, {'A', 'Z'}, {'0', '9'}, {'-', '-'}, {0x21, 0x2F}, {0x3A, 0x40}, // ASCII and punctuation
        {0x00C0, 0x017F},                                                              // Latin
        {0x0391, 0x03C9},                                                              // Greek
        {0x4E00, 0x4FFF},                                                              // CJK
        {0x05D0, 0x05EA}, {0x0627, 0x064A},                                            // Hebrew, Arabic (bidi)
        {0x00AD, 0x00AD}, {0x200B, 0x200D}, {0xFEFF, 0xFEFF}, {0x180B, 0x180D},        // B.1
        {0x00DF, 0x00DF}, {0x0130, 0x0130}, {0x2126, 0x2126}, {0x03C2, 0x03C2},        // B.2
        {0xFB00, 0xFB06}, {0xFF21, 0xFF3A}, {0x2460, 0x2473}, {0x3300, 0x3357},        // compatibility
    };
    std::uniform_int_distribution<int> length(1, 12), pool(0, (int)pools.size() - 1), kind(0, 19);
    std::u32string s;
    if (kind(rng) == 0) {
        // An ACE form in random case, from a label of a few Latin and Greek letters.
        std::u32string inner;
        while ((int)inner.size() < length(rng) / 3 + 1) {
            char32_t c = (char32_t)std::uniform_int_distribution<int>(0x00E0, 0x03C9)(rng);
            if (!rfc::stringprep::inA1(c)) inner += c;
        }
        auto encoded = chars(Str::adopt(inDnsPunycodeTryEncode(u(inner).get(), -1)).get());
        s = U"xn--" + encoded;
        for (char32_t &c : s)
            if (c >= 'a' && c <= 'z' && (rng() & 1)) c -= 32;
        return s;
    }
    while ((int)s.size() < 1 || s.size() < (size_t)length(rng)) {
        const auto &[lo, hi] = pools[pool(rng)];
        char32_t c = (char32_t)std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
        if (!rfc::stringprep::inA1(c) && c != '.') s += c;
    }
    return s;
}

// Why a difference from libidn is expected, or null.
const char *expectedDifference(const std::u32string &label, const std::string &theirAscii)
{
    for (char32_t c : label)
        if (c == 0x2F868 || c == 0x2F874 || c == 0x2F91F || c == 0x2F95F || c == 0x2F9BF)
            return "Corrigendum 4";
    for (char c : theirAscii)
        if (c == '.' || (unsigned char)c < 0x20 || c == 0x7F) return "a separator or control ToASCII refuses";
    return nullptr;
}

std::string libidnToAscii(const std::u32string &label, int flags, bool *ok)
{
    char out[64] = {};
    *ok = idna_to_ascii_4i(reinterpret_cast<const uint32_t *>(label.data()), label.size(), out, flags) == IDNA_SUCCESS;
    return out;
}

std::u32string libidnToUnicode(const std::u32string &label, int flags)
{
    std::vector<uint32_t> out(label.size() + 64);
    size_t length = out.size();
    idna_to_unicode_44i(reinterpret_cast<const uint32_t *>(label.data()), label.size(), out.data(), &length, flags);
    return std::u32string(out.begin(), out.begin() + (long)length);
}

// 10^4 labels under each of the two flag settings (about a second under the sanitizers);
// ZN_IDNA_PEER_COUNT=100000 runs the full sweep.
TEST(InDnsIdnaTest, AgreesWithLibidn)
{
    const char *env = getenv("ZN_IDNA_PEER_COUNT");
    const int count = env ? atoi(env) : 10000;
    std::mt19937_64 rng(3490);
    int mismatches = 0, expected = 0, compared = 0;
    for (int i = 0; i < count && mismatches < 10; i++) {
        const std::u32string label = drawLabel(rng);
        for (bool std3 : {false, true}) {
            const int flags = IDNA_ALLOW_UNASSIGNED | (std3 ? IDNA_USE_STD3_ASCII_RULES : 0);
            bool theirsOk = false;
            const std::string theirs = libidnToAscii(label, flags, &theirsOk);
            auto l = u(label);
            auto ours = Str::adopt(in___DnsIdnaLabelTryToAscii(l.get(), PB_TRUE, std3));
            std::u32string oursText = ours ? chars(ours.get()) : invalid;
            std::u32string theirsText = theirsOk ? std::u32string(theirs.begin(), theirs.end()) : invalid;
            if (oursText != theirsText) {
                if (theirsOk && !ours && expectedDifference(label, theirs)) {
                    expected++;
                    continue;
                }
                ADD_FAILURE() << hex(label) << (std3 ? " STD3" : "") << ": ours " << hex(oursText) << ", libidn "
                              << hex(theirsText);
                mismatches++;
                continue;
            }
            compared++;
            if (!ours) continue;
            auto back = take(in___DnsIdnaLabelToUnicode(l.get(), PB_TRUE, std3));
            if (back != libidnToUnicode(label, flags)) {
                ADD_FAILURE() << "ToUnicode " << hex(label) << ": ours " << hex(back) << ", libidn "
                              << hex(libidnToUnicode(label, flags));
                mismatches++;
            }
        }
    }
    EXPECT_GT(compared, count);
}

// Code points unassigned in Unicode 3.2 after an "a", against libidn: the newer normaliser data
// must not give one (U+FE10, U+1D2C) the form of the assigned text it maps to today. Python's
// encodings.idna gives the forms of the table; for 558 others (U+023A) it folds case by today's
// data, so the sweep takes libidn as its peer. Every one in the planes Unicode assigns anything
// in; in planes 4 to 13, which none of its versions does, every 251st.
TEST(InDnsIdnaTest, UnassignedCodePointsKeepTheirForm)
{
    const struct {
        char32_t cp;
        const char *ascii;
    } python[] = {{0xFE10, "xn--a-k89h"}, {0x1D2C, "xn--a-q8l"}, {0x1F110, "xn--a-bt1s"}};
    for (const auto &c : python) {
        auto l = u(std::u32string{U'a', c.cp});
        EXPECT_EQ(pbtest::textOf(in___DnsIdnaLabelTryToAscii(l.get(), PB_TRUE, PB_FALSE)), c.ascii) << hex({c.cp});
    }
    int mismatches = 0, dense = 0, sampled = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF && mismatches < 10;) {
        const bool sparse = cp >= 0x40000 && cp < 0xE0000;
        const char32_t next = sparse ? std::min<char32_t>(cp + 251, 0xE0000) : cp + 1;
        if (!rfc::stringprep::inA1(cp)) {
            cp = next;
            continue;
        }
        (sparse ? sampled : dense)++;
        const std::u32string label = {U'a', cp};
        cp = next;
        bool theirsOk = false;
        const std::string theirs = libidnToAscii(label, IDNA_ALLOW_UNASSIGNED, &theirsOk);
        auto ours = Str::adopt(in___DnsIdnaLabelTryToAscii(u(label).get(), PB_TRUE, PB_FALSE));
        const std::u32string oursText = ours ? chars(ours.get()) : invalid;
        const std::u32string theirsText = theirsOk ? std::u32string(theirs.begin(), theirs.end()) : invalid;
        if (oursText == theirsText) continue;
        ADD_FAILURE() << hex(label) << ": ours " << hex(oursText) << ", libidn " << hex(theirsText);
        mismatches++;
    }
    EXPECT_EQ(dense, 223969) << "table A.1 below U+40000 and from U+E0000";
    EXPECT_GT(sampled, 2500);
}

// A few whole names through the idn command (package idn).
TEST(InDnsIdnaTest, AgreesWithTheIdnCommand)
{
    const std::vector<std::string> names = {"b\xC3\xBC" "cher.example", "\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
                                            "Stra\xC3\x9F" "e.DE", "xn--bcher-kva.example", "www.example.com",
                                            "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84"};
    for (bool toUnicode : {false, true}) {
        std::string input;
        for (const std::string &n : names) input += n + "\n";
        std::string program = "import subprocess, sys\n"
                              "r = subprocess.run(['idn', '--quiet', '--allow-unassigned'" +
                              std::string(toUnicode ? ", '-u'" : "") +
                              "], input=sys.argv[0] if False else " + "'''" + input + "'''" +
                              ".encode(), capture_output=True)\n"
                              "sys.stdout.write(r.stdout.decode())\n"
                              "sys.exit(r.returncode)\n";
        std::string out;
        bool ok = false;
        if (!pbtest::runPython(program, &out, &ok) || !ok)
            GTEST_SKIP() << pbtest::missingDependency("idn") << "the idn command is not available";
        size_t at = 0;
        for (const std::string &n : names) {
            size_t end = out.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            std::string theirs = out.substr(at, end - at);
            at = end + 1;
            auto name = pb::adopt(pbStringCreateFromCstr(n.data(), (PB_INT)n.size()));
            ASSERT_TRUE(inDnsIdnaDomainNameOk(name.get())) << n;
            std::string ours = pbtest::textOf(toUnicode ? inDnsIdnaDomainNameToUnicode(name.get())
                                                        : inDnsIdnaDomainNameToAscii(name.get()));
            EXPECT_EQ(ours, theirs) << n << (toUnicode ? " to Unicode" : " to ASCII");
        }
    }
}

}  // namespace

}  // namespace in_dns_idna_test
