/* Locating, reading, validating and changing the parts of an IRI string. */
#include <gtest/gtest.h>

#include "iri/iri_gens.h"
#include "iri/iri_gens_private.h"
#include "iri_test_support.h"
#include "support/pb_test_support.h"

namespace iri_gens_test {

namespace {

using iritest::Str;
using iritest::str;
using iritest::text;

const char *const kFull = "web://user@host:80/a/b?q=1#frag";

TEST(IriGensTest, GettersOfAFullIri)
{
    Str iri = str(kFull);
    struct Case { PB_INT part; const char *expected; } cases[] = {
        {IRI_GENS_PART_IRI, kFull},
        {IRI_GENS_PART_SCHEME, "web"},
        {IRI_GENS_PART_HIER, "//user@host:80/a/b"},
        {IRI_GENS_PART_AUTHORITY, "user@host:80"},
        {IRI_GENS_PART_USERINFO, "user"},
        {IRI_GENS_PART_HOST, "host"},
        {IRI_GENS_PART_PORT, "80"},
        {IRI_GENS_PART_PATH, "/a/b"},
        {IRI_GENS_PART_QUERY, "q=1"},
        {IRI_GENS_PART_FRAGMENT, "frag"},
        {IRI_GENS_PART_OPAQUE, "//user@host:80/a/b?q=1#frag"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text(iriGensPart(iri.get(), c.part)), c.expected) << c.part;
        EXPECT_TRUE(iriGensHasPart(iri.get(), c.part)) << c.part;
    }
    // The named forms are the same functions per part.
    EXPECT_EQ(text(iriGensScheme(iri.get())), "web");
    EXPECT_EQ(text(iriGensHier(iri.get())), "//user@host:80/a/b");
    EXPECT_EQ(text(iriGensUserInfo(iri.get())), "user");
    EXPECT_EQ(text(iriGensOpaque(iri.get())), "//user@host:80/a/b?q=1#frag");
    EXPECT_TRUE(iriGensHasPort(iri.get()));
    EXPECT_TRUE(iriGensHasFragment(iri.get()));
    EXPECT_EQ(iriGensPort(iri.get()), 80);
    EXPECT_EQ(iritest::items(pb::adopt(iriGensPathVector(iri.get())).get()), (std::vector<std::string>{"", "a", "b"}));
    EXPECT_TRUE(iriGensIsPathAbsolute(iri.get()));
    EXPECT_FALSE(iriGensIsPathEndingWithSolidus(iri.get()));
}

TEST(IriGensTest, AbsentAndEmptyParts)
{
    struct Case { const char *iri; PB_INT part; const char *expected; } cases[] = {
        {"web://host", IRI_GENS_PART_PATH, "(null)"},
        {"web://host", IRI_GENS_PART_QUERY, "(null)"},
        {"web://host", IRI_GENS_PART_FRAGMENT, "(null)"},
        {"web://host", IRI_GENS_PART_USERINFO, "(null)"},
        {"web://host", IRI_GENS_PART_PORT, "(null)"},
        {"web://host:/p", IRI_GENS_PART_PORT, ""},
        {"web://host?", IRI_GENS_PART_QUERY, ""},
        {"web://host#", IRI_GENS_PART_FRAGMENT, ""},
        {"web://", IRI_GENS_PART_AUTHORITY, ""},
        {"web://", IRI_GENS_PART_HOST, "(null)"},
        {"urn:x:y", IRI_GENS_PART_AUTHORITY, "(null)"},
        {"urn:x:y", IRI_GENS_PART_HOST, "(null)"},
        {"urn:x:y", IRI_GENS_PART_USERINFO, "(null)"},
        {"urn:x:y", IRI_GENS_PART_PATH, "x:y"},
        {"urn:x:y", IRI_GENS_PART_OPAQUE, "x:y"},
        {"web:", IRI_GENS_PART_OPAQUE, "(null)"},
        {"web:", IRI_GENS_PART_HIER, "(null)"},
        {"  web://x/y", IRI_GENS_PART_IRI, "web://x/y"},
        {"web://h/p q", IRI_GENS_PART_IRI, "web://h/p"},
        {"   ", IRI_GENS_PART_IRI, "(null)"},
        {"", IRI_GENS_PART_IRI, "(null)"},
        {"a/b?c", IRI_GENS_PART_OPAQUE, "a/b?c"},
        {"//h:8/p", IRI_GENS_PART_SCHEME, "(null)"},
        {"//h:8/p", IRI_GENS_PART_HIER, "//h:8/p"},
        {"web://[::1]:8/", IRI_GENS_PART_HOST, "[::1]"},
        // An empty userinfo is still one (the parts urlsplit gives, userinfo from its netloc).
        {"http://@h/", IRI_GENS_PART_AUTHORITY, "@h"},
        {"http://@h/", IRI_GENS_PART_USERINFO, ""},
        {"http://@h/", IRI_GENS_PART_HOST, "h"},
        {"http://@h/", IRI_GENS_PART_PATH, "/"},
        {"http://@/", IRI_GENS_PART_AUTHORITY, "@"},
        {"http://@/", IRI_GENS_PART_USERINFO, ""},
        {"http://@/", IRI_GENS_PART_HOST, "(null)"},
        {"http://@/", IRI_GENS_PART_PATH, "/"},
        {"//@h", IRI_GENS_PART_SCHEME, "(null)"},
        {"//@h", IRI_GENS_PART_AUTHORITY, "@h"},
        {"//@h", IRI_GENS_PART_USERINFO, ""},
        {"//@h", IRI_GENS_PART_HOST, "h"},
        {"//@h", IRI_GENS_PART_PATH, "(null)"},
        {"http://u@h/", IRI_GENS_PART_AUTHORITY, "u@h"},
        {"http://u@h/", IRI_GENS_PART_USERINFO, "u"},
        {"http://u@h/", IRI_GENS_PART_HOST, "h"},
        {"http://u@h/", IRI_GENS_PART_PATH, "/"},
        {"http://@h:8/", IRI_GENS_PART_PORT, "8"},
    };
    for (const auto &c : cases) {
        Str iri = str(c.iri);
        EXPECT_EQ(text(iriGensPart(iri.get(), c.part)), c.expected) << c.iri << " " << c.part;
        EXPECT_EQ(iriGensHasPart(iri.get(), c.part), std::string(c.expected) != "(null)") << c.iri << " " << c.part;
    }
}

TEST(IriGensTest, LocatedOffsetsAndInsertionPlaces)
{
    struct Case { const char *iri; PB_INT part; PB_INT offset, length; } cases[] = {
        {"  web://x/y", IRI_GENS_PART_IRI, 2, 9},
        {"  web://x/y", IRI_GENS_PART_SCHEME, 2, 4},
        {"web:x", IRI_GENS_PART_AUTHORITY, 4, 0},
        {"x", IRI_GENS_PART_SCHEME, 0, 0},
        {"web:", IRI_GENS_PART_AUTHORITY, 4, 0},
        {"web:", IRI_GENS_PART_PATH, 4, 0},
        {"web://h?q", IRI_GENS_PART_PATH, 7, 0},
        {"web://h?q", IRI_GENS_PART_FRAGMENT, 9, 0},
        {"web://h/p#f", IRI_GENS_PART_QUERY, 9, 0},
        {"web://h", IRI_GENS_PART_USERINFO, 6, 0},
        {"web://h", IRI_GENS_PART_PORT, 7, 0},
        {"web:x", IRI_GENS_PART_HOST, 0, 0},
        {"web:x", IRI_GENS_PART_PORT, 0, 0},
        {" \t ", IRI_GENS_PART_PATH, 0, 0},
    };
    for (const auto &c : cases) {
        PB_INT offset = -1, length = -1;
        Str iri = str(c.iri);
        EXPECT_EQ(iri___PartLocate(iri.get(), c.part, &offset, &length), c.offset) << c.iri << " " << c.part;
        EXPECT_EQ(offset, c.offset) << c.iri << " " << c.part;
        EXPECT_EQ(length, c.length) << c.iri << " " << c.part;
    }
    EXPECT_EQ(iri___PartLocate(str("web:x").get(), IRI_GENS_PART_PATH, nullptr, nullptr), 4);
}

TEST(IriGensTest, Ports)
{
    struct Case { const char *iri; PB_INT port; } cases[] = {
        {"web://h:0", 0}, {"web://h:65536", 65536}, {"web://h", -1}, {"web://h:/", -1},
        {"web://h:99999999999999999999", -1}, {"web://h:9223372036854775807", PB_INT_MAX}, {"web:80", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(iriGensPort(str(c.iri).get()), c.port) << c.iri;
}

TEST(IriGensTest, PathVectorsAndPathTests)
{
    struct Case { const char *iri; std::vector<std::string> segments; bool absolute, solidus; } cases[] = {
        {"web://h", {}, false, false},
        {"web://h/", {"", ""}, true, true},
        {"web://h/a//b/", {"", "a", "", "b", ""}, true, true},
        {"a/b", {"a", "b"}, false, false},
        {"web:a/", {"a", ""}, false, true},
        {"/", {"", ""}, true, true},
    };
    for (const auto &c : cases) {
        Str iri = str(c.iri);
        EXPECT_EQ(iritest::items(pb::adopt(iriGensPathVector(iri.get())).get()), c.segments) << c.iri;
        EXPECT_EQ((bool)iriGensIsPathAbsolute(iri.get()), c.absolute) << c.iri;
        EXPECT_EQ((bool)iriGensIsPathEndingWithSolidus(iri.get()), c.solidus) << c.iri;
    }
}

TEST(IriGensTest, Validation)
{
    struct Case { PB_INT part; const char *value; bool ok; } cases[] = {
        {IRI_GENS_PART_HOST, "[::1]", true}, {IRI_GENS_PART_HOST, "[::1", false}, {IRI_GENS_PART_HOST, "h\u00E4", true},
        {IRI_GENS_PART_HOST, "a@b", false}, {IRI_GENS_PART_HOST, "1.2.3.4", true}, {IRI_GENS_PART_HOST, "a b", false},
        {IRI_GENS_PART_SCHEME, "web", true}, {IRI_GENS_PART_SCHEME, "web:", false}, {IRI_GENS_PART_SCHEME, "1x", false},
        {IRI_GENS_PART_PORT, "80", true}, {IRI_GENS_PART_PORT, "8a", false},
        {IRI_GENS_PART_AUTHORITY, "u@h:1", true}, {IRI_GENS_PART_AUTHORITY, "u@h:1/", false},
        {IRI_GENS_PART_USERINFO, "u:p", true}, {IRI_GENS_PART_USERINFO, "u@p", false},
        {IRI_GENS_PART_PATH, "a/b", true}, {IRI_GENS_PART_PATH, "/a?", false},
        {IRI_GENS_PART_QUERY, "a?/\uE000", true}, {IRI_GENS_PART_QUERY, "a#", false},
        {IRI_GENS_PART_FRAGMENT, "a?/", true}, {IRI_GENS_PART_FRAGMENT, "\uE000", false},
        {IRI_GENS_PART_HIER, "//h/p", true}, {IRI_GENS_PART_HIER, "//h/p?", false},
        {IRI_GENS_PART_IRI, "web://h/p?q#f", true}, {IRI_GENS_PART_IRI, "web://h/p q", false},
        {IRI_GENS_PART_OPAQUE, "x:y", true}, {IRI_GENS_PART_OPAQUE, "x://@", true}, {IRI_GENS_PART_OPAQUE, "x y", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ((bool)iriGensValidatePart(c.part, str(c.value).get()), c.ok) << c.part << " " << c.value;
        EXPECT_EQ((bool)iriGensValidatePartCstr(c.part, c.value, -1), c.ok) << c.part << " " << c.value;
        std::vector<PB_CHAR> wide = iritest::chars(c.value);
        EXPECT_EQ((bool)iriGensValidatePartWcstr(c.part, wide.data(), (PB_INT)wide.size()), c.ok) << c.value;
    }
    for (PB_INT part = IRI_GENS_PART_IRI; part <= IRI_GENS_PART_OPAQUE; part++)
        EXPECT_FALSE(iriGensValidatePart(part, str("").get())) << part;
}

TEST(IriGensTest, Setters)
{
    struct Case { const char *iri; PB_INT part; const char *value; const char *expected; } cases[] = {
        {"web://host/a?q#f", IRI_GENS_PART_SCHEME, "ftp", "ftp://host/a?q#f"},
        {"web://host/a?q#f", IRI_GENS_PART_USERINFO, "me", "web://me@host/a?q#f"},
        {"web://host/a?q#f", IRI_GENS_PART_PORT, "8080", "web://host:8080/a?q#f"},
        {"web://host/a?q#f", IRI_GENS_PART_PATH, "x/y", "web://host/x/y?q#f"},
        {"web://host/a?q#f", IRI_GENS_PART_QUERY, "", "web://host/a#f"},
        {"web://host/a?q#f", IRI_GENS_PART_QUERY, nullptr, "web://host/a#f"},
        {"web://host/a?q#f", IRI_GENS_PART_OPAQUE, "zz", "web:zz"},
        {"web://host/a?q#f", IRI_GENS_PART_FRAGMENT, "g/h", "web://host/a?q#g/h"},
        {"web://host/a?q#f", IRI_GENS_PART_HOST, "[::1]", "web://[::1]/a?q#f"},
        {"web://host/a?q#f", IRI_GENS_PART_AUTHORITY, "u@h", "web://u@h/a?q#f"},
        {"web://host/a?q#f", IRI_GENS_PART_HIER, "b", "web:b?q#f"},
        {"web://host/a?q#f", IRI_GENS_PART_IRI, "x", "x"},
        {" web://h z", IRI_GENS_PART_IRI, "g:h", " g:h z"},
        {"urn:x:y", IRI_GENS_PART_HOST, "h", "urn://h/x:y"},
        {"urn:x:y", IRI_GENS_PART_PORT, "25", "urn://:25/x:y"},
        {"web:", IRI_GENS_PART_PATH, "b", "web:b"},
        {"web:", IRI_GENS_PART_AUTHORITY, "a", "web://a"},
        {"web://h", IRI_GENS_PART_PATH, "b", "web://h/b"},
        {"web://h?q", IRI_GENS_PART_QUERY, "r", "web://h?r"},
        {"a/b", IRI_GENS_PART_SCHEME, "x", "x:a/b"},
        {"", IRI_GENS_PART_FRAGMENT, "f", "#f"},
        // A relative path behind a new authority is made absolute first, so it cannot join the host.
        {"a/b", IRI_GENS_PART_AUTHORITY, "h", "//h/a/b"},
        {"web:a/b?q", IRI_GENS_PART_AUTHORITY, "h", "web://h/a/b?q"},
        // A path must not read as an authority or a scheme where there is none.
        {"web:", IRI_GENS_PART_PATH, "//x/y", "web:/.//x/y"},
        {"web://h", IRI_GENS_PART_PATH, "//x", "web://h//x"},
        {"", IRI_GENS_PART_PATH, "a:b/c", "./a:b/c"},
        {"", IRI_GENS_PART_PATH, "a/b:c", "a/b:c"},
        {"", IRI_GENS_PART_PATH, ":a", ":a"},
        {"", IRI_GENS_PART_PATH, "1:a", "1:a"},
        {"web:", IRI_GENS_PART_PATH, "a:b", "web:a:b"},
    };
    for (const auto &c : cases) {
        Str iri = str(c.iri);
        iriGensSetPart(iri.ptr(), c.part, c.value ? str(c.value).get() : nullptr);
        EXPECT_EQ(iritest::show(iri.get()), c.expected) << c.iri << " " << c.part;
        if (!c.value) continue;
        Str viaCstr = str(c.iri);
        iriGensSetPartCstr(viaCstr.ptr(), c.part, c.value, -1);
        EXPECT_EQ(iritest::show(viaCstr.get()), c.expected);
        Str viaWcstr = str(c.iri);
        std::vector<PB_CHAR> wide = iritest::chars(c.value);
        iriGensSetPartWcstr(viaWcstr.ptr(), c.part, wide.data(), (PB_INT)wide.size());
        EXPECT_EQ(iritest::show(viaWcstr.get()), c.expected);
    }
    // The host after the fix reads back as set.
    Str rel = str("a/b");
    iriGensSetAuthority(rel.ptr(), str("h").get());
    EXPECT_EQ(text(iriGensHost(rel.get())), "h");
    EXPECT_EQ(text(iriGensPath(rel.get())), "/a/b");
}

TEST(IriGensTest, NamedSettersAndPort)
{
    Str iri = str("web://host/a");
    iriGensSetSchemeCstr(iri.ptr(), "ftp", -1);
    iriGensSetUserInfo(iri.ptr(), str("u").get());
    const PB_CHAR query[] = {'q', 0};
    iriGensSetQueryWcstr(iri.ptr(), query, -1);
    iriGensSetFragmentCstr(iri.ptr(), "f", 1);
    iriGensSetPort(iri.ptr(), 8080);
    EXPECT_EQ(iritest::show(iri.get()), "ftp://u@host:8080/a?q#f");
    iriGensSetPort(iri.ptr(), 0);
    EXPECT_EQ(iritest::show(iri.get()), "ftp://u@host:0/a?q#f");
    iriGensSetHostCstr(iri.ptr(), "h2", -1);
    iriGensSetPathCstr(iri.ptr(), "/p", -1);
    iriGensSetOpaqueCstr(iri.ptr(), "//x/y?z", -1);
    EXPECT_EQ(iritest::show(iri.get()), "ftp://x/y?z");
    iriGensSetHierCstr(iri.ptr(), "//w", -1);
    iriGensSetAuthorityCstr(iri.ptr(), "v", -1);
    EXPECT_EQ(iritest::show(iri.get()), "ftp://v?z");
    iriGensSetIriCstr(iri.ptr(), "g:h", -1);
    EXPECT_EQ(iritest::show(iri.get()), "g:h");
}

TEST(IriGensTest, DeletersAndEnsure)
{
    struct Case { const char *iri; void (*edit)(pbString **); const char *expected; } cases[] = {
        {"web://h/p?q#f", iriGensDelScheme, "//h/p?q#f"},
        {"web://h/p?q#f", iriGensDelAuthority, "web:/p?q#f"},
        {"web://h/p?q#f", iriGensDelOpaque, "web:"},
        {"web://u@h:1/p?q#f", iriGensDelUserInfo, "web://h:1/p?q#f"},
        {"web://u@h:1/p?q#f", iriGensDelPort, "web://u@h/p?q#f"},
        {"web://u@h:1/p?q#f", iriGensDelHost, "web://u@:1/p?q#f"},
        {"web://h/p?q#f", iriGensDelPath, "web://h?q#f"},
        {"web://h/p?q#f", iriGensDelQuery, "web://h/p#f"},
        {"web://h/p?q#f", iriGensDelFragment, "web://h/p?q"},
        {"web://h/p?q#f", iriGensDelHier, "web:?q#f"},
        {" web://h z", iriGensDelIri, "  z"},
        {"web://h", iriGensDelPath, "web://h"},
        {"web://h//x", iriGensDelAuthority, "web:/.//x"},
        {"x:a:b", iriGensDelScheme, "./a:b"},
        {"x:a/b:c", iriGensDelScheme, "a/b:c"},
        {"a/b", iriGensEnsureAuthority, "///a/b"},
        {"web:a", iriGensEnsureAuthority, "web:///a"},
        {"web://h", iriGensEnsureAuthority, "web://h"},
        {"web:a", iriGensEnsurePathAbsolute, "web:/a"},
        {"web:", iriGensEnsurePathAbsolute, "web:"},
        {"web://h", iriGensEnsurePathEndingWithSolidus, "web://h"},
        {"web://h/a?q", iriGensEnsurePathEndingWithSolidus, "web://h/a/?q"},
        {"web://h/a/", iriGensEnsurePathEndingWithSolidus, "web://h/a/"},
        {"  web://x/y z", iriGensDelSurrounding, "web://x/y"},
        {" \t", iriGensDelSurrounding, "(null)"},
    };
    for (const auto &c : cases) {
        Str iri = str(c.iri);
        c.edit(iri.ptr());
        EXPECT_EQ(iritest::show(iri.get()), c.expected) << c.iri;
    }
    Str iri = str("web://h/p");
    iriGensDelPart(iri.ptr(), IRI_GENS_PART_PATH);
    EXPECT_EQ(iritest::show(iri.get()), "web://h");
}

TEST(IriGensTest, SetPathVector)
{
    struct Case { const char *iri; std::vector<std::string> segments; bool absolute, trailing; const char *expected; } cases[] = {
        {"web://h", {"a", "b"}, false, false, "web://h/a/b"},
        {"web://h", {"a", "b"}, false, true, "web://h/a/b/"},
        {"web:y", {"a", "b"}, true, true, "web:/a/b/"},
        {"web:y", {"a", "b"}, false, false, "web:a/b"},
        {"web://h/x", {}, true, true, "web://h"},
        {"web://h/x", {""}, true, true, "web://h"},
        {"web://h/x", {"", ""}, false, false, "web://h/"},
        {"web://h/x?q", {"a[1]", "%41"}, false, false, "web://h/a[1]/%41?q"},
    };
    for (const auto &c : cases) {
        Str iri = str(c.iri);
        iriGensSetPathVector(iri.ptr(), iritest::segments(c.segments).get(), c.absolute, c.trailing);
        EXPECT_EQ(iritest::show(iri.get()), c.expected) << c.iri;
    }
}

TEST(IriGensTest, PartNames)
{
    EXPECT_EQ(text(iriGensPartToString(IRI_GENS_PART_HOST)), "IRI_GENS_PART_HOST");
    EXPECT_EQ(text(iriGensPartToString(IRI_GENS_PART_IRI)), "IRI_GENS_PART_IRI");
    EXPECT_EQ(text(iriGensPartToString(IRI_GENS_PART_OPAQUE)), "IRI_GENS_PART_OPAQUE");
    EXPECT_EQ(text(iriGensPartToString(IRI_GENS_PART_USERINFO)), "IRI_GENS_PART_USERINFO");
}

TEST(IriGensDeathTest, MisuseAborts)
{
    static Str iri;
    iri = str("web://h/p");
    struct Case { void (*run)(); const char *expression; } cases[] = {
        {[] { iriGensPart(nullptr, IRI_GENS_PART_HOST); }, "iri"},
        {[] { iriGensPart(iri.get(), 11); }, "IRI_GENS_PART_OK( part )"},
        {[] { iriGensHasPart(iri.get(), -1); }, "IRI_GENS_PART_OK( part )"},
        {[] { iriGensPartToString(11); }, "IRI_GENS_PART_OK( part )"},
        {[] { iriGensValidatePart(IRI_GENS_PART_HOST, nullptr); }, "value"},
        {[] { iriGensSetPart(nullptr, IRI_GENS_PART_HOST, nullptr); }, "iri"},
        {[] { pbString *none = nullptr; iriGensSetPart(&none, IRI_GENS_PART_HOST, nullptr); }, "*iri"},
        {[] { iriGensSetHost(iri.ptr(), str("a b").get()); }, "iriGensValidatePart( part, value )"},
        {[] { iriGensSetPathCstr(iri.ptr(), "a?b", -1); }, "iriGensValidatePart( part, value )"},
        {[] { iriGensSetPort(iri.ptr(), -1); }, "value >= 0"},
        {[] { iriGensSetPathVector(iri.ptr(), nullptr, false, false); }, "vec"},
        {[] { iriGensSetPathVector(iri.ptr(), iritest::segments({"a/b"}).get(), false, false); },
         "iriPathVectorSegmentsOk( vec )"},
        {[] { iriGensDelSurrounding(nullptr); }, "iri"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/iri/iri_gens", c.expression)) << c.expression;
    iri = Str();
}

}  // namespace

}  // namespace iri_gens_test
