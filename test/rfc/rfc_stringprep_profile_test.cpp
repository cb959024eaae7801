/* The seven stringprep profiles: the cases of their RFCs, and random strings against libidn's
   stringprep_4i (the Policy MIB profile composed from libidn's tables here). */
#include <gtest/gtest.h>
#include <stringprep.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pb/unicode/pb_unicode_properties.h"
#include "rfc/stringprep/rfc_stringprep_profile_iscsi.h"
#include "rfc/stringprep/rfc_stringprep_profile_nameprep.h"
#include "rfc/stringprep/rfc_stringprep_profile_nodeprep.h"
#include "rfc/stringprep/rfc_stringprep_profile_policy_mib.h"
#include "rfc/stringprep/rfc_stringprep_profile_resourceprep.h"
#include "rfc/stringprep/rfc_stringprep_profile_saslprep.h"
#include "rfc/stringprep/rfc_stringprep_profile_trace.h"
#include "rfc_test_support.h"

namespace rfc_stringprep_profile_test {

namespace {

using Chars = std::vector<PB_CHAR>;
using rfctest::str;
using rfctest::text;

pb::Ref<pbString> chars(const Chars &cps)
{
    return pb::adopt(pbStringCreateFromCharsCopy(cps.data(), (PB_INT)cps.size()));
}

Chars charsOf(pbString *s)
{
    const PB_CHAR *b = pbStringBacking(s);
    return Chars(b, b + pbStringLength(s));
}

/* A profile's result as text, or "(null)". */
std::string prep(pbString *(*profile)(pbString *), const std::string &utf8)
{
    auto out = pb::adopt(profile(str(utf8).get()));
    return out ? text(out.get()) : "(null)";
}

std::string prep(pbString *(*profile)(pbString *, PB_BOOL), const std::string &utf8, bool allowUnassigned)
{
    auto out = pb::adopt(profile(str(utf8).get(), allowUnassigned));
    return out ? text(out.get()) : "(null)";
}

pbString *nameprep(pbString *s) { return rfcStringprepProfileNameprep(s, PB_FALSE); }
pbString *nameprepQuery(pbString *s) { return rfcStringprepProfileNameprep(s, PB_TRUE); }
pbString *iscsi(pbString *s) { return rfcStringprepProfileIscsi(s, PB_FALSE); }
pbString *iscsiQuery(pbString *s) { return rfcStringprepProfileIscsi(s, PB_TRUE); }

TEST(RfcStringprepProfile, Nameprep)
{
    EXPECT_EQ(prep(nameprep, "ExAmple"), "example");
    EXPECT_EQ(prep(nameprep, "A\u00ADB"), "ab");
    EXPECT_EQ(prep(nameprep, "a\u00A0b"), "a b");  // NFKC makes the space, which Nameprep allows
    EXPECT_EQ(prep(nameprep, "a\u3000b"), "a b");
    EXPECT_EQ(prep(nameprep, "a\u200Bb"), "ab");
    EXPECT_EQ(prep(nameprep, "Stra\u00DFe"), "strasse");
    EXPECT_EQ(prep(nameprep, "\uFB01x"), "fix");
    EXPECT_EQ(prep(nameprep, ""), "");
    EXPECT_EQ(prep(nameprep, "a\u0221"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfileNameprep, "a\u0221", true), "a\u0221");
    EXPECT_EQ(prep(rfcStringprepProfileNameprep, "a\u0221", false), "(null)");
    // U+1D31 (modifier letter capital E) came with Unicode 4.0, where it maps to "E"; unassigned in
    // the tables' Unicode, it passes the normalisation as it is, refused or allowed as such.
    EXPECT_EQ(prep(rfcStringprepProfileNameprep, "\u1D31x", false), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfileNameprep, "\u1D31x", true), "\u1D31x");
    EXPECT_EQ(prep(rfcStringprepProfileIscsi, "\u1D31x", true), "\u1D31x");
    EXPECT_EQ(prep(iscsi, "\u1D31x"), "(null)");
    for (auto profile : {rfcStringprepProfileNodeprep, rfcStringprepProfileResourceprep, rfcStringprepProfileSaslprep,
                         rfcStringprepProfilePolicyMib})
        EXPECT_EQ(prep(profile, "\u1D31x"), "(null)");
    EXPECT_EQ(prep(nameprep, "a\x07"), "a\x07");  // ASCII controls are no concern of Nameprep
    EXPECT_EQ(prep(nameprep, "a\u0085"), "(null)");
    EXPECT_EQ(prep(nameprep, "\uE000"), "(null)");
    EXPECT_EQ(prep(nameprep, "a\u200E"), "(null)");
    EXPECT_EQ(prep(nameprep, "\u05D0a\u05D0"), "(null)");
    EXPECT_EQ(prep(nameprep, "\u05D0\u05D1"), "\u05D0\u05D1");
    EXPECT_EQ(prep(nameprep, "\u2FF0"), "(null)");
    EXPECT_EQ(prep(nameprep, "\U000E0041"), "(null)");
    // Surrogates are refused, alone or paired, and never dropped or joined by the normalisation.
    for (const Chars &in : {Chars{'e', 'x', 0xD800, 'a'}, Chars{0xDC00}, Chars{0xD83D, 0xDE00}}) {
        EXPECT_FALSE(pb::adopt(rfcStringprepProfileNameprep(chars(in).get(), PB_TRUE)));
        EXPECT_FALSE(pb::adopt(rfcStringprepProfileSaslprep(chars(in).get())));
        EXPECT_FALSE(pb::adopt(rfcStringprepProfileTrace(chars(in).get())));
    }
    // Mapping happens before the checks: the soft hyphen vanishes, so nothing is left to refuse.
    auto source = str("A\u00ADB");
    auto out = pb::adopt(rfcStringprepProfileNameprep(source.get(), PB_FALSE));
    EXPECT_EQ(text(source.get()), "A\u00ADB");
}

TEST(RfcStringprepProfile, NodeprepAndResourceprep)
{
    EXPECT_EQ(prep(rfcStringprepProfileNodeprep, "juliet"), "juliet");
    EXPECT_EQ(prep(rfcStringprepProfileNodeprep, "Juliet"), "juliet");
    for (const char *bad : {"ju@liet", "a\"b", "a&b", "a'b", "a/b", "a:b", "a<b", "a>b", "a b", "a\u00A0b", "a\x01"})
        EXPECT_EQ(prep(rfcStringprepProfileNodeprep, bad), "(null)") << bad;
    EXPECT_EQ(prep(rfcStringprepProfileNodeprep, "a\u0221"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfileResourceprep, "Home/Work"), "Home/Work");
    EXPECT_EQ(prep(rfcStringprepProfileResourceprep, "Home Work"), "Home Work");
    EXPECT_EQ(prep(rfcStringprepProfileResourceprep, "Home\u00A0Work"), "Home Work");  // NFKC first
    EXPECT_EQ(prep(rfcStringprepProfileResourceprep, "Home\u2000Work"), "Home Work");
    EXPECT_EQ(prep(rfcStringprepProfileResourceprep, "a\x7F"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfileResourceprep, "a\u0221"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfileResourceprep, "\u05D01"), "(null)");
}

TEST(RfcStringprepProfile, Saslprep)
{
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "I\u00ADX"), "IX");
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "user"), "user");
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "USER"), "USER");
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "user\u00A0name"), "user name");
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "\u00AA"), "a");
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "\u2168"), "IX");
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "\x07"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "\u0627\x31"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "a\u0221"), "(null)");
    // U+200B is in C.1.2 and B.1: SASLprep makes it a space first, the others remove it.
    EXPECT_EQ(prep(rfcStringprepProfileSaslprep, "a\u200Bb"), "a b");
    EXPECT_EQ(prep(nameprep, "a\u200Bb"), "ab");
    EXPECT_EQ(prep(rfcStringprepProfileResourceprep, "a\u200Bb"), "ab");
    EXPECT_EQ(prep(rfcStringprepProfilePolicyMib, "a\u200Bb"), "ab");
    EXPECT_EQ(prep(rfcStringprepProfileNodeprep, "a\u200Bb"), "ab");
    EXPECT_EQ(prep(iscsi, "a\u200Bb"), "ab");
}

TEST(RfcStringprepProfile, Iscsi)
{
    EXPECT_EQ(prep(iscsi, "iqn.2001-04.com.example:storage.disk2"), "iqn.2001-04.com.example:storage.disk2");
    EXPECT_EQ(prep(iscsi, "iqn.2001-04.com.Example:storage"), "iqn.2001-04.com.example:storage");
    for (const char *bad :
         {"iqn_x", "iqn/x", "a b", "a,b", "a;b", "a@b", "a[b", "a`b", "a{b", "a~b", "a\x7F", "a\u3002b"})
        EXPECT_EQ(prep(iscsi, bad), "(null)") << bad;
    EXPECT_EQ(prep(iscsi, "a\uFF0Eb"), "a.b");  // the full-width full stop is mapped by NFKC, then allowed
    EXPECT_EQ(prep(iscsi, "a\u0221"), "(null)");
    EXPECT_EQ(prep(iscsiQuery, "a\u0221"), "a\u0221");
}

TEST(RfcStringprepProfile, TraceAndPolicyMib)
{
    auto hello = str("Hello World");
    auto traced = pb::adopt(rfcStringprepProfileTrace(hello.get()));
    EXPECT_EQ(traced.get(), hello.get());  // the very string given
    auto canonical = str("a\u2FF0");
    EXPECT_EQ(pb::adopt(rfcStringprepProfileTrace(canonical.get())).get(), canonical.get());  // no C.7
    EXPECT_EQ(prep(rfcStringprepProfileTrace, "\u00A0\u0221A"), "\u00A0\u0221A");  // no mapping, no A.1
    EXPECT_EQ(prep(rfcStringprepProfileTrace, "a\x01"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfileTrace, "a\u00AD"), "a\u00AD");
    EXPECT_EQ(prep(rfcStringprepProfileTrace, "\u05D0a"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfileTrace, "a\uFFFD"), "(null)");

    EXPECT_EQ(prep(rfcStringprepProfilePolicyMib, "\u05D0 1"), "\u05D0 1");  // no bidirectional rule
    EXPECT_EQ(prep(rfcStringprepProfileResourceprep, "\u05D0 1"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfilePolicyMib, "Rule \u00AD1"), "Rule 1");
    EXPECT_EQ(prep(rfcStringprepProfilePolicyMib, "a\x0A"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfilePolicyMib, "a\u0221"), "(null)");
    EXPECT_EQ(prep(rfcStringprepProfilePolicyMib, "a\u2FF0"), "(null)");
}

TEST(RfcStringprepProfileDeathTest, NullSource)
{
    EXPECT_DEATH(rfcStringprepProfileIscsi(nullptr, PB_FALSE), "Expression: source");
    EXPECT_DEATH(rfcStringprepProfileNameprep(nullptr, PB_TRUE), "Expression: source");
    EXPECT_DEATH(rfcStringprepProfileNodeprep(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepProfilePolicyMib(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepProfileResourceprep(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepProfileSaslprep(nullptr), "Expression: source");
    EXPECT_DEATH(rfcStringprepProfileTrace(nullptr), "Expression: source");
}

/* ---- Against libidn ---- */

size_t elementCount(const Stringprep_table_element *t)
{
    size_t n = 0;
    while (t[n].start || t[n].end || t[n].map[0]) n++;
    return n;
}

/* The Policy MIB profile (RFC 4011), which libidn does not carry, from libidn's tables. */
const std::vector<Stringprep_profile> &policyMibProfile()
{
    static const std::vector<Stringprep_profile> profile = [] {
        auto step = [](Stringprep_profile_steps op, int flags, const Stringprep_table_element *t) {
            return Stringprep_profile{op, (Stringprep_profile_flags)flags, t, t ? elementCount(t) : 0};
        };
        std::vector<Stringprep_profile> p = {step(STRINGPREP_MAP_TABLE, 0, stringprep_rfc3454_B_1),
                                             step(STRINGPREP_NFKC, 0, nullptr)};
        for (const Stringprep_table_element *t :
             {stringprep_rfc3454_C_2_1, stringprep_rfc3454_C_2_2, stringprep_rfc3454_C_3, stringprep_rfc3454_C_4,
              stringprep_rfc3454_C_5, stringprep_rfc3454_C_6, stringprep_rfc3454_C_7, stringprep_rfc3454_C_8,
              stringprep_rfc3454_C_9})
            p.push_back(step(STRINGPREP_PROHIBIT_TABLE, 0, t));
        p.push_back(step(STRINGPREP_UNASSIGNED_TABLE, ~STRINGPREP_NO_UNASSIGNED, stringprep_rfc3454_A_1));
        p.push_back(Stringprep_profile{});
        return p;
    }();
    return profile;
}

/* libidn's result, or nullopt when it refuses the string. */
std::optional<Chars> idnPrep(const Chars &in, const Stringprep_profile *profile, int flags)
{
    // One buffer for every call: an allocation per string was a tenth of the comparisons' time.
    static Chars buf;
    buf.assign(in.size() * 20 + 64, 0);
    std::copy(in.begin(), in.end(), buf.begin());
    size_t len = in.size();
    const int rc = stringprep_4i(buf.data(), &len, buf.size(), (Stringprep_profile_flags)flags, profile);
    EXPECT_NE(rc, STRINGPREP_TOO_SMALL_BUFFER);
    if (rc != STRINGPREP_OK) return std::nullopt;
    return Chars(buf.begin(), buf.begin() + (long)len);
}

struct Profile {
    const char *name;
    pbString *(*ours)(pbString *);
    const Stringprep_profile *idn;
    int idnFlags;
    bool allowsUnassigned;
    bool normalises = true;
};

/* Code points the random strings are drawn from. */
struct Pools {
    std::vector<Chars> pools;

    Pools()
    {
        auto range = [](PB_CHAR lo, PB_CHAR hi) {
            Chars r;
            for (PB_CHAR cp = lo; cp <= hi; cp++) r.push_back(cp);
            return r;
        };
        pools.push_back(range(0x20, 0x7E));                                // ASCII
        pools.push_back(range(0x00, 0x7F));                                // with its controls
        pools.push_back(range(0xA0, 0x24F));                               // Latin
        pools.push_back(range(0x0591, 0x05F4));                            // Hebrew
        pools.push_back(range(0x0600, 0x06FF));                            // Arabic
        Chars edges, members;                                              // every table's range edges
        for (const Stringprep_table_element *t :
             {stringprep_rfc3454_A_1, stringprep_rfc3454_B_1, stringprep_rfc3454_B_2, stringprep_rfc3454_B_3,
              stringprep_rfc3454_C_1_1, stringprep_rfc3454_C_1_2, stringprep_rfc3454_C_2_1, stringprep_rfc3454_C_2_2,
              stringprep_rfc3454_C_3, stringprep_rfc3454_C_4, stringprep_rfc3454_C_5, stringprep_rfc3454_C_6,
              stringprep_rfc3454_C_7, stringprep_rfc3454_C_8, stringprep_rfc3454_C_9, stringprep_rfc3454_D_1,
              stringprep_rfc3454_D_2}) {
            for (size_t i = 0, n = elementCount(t); i < n; i++) {
                const PB_CHAR end = t[i].end ? t[i].end : t[i].start;
                for (int64_t cp : {(int64_t)t[i].start - 1, (int64_t)t[i].start, (int64_t)end, (int64_t)end + 1})
                    if (cp >= 0 && cp <= 0x10FFFF) edges.push_back((PB_CHAR)cp);
            }
        }
        pools.push_back(edges);
        for (const Stringprep_table_element *t :
             {stringprep_rfc3454_B_1, stringprep_rfc3454_C_1_2, stringprep_rfc3454_C_2_2, stringprep_rfc3454_C_6,
              stringprep_rfc3454_C_7, stringprep_rfc3454_C_8, stringprep_rfc3454_C_9, stringprep_rfc3454_C_4})
            for (size_t i = 0, n = elementCount(t); i < n; i++)
                for (PB_CHAR cp = t[i].start; cp <= (t[i].end ? t[i].end : t[i].start); cp++) members.push_back(cp);
        pools.push_back(members);                                           // B.1 and C members
        Chars compat = range(0xFB00, 0xFB4F);                               // compatibility characters
        for (Chars r : {range(0x2150, 0x218F), range(0x2460, 0x24FF), range(0x3200, 0x33FF), range(0xFF00, 0xFFEF),
                        range(0x1D400, 0x1D7FF), range(0x2F800, 0x2FA1D), range(0xFDF0, 0xFDFD), range(0x1100, 0x11FF),
                        range(0xAC00, 0xAC40), range(0x0300, 0x036F), range(0x1F00, 0x1FFF)})
            compat.insert(compat.end(), r.begin(), r.end());
        pools.push_back(compat);
    }

    Chars random(std::mt19937_64 &rng) const
    {
        // Mostly one or two pools per string, so that scripts stay together often enough to pass.
        const size_t a = rng() % pools.size(), b = rng() % pools.size();
        const size_t length = rng() % 9;
        Chars s;
        for (size_t i = 0; i < length; i++) {
            const Chars &pool = pools[rng() % 4 ? a : b];
            s.push_back(pool[rng() % pool.size()]);
        }
        return s;
    }
};

using Result = std::optional<Chars>;

Result ourPrep(const Profile &p, const Chars &in)
{
    auto out = pb::adopt(p.ours(chars(in).get()));
    return out ? Result(charsOf(out.get())) : std::nullopt;
}

/* Whether text has a jamo that would compose with a later one (a leading consonant with a vowel,
   a syllable without a trailing consonant with one) but for marks between them, which libidn's
   composition of Hangul does not stop at. */
bool jamoAcrossMarks(const Chars &text)
{
    for (size_t i = 0; i + 2 < text.size(); i++) {
        const PB_CHAR c = text[i];
        const bool leading = c >= 0x1100 && c <= 0x1112;
        const bool open = c >= 0xAC00 && c <= 0xD7A3 && (c - 0xAC00) % 28 == 0;
        if (!leading && !open) continue;
        size_t j = i + 1;
        while (j < text.size() && pbUnicodeIsMark(text[j])) j++;
        if (j == i + 1 || j == text.size()) continue;
        if (leading ? text[j] >= 0x1161 && text[j] <= 0x1175 : text[j] >= 0x11A8 && text[j] <= 0x11C2) return true;
    }
    return false;
}

/* The reason a difference from libidn is expected, or null. libidn normalises with Unicode 3.2,
   this module with the normaliser's Unicode 16; and libidn's normalisation step reads the string
   as a NUL-terminated one. */
const char *expectedDifference(const Profile &p, const Chars &in, const Result &theirs)
{
    for (PB_CHAR cp : in)
        if (cp == 0x2F868 || cp == 0x2F874 || cp == 0x2F91F || cp == 0x2F95F || cp == 0x2F9BF)
            return "a code point whose decomposition Corrigendum 4 corrected (Unicode 3.2 and 16 differ)";
    if (p.normalises) {
        auto nul = std::find(in.begin(), in.end(), 0u);
        if (nul != in.end() && ourPrep(p, Chars(in.begin(), nul)) == theirs)
            return "U+0000: libidn's normalisation ends the string there";
        const Result ours = ourPrep(p, in);
        if (ours && jamoAcrossMarks(*ours)) return "libidn composes Hangul jamo across marks between them";
    }
    return nullptr;
}

void compareWithLibidn(const Profile &p, uint64_t seed)
{
    static const Pools pools;
    std::mt19937_64 rng(seed);
    std::map<std::string, size_t> explained;
    size_t accepted = 0, unexplained = 0;
    constexpr size_t STRINGS = 100000;
    for (size_t i = 0; i < STRINGS; i++) {
        const Chars in = pools.random(rng);
        const Result ours = ourPrep(p, in);
        const Result theirs = idnPrep(in, p.idn, p.idnFlags);
        accepted += ours.has_value();
        if (ours == theirs) continue;
        if (const char *why = expectedDifference(p, in, theirs)) {
            explained[why]++;
            continue;
        }
        if (++unexplained > 20) continue;
        std::string hexIn;
        char buf[16];
        for (PB_CHAR cp : in) hexIn += (std::snprintf(buf, sizeof buf, " U+%04X", cp), buf);
        ADD_FAILURE() << p.name << ": differs from libidn on" << hexIn << " (ours " << (ours ? "accepts" : "refuses")
                      << ", libidn " << (theirs ? "accepts" : "refuses") << ")";
    }
    EXPECT_EQ(unexplained, 0u) << p.name;
    // A fair share of the strings must pass, or the comparison says little.
    EXPECT_GT(accepted, STRINGS / 10) << p.name;
    for (const auto &[why, count] : explained) std::printf("%s: %zu differences: %s\n", p.name, count, why.c_str());
}

TEST(RfcStringprepLibidnNameprep, RandomStrings)
{
    compareWithLibidn({"Nameprep", nameprep, stringprep_nameprep, STRINGPREP_NO_UNASSIGNED, false}, 1);
    compareWithLibidn({"Nameprep (unassigned allowed)", nameprepQuery, stringprep_nameprep, 0, true}, 2);
}

TEST(RfcStringprepLibidnIscsi, RandomStrings)
{
    compareWithLibidn({"iSCSI", iscsi, stringprep_iscsi, STRINGPREP_NO_UNASSIGNED, false}, 3);
    compareWithLibidn({"iSCSI (unassigned allowed)", iscsiQuery, stringprep_iscsi, 0, true}, 4);
}

TEST(RfcStringprepLibidnXmpp, RandomStrings)
{
    compareWithLibidn({"Nodeprep", rfcStringprepProfileNodeprep, stringprep_xmpp_nodeprep, STRINGPREP_NO_UNASSIGNED,
                       false}, 5);
    compareWithLibidn({"Resourceprep", rfcStringprepProfileResourceprep, stringprep_xmpp_resourceprep,
                       STRINGPREP_NO_UNASSIGNED, false}, 6);
}

TEST(RfcStringprepLibidnSasl, RandomStrings)
{
    compareWithLibidn({"SASLprep", rfcStringprepProfileSaslprep, stringprep_saslprep, STRINGPREP_NO_UNASSIGNED,
                       false}, 7);
    compareWithLibidn({"trace", rfcStringprepProfileTrace, stringprep_trace, 0, true, false}, 8);
    compareWithLibidn({"Policy MIB", rfcStringprepProfilePolicyMib, policyMibProfile().data(),
                       STRINGPREP_NO_UNASSIGNED, false}, 9);
}

}  // namespace

}  // namespace rfc_stringprep_profile_test
