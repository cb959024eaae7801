/* The generated RFC 3454 tables over every code point, against libidn's arrays (membership and
   mapping) and Python's stringprep module (membership), and the mappings and checks through the
   public functions. */
#include "rfc/stringprep/rfc_stringprep_bidi_private.h"
#include "rfc/stringprep/rfc_stringprep_tables.h"

#include <gtest/gtest.h>
#include <stringprep.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "rfc/stringprep/rfc_stringprep_profile_steps.h"
#include "rfc/stringprep/rfc_stringprep_map_for_case_folding_no_normalization.h"
#include "rfc_test_support.h"

namespace rfc_stringprep_tables_test {

namespace {

namespace sp = rfc::stringprep;

constexpr PB_CHAR CODE_POINTS = 0x110000;

struct Membership {
    const char *name;      // as Python's in_table_ names it
    const Stringprep_table_element *idn;
    bool (*in)(PB_CHAR);
    PB_BOOL (*check)(pbString *);  // the public check that fails on the table, or null
};

const Membership MEMBERSHIP[] = {
    {"a1", stringprep_rfc3454_A_1, sp::inA1, rfcStringprepUnassignedCheck},
    {"b1", stringprep_rfc3454_B_1, sp::inB1, nullptr},
    {"c11", stringprep_rfc3454_C_1_1, sp::inC11, rfcStringprepProhibitSpaceAscii},
    {"c12", stringprep_rfc3454_C_1_2, sp::inC12, rfcStringprepProhibitSpaceNonAscii},
    {"c21", stringprep_rfc3454_C_2_1, sp::inC21, rfcStringprepProhibitControlAscii},
    {"c22", stringprep_rfc3454_C_2_2, sp::inC22, rfcStringprepProhibitControlNonAscii},
    {"c3", stringprep_rfc3454_C_3, sp::inC3, rfcStringprepProhibitPrivateUse},
    {"c4", stringprep_rfc3454_C_4, sp::inC4, rfcStringprepProhibitNonCharacter},
    {"c5", stringprep_rfc3454_C_5, sp::inC5, rfcStringprepProhibitSurrogate},
    {"c6", stringprep_rfc3454_C_6, sp::inC6, rfcStringprepProhibitInappropriateForPlainText},
    {"c7", stringprep_rfc3454_C_7, sp::inC7, rfcStringprepProhibitInappropriateForCanonical},
    {"c8", stringprep_rfc3454_C_8, sp::inC8, rfcStringprepProhibitDisplayOrDeprecated},
    {"c9", stringprep_rfc3454_C_9, sp::inC9, rfcStringprepProhibitTagging},
    {"d1", stringprep_rfc3454_D_1, sp::inD1, nullptr},
    {"d2", stringprep_rfc3454_D_2, sp::inD2, nullptr},
};

/* The elements of a libidn array (end 0 or equal to start for one code point). */
size_t elementCount(const Stringprep_table_element *t)
{
    size_t n = 0;
    while (t[n].start || t[n].end || t[n].map[0]) n++;
    return n;
}

PB_CHAR elementEnd(const Stringprep_table_element &e) { return e.end ? e.end : e.start; }

/* A byte per code point: at -O0 a bit vector's element access cost more than the lookups checked. */
using Members = std::vector<unsigned char>;

Members idnMembers(const Stringprep_table_element *t)
{
    Members in(CODE_POINTS);
    for (size_t i = 0, n = elementCount(t); i < n; i++)
        for (PB_CHAR cp = t[i].start; cp <= elementEnd(t[i]); cp++) in[cp] = true;
    return in;
}

/* What each code point maps to: itself where the table does not list it. */
struct To {
    int n;
    PB_CHAR c[4];
    bool operator==(const To &o) const { return n == o.n && std::equal(c, c + n, o.c); }
};
using Mapping = std::vector<To>;

/* Made once per table and process: three tests read the same two mappings of every code point. */
const Mapping &idnMapping(const Stringprep_table_element *t)
{
    static std::map<const Stringprep_table_element *, Mapping> made;
    Mapping &m = made[t];
    if (!m.empty()) return m;
    m.resize(CODE_POINTS);
    for (PB_CHAR cp = 0; cp < CODE_POINTS; cp++) m[cp] = To{1, {cp}};
    for (size_t i = 0, n = elementCount(t); i < n; i++) {
        To to{0, {}};
        for (PB_CHAR c : t[i].map)
            if (c) to.c[to.n++] = c;
        for (PB_CHAR cp = t[i].start; cp <= elementEnd(t[i]); cp++) m[cp] = to;
    }
    return m;
}

size_t listed(const Mapping &m)
{
    size_t n = 0;
    for (PB_CHAR cp = 0; cp < CODE_POINTS; cp++) n += !(m[cp] == To{1, {cp}});
    return n;
}

/* The ranges of a membership over every code point, as "lo-hi lo-hi ..." in upper-case hex. */
std::string rangesOf(bool (*in)(PB_CHAR))
{
    std::ostringstream out;
    out << std::uppercase << std::hex;
    bool open = false, first = true;
    for (PB_CHAR cp = 0; cp <= CODE_POINTS; cp++) {
        const bool inside = cp < CODE_POINTS && in(cp);
        if (inside && !open) {
            out << (first ? "" : " ") << cp << "-";
            open = true;
            first = false;
        } else if (!inside && open) {
            out << cp - 1;
            open = false;
        }
    }
    return out.str();
}

pb::Ref<pbString> chars(const std::vector<PB_CHAR> &cps)
{
    return pb::adopt(pbStringCreateFromCharsCopy(cps.data(), (PB_INT)cps.size()));
}

std::vector<PB_CHAR> charsOf(pbString *s)
{
    const PB_CHAR *b = pbStringBacking(s);
    return std::vector<PB_CHAR>(b, b + pbStringLength(s));
}

TEST(RfcStringprepTables, SizesOfLibidnArrays)
{
    EXPECT_EQ(elementCount(stringprep_rfc3454_A_1), 396u);
    EXPECT_EQ(elementCount(stringprep_rfc3454_B_1), 27u);
    EXPECT_EQ(listed(idnMapping(stringprep_rfc3454_B_2)), 1371u);
    EXPECT_EQ(listed(idnMapping(stringprep_rfc3454_B_3)), 838u);
}

TEST(RfcStringprepTables, MembershipEqualsLibidnEverywhere)
{
    for (const Membership &t : MEMBERSHIP) {
        const Members expected = idnMembers(t.idn);
        size_t wrong = 0;
        for (PB_CHAR cp = 0; cp < CODE_POINTS; cp++)
            if (t.in(cp) != expected[cp] && ++wrong <= 5) ADD_FAILURE() << t.name << " at U+" << std::hex << cp;
        EXPECT_EQ(wrong, 0u) << t.name;
        for (PB_CHAR cp : {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_FALSE(t.in(cp)) << t.name;
    }
    // The counts of the small tables as RFC 3454 lists them.
    EXPECT_EQ(rangesOf(sp::inB1), "AD-AD 34F-34F 1806-1806 180B-180D 200B-200D 2060-2060 FE00-FE0F FEFF-FEFF");
    EXPECT_EQ(rangesOf(sp::inC3), "E000-F8FF F0000-FFFFD 100000-10FFFD");
}

TEST(RfcStringprepTables, MappingEqualsLibidnEverywhere)
{
    struct Table {
        const char *name;
        const Stringprep_table_element *idn;
        int (*map)(PB_CHAR, PB_CHAR *);
        size_t size;
    };
    for (const Table &t : {Table{"B.2", stringprep_rfc3454_B_2, sp::mapB2, 1371},
                           Table{"B.3", stringprep_rfc3454_B_3, sp::mapB3, 838}}) {
        const Mapping &expected = idnMapping(t.idn);
        size_t wrong = 0, mapped = 0;
        for (PB_CHAR cp = 0; cp < CODE_POINTS; cp++) {
            To got{0, {}};
            got.n = t.map(cp, got.c);
            mapped += !(got == To{1, {cp}});
            if (!(got == expected[cp]) && ++wrong <= 5) ADD_FAILURE() << t.name << " at U+" << std::hex << cp;
        }
        EXPECT_EQ(wrong, 0u) << t.name;
        EXPECT_EQ(mapped, t.size) << t.name;
    }
}

/* Python's stringprep builds its membership tables from Unicode 3.2 data of its own; they are equal
   to RFC 3454's. (Its B.2 and B.3 follow newer Unicode, so it is no oracle for the mappings.) */
TEST(RfcStringprepTables, MembershipEqualsPythonStringprep)
{
    const std::string script =
        "import re, stringprep\n"
        "for n in input().split():\n"
        "    f = getattr(stringprep, 'in_table_' + n)\n"
        "    # One byte per code point through map(), the runs found by re: a loop in Python was slower.\n"
        "    inside = bytes(map(bool, map(f, map(chr, range(0x110000)))))\n"
        "    print(n, ' '.join('%X-%X' % (m.start(), m.end() - 1) for m in re.finditer(b'\\x01+', inside)))\n";
    std::string names;
    for (const Membership &t : MEMBERSHIP) names += std::string(names.empty() ? "" : " ") + t.name;
    std::istringstream lines(rfctest::python(script, names + "\n"));
    std::string line;
    size_t seen = 0;
    for (const Membership &t : MEMBERSHIP) {
        ASSERT_TRUE(std::getline(lines, line)) << t.name;
        EXPECT_EQ(line, std::string(t.name) + " " + rangesOf(t.in)) << t.name;
        seen++;
    }
    EXPECT_EQ(seen, std::size(MEMBERSHIP));
}

/* The public mappings over one string of the code points of planes 0 to 2 (where every mapping and
   removal lies) and the ends of the other planes, against libidn's arrays. */
TEST(RfcStringprepTables, PublicMappingsOverThreePlanes)
{
    std::vector<PB_CHAR> all;
    for (PB_CHAR cp = 0; cp < 0x30000; cp++) all.push_back(cp);
    for (PB_CHAR plane = 3; plane <= 16; plane++)
        for (PB_CHAR low : {0x0000u, 0x0001u, 0xFFFDu, 0xFFFEu, 0xFFFFu}) all.push_back(plane << 16 | low);
    auto source = chars(all);

    auto expectMapped = [&](pbString *(*fn)(pbString *), const Mapping &want, const char *name) {
        std::vector<PB_CHAR> expected;
        for (PB_CHAR cp : all) expected.insert(expected.end(), want[cp].c, want[cp].c + want[cp].n);
        auto got = pb::adopt(fn(source.get()));
        EXPECT_TRUE(charsOf(got.get()) == expected) << name;
        EXPECT_EQ(pbStringLength(source.get()), (PB_INT)all.size()) << name;
    };
    Mapping b1(CODE_POINTS), c12(CODE_POINTS);
    const Members inB1 = idnMembers(stringprep_rfc3454_B_1), inC12 = idnMembers(stringprep_rfc3454_C_1_2);
    for (PB_CHAR cp = 0; cp < CODE_POINTS; cp++) {
        b1[cp] = inB1[cp] ? To{0, {}} : To{1, {cp}};
        c12[cp] = To{1, {inC12[cp] ? 0x20 : cp}};
    }
    expectMapped(rfcStringprepMapForCaseFoldingNFKC, idnMapping(stringprep_rfc3454_B_2), "B.2");
    expectMapped(rfcStringprepMapForCaseFoldingNoNormalization, idnMapping(stringprep_rfc3454_B_3), "B.3");
    expectMapped(rfcStringprepMapToNothing, b1, "B.1");
    expectMapped(rfcStringprepMapSpaceNonAsciiToSpace, c12, "C.1.2 to space");
}

/* The public checks at both ends of every range of libidn's tables and just outside them, alone
   and inside a text that passes. */
TEST(RfcStringprepTables, PublicChecksAtRangeEdges)
{
    for (const Membership &t : MEMBERSHIP) {
        if (!t.check) continue;
        const Members in = idnMembers(t.idn);
        const Stringprep_table_element *e = t.idn;
        for (size_t i = 0, n = elementCount(e); i < n; i++) {
            for (int64_t cp : {(int64_t)e[i].start - 1, (int64_t)e[i].start, (int64_t)elementEnd(e[i]),
                               (int64_t)elementEnd(e[i]) + 1}) {
                if (cp < 0 || cp >= CODE_POINTS) continue;
                const bool member = in[cp];
                EXPECT_EQ(t.check(chars({(PB_CHAR)cp}).get()), !member) << t.name << " U+" << std::hex << cp;
                EXPECT_EQ(t.check(chars({'x', (PB_CHAR)cp, 'y'}).get()), !member) << t.name;
            }
        }
        EXPECT_TRUE(t.check(chars({}).get())) << t.name;
    }
    // The combined checks fail on either table.
    EXPECT_FALSE(rfcStringprepProhibitSpace(chars({0x20}).get()));
    EXPECT_FALSE(rfcStringprepProhibitSpace(chars({0x3000}).get()));
    EXPECT_TRUE(rfcStringprepProhibitSpace(chars({'a', 0x2010}).get()));
    EXPECT_FALSE(rfcStringprepProhibitControl(chars({0x7F}).get()));
    EXPECT_FALSE(rfcStringprepProhibitControl(chars({0x1D173}).get()));
    EXPECT_TRUE(rfcStringprepProhibitControl(chars({'a', 0xA0}).get()));
    // D.1 through the internal test of one code point.
    // Counted, the first few reported: an assertion per code point was most of this test.
    const Members d1 = idnMembers(stringprep_rfc3454_D_1);
    size_t wrong = 0;
    for (PB_CHAR cp = 0; cp < CODE_POINTS; cp++)
        if ((bool)rfc___StringprepBidiIsROrAl(cp) != (bool)d1[cp] && ++wrong <= 5)
            ADD_FAILURE() << "D.1 at U+" << std::hex << cp;
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

}  // namespace rfc_stringprep_tables_test
