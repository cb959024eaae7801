/* UUIDs: the text form under every flag word (against a Python model), the parser's accepted
   and refused texts, binary forms, variant and version fields and ordering; random and name-based
   creation against Python's uuid module and libuuid, and random creation in a child whose
   libcrypto cannot draw. */
#include <uuid/uuid.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cry/uuid/cry_uuid.h"
#include "cry/uuid/cry_uuid_namespace.h"
#include "cry/support/cry_test_support.h"
#include "pb/sys/pb_mem.h"
#include "support/pb_test_support.h"

namespace cry_uuid_test {

namespace {

using Uuid = pb::Ref<cryUuid>;

constexpr char kDns[] = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

std::string hexOf(cryUuid *uuid) { return uuid ? crytest::hexOf(cryUuidToBinary(uuid)) : "null"; }

Uuid parse(const std::string &text)
{
    return pb::adopt(cryUuidTryCreateFromStringCstr(text.data(), (PB_INT)text.size()));
}

Uuid fromHex(const std::string &hex) { return pb::adopt(cryUuidTryCreateFromBinary(crytest::fromHex(hex).get())); }

std::string text(cryUuid *uuid, cryUuidStringFlags flags)
{
    return pbtest::textOf(cryUuidToStringWithFlags(uuid, flags));
}

TEST(CryUuidTest, FlagWordsMatchModel)
{
    auto dns = pb::adopt(cryUuidNamespaceDns());
    pbtest::forEachPeerLine("test/cry/cry_uuid_peer.py", {"flags"}, 32, [&](const auto &f) {
        const PB_INT flags = std::stoll(f.at(0));
        EXPECT_EQ(text(dns.get(), flags), f.at(1)) << flags;
        // Bits beyond the five named ones change nothing.
        EXPECT_EQ(text(dns.get(), flags | 0x7FFFFFE0), f.at(1)) << flags;
        EXPECT_EQ(cryUuidStringFlagsNormalize(flags | ~(PB_INT)31), flags);
        auto names = pb::adopt(cryUuidStringFlagsToString(flags));
        EXPECT_EQ(cryUuidStringFlagsFromString(names.get()), flags);
    });
    EXPECT_EQ(text(dns.get(), 0), kDns);
    EXPECT_EQ(text(dns.get(), CRY_UUID_STRING_FLAG_UPPERCASE | CRY_UUID_STRING_FLAG_LOW_LINE),
              "6BA7B810_9DAD_11D1_80B4_00C04FD430C8");
    EXPECT_EQ(pbtest::textOf(cryUuidToString(dns.get())), kDns);
}

TEST(CryUuidTest, ParsesTexts)
{
    const std::string dnsHex = "6ba7b8109dad11d180b400c04fd430c8";
    const std::string upper = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    const std::string body = kDns;
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {body, true},
        {upper, true},
        {"6ba7b810_9dad_11d1_80b4_00c04fd430c8", true},
        {"6ba7b810_9dad-11d1_80b4-00c04fd430c8", true},
        {"6Ba7B810-9dAd-11D1-80b4-00C04fD430c8", true},
        {"{" + body + "}", true},
        {"'" + body + "'", true},
        {"\"" + body + "\"", true},
        {"\"'{" + body + "}'\"", true},
        {"{{'\"{" + body + "}\"'}}", true},
        {" \t\r\n" + body + "\n ", true},
        {"\u3000{" + body + "}\u2028", true},
        {"{ " + body + " }", false},  // white space inside a layer
        {"{" + body + "'", false},
        {"{" + body, false},
        {body + "}", false},
        {"}" + body + "{", false},
        {"(" + body + ")", false},
        {"[" + body + "]", false},
        {body.substr(0, 35), false},
        {body + "0", false},
        {"6ba7b8109-dad-11d1-80b4-00c04fd430c8", false},
        {"6ba7b810-9dad-11d1-80b400c04fd430c8-", false},
        {"6ba7b810.9dad.11d1.80b4.00c04fd430c8", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd43"
         "\xc3\xa9"
         "8",
         false},
        {dnsHex, false},
        {"", false},
        {" ", false},
        {"{}", false},
        {"''", false},
        {"{", false},
        {"\"", false},
        // A pair is two ASCII hexadecimal digits: no sign, no space, no digits of other scripts.
        {"+f" + body.substr(2), false},
        {"-1" + body.substr(2), false},
        {"6ba7b810-9dad-11d1-80b4- fc04fd430c8", false},
        {"{ f" + body.substr(2) + "}", false},
        {"6ba7b810-9dad-11d1-80b4-f c04fd430c8", false},
        {"6ba7b810-9dad-11d1-80b4-0\tc04fd430c8", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430\xef\xbc\x91\xef\xbc\x92", false},  // full-width 1, 2
        {"\xef\xbc\x96\xef\xbc\x92"
         "a7b810-9dad-11d1-80b4-00c04fd430c8",
         false},
        {"0x" + body.substr(2), false},
    };
    for (const Case &c : cases) EXPECT_EQ(hexOf(parse(c.text).get()), c.accepted ? dnsHex : "null") << c.text;

    auto wide = pb::adopt(pbStringCreateFromCstr(kDns, -1));
    PB_INT length = 0;
    PB_CHAR *chars = pbStringConvertToWcstr(wide.get(), PB_TRUE, &length);
    EXPECT_EQ(hexOf(pb::adopt(cryUuidTryCreateFromStringWcstr(chars, -1)).get()), dnsHex);
    EXPECT_EQ(hexOf(pb::adopt(cryUuidTryCreateFromStringWcstr(chars, 35)).get()), "null");
    pbMemFree(chars);
    EXPECT_EQ(hexOf(pb::adopt(cryUuidTryCreateFromStringCstr(kDns, -1)).get()), dnsHex);
    EXPECT_EQ(hexOf(pb::adopt(cryUuidTryCreateFromStringCstr(nullptr, 0)).get()), "null");
    EXPECT_EQ(hexOf(pb::adopt(cryUuidTryCreateFromString(crytest::str(upper).get())).get()), dnsHex);
}

/* Each layer is peeled without copying the rest: a megabyte of layers is read in one pass. */
TEST(CryUuidTest, ParsesDeepEnclosures)
{
    const size_t depth = 1 << 19;
    std::string deep = std::string(depth, '{') + kDns + std::string(depth, '}');
    EXPECT_EQ(hexOf(parse(deep).get()), "6ba7b8109dad11d180b400c04fd430c8");
    deep[depth] = '\'';
    EXPECT_EQ(hexOf(parse(deep).get()), "null");
}

TEST(CryUuidTest, BinaryForms)
{
    const std::string hex = "00112233445566778899aabbccddeeff";
    struct Case {
        std::string hex;
        bool accepted;
    } cases[] = {{hex, true}, {"", false}, {hex.substr(2), false}, {hex + "00", false}};
    for (const Case &c : cases) EXPECT_EQ(hexOf(fromHex(c.hex).get()), c.accepted ? c.hex : "null") << c.hex;
    EXPECT_FALSE(pb::adopt(cryUuidTryCreateFromBinaryBytes(nullptr, 0)));
    auto uuid = fromHex(hex);
    auto copy = pb::adopt(cryUuidCreateFrom(uuid.get()));
    EXPECT_NE(copy.get(), uuid.get());
    EXPECT_TRUE(cryUuidEquals(copy.get(), uuid.get()));
    auto nil = pb::adopt(cryUuidCreateNil());
    EXPECT_EQ(text(nil.get(), 0), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(cryUuidVariant(nil.get()), CRY_UUID_VARIANT_RESERVED_FOR_NCS);
    EXPECT_EQ(cryUuidVersion(nil.get()), -1);
}

TEST(CryUuidTest, VariantAndVersionFields)
{
    struct Case {
        int byte6, byte8;
        PB_INT version, variant;
    } cases[] = {
        {0x00, 0x00, -1, CRY_UUID_VARIANT_RESERVED_FOR_NCS},
        {0x1F, 0x7F, CRY_UUID_VERSION_TIME_BASED, CRY_UUID_VARIANT_RESERVED_FOR_NCS},
        {0x20, 0x80, CRY_UUID_VERSION_RESERVED_FOR_DCE, CRY_UUID_VARIANT_STANDARD},
        {0x3A, 0xBF, CRY_UUID_VERSION_NAME_BASED_MD5, CRY_UUID_VARIANT_STANDARD},
        {0x40, 0xC0, CRY_UUID_VERSION_RANDOM_NUMBER_BASED, CRY_UUID_VARIANT_RESERVED_FOR_MICROSOFT},
        {0x5F, 0xDF, CRY_UUID_VERSION_NAME_BASED_SHA1, CRY_UUID_VARIANT_RESERVED_FOR_MICROSOFT},
        {0x60, 0xE0, -1, CRY_UUID_VARIANT_RESERVED_FOR_FUTURE},
        {0x80, 0xFF, -1, CRY_UUID_VARIANT_RESERVED_FOR_FUTURE},
        {0xF0, 0x3F, -1, CRY_UUID_VARIANT_RESERVED_FOR_NCS},
    };
    for (const Case &c : cases) {
        unsigned char bytes[16] = {};
        bytes[6] = (unsigned char)c.byte6;
        bytes[8] = (unsigned char)c.byte8;
        auto uuid = pb::adopt(cryUuidTryCreateFromBinaryBytes(bytes, 16));
        EXPECT_EQ(cryUuidVersion(uuid.get()), c.version) << c.byte6;
        EXPECT_EQ(cryUuidVariant(uuid.get()), c.variant) << c.byte8;
    }
}

TEST(CryUuidTest, FlagNamesConvertBothWays)
{
    EXPECT_EQ(cryUuidStringFlagsFromString(
                  crytest::str("CRY_UUID_STRING_FLAG_LOW_LINE|CRY_UUID_STRING_FLAG_APOSTROPHE").get()),
              CRY_UUID_STRING_FLAG_LOW_LINE | CRY_UUID_STRING_FLAG_APOSTROPHE);
    EXPECT_EQ(pbtest::textOf(cryUuidStringFlagsToString(CRY_UUID_STRING_FLAG_UPPERCASE | 64)),
              "CRY_UUID_STRING_FLAG_UPPERCASE");
}

TEST(CryUuidTest, ComparesUnsignedBytes)
{
    struct Case {
        std::string a, b;
        int order;
    } cases[] = {
        {"7f000000000000000000000000000000", "80000000000000000000000000000000", -1},
        {"00000000000000000000000000000080", "0000000000000000000000000000007f", 1},
        {"ff00000000000000000000000000000f", "ff00000000000000000000000000000f", 0},
        {"00ff0000000000000000000000000000", "01000000000000000000000000000000", -1},
    };
    for (const Case &c : cases) {
        auto a = fromHex(c.a), b = fromHex(c.b);
        const PB_INT r = cryUuidCompare(a.get(), b.get());
        EXPECT_EQ((r > 0) - (r < 0), c.order) << c.a << " " << c.b;
        EXPECT_EQ(cryUuidEquals(a.get(), b.get()), c.order == 0);
    }
}

/* Python's and libuuid's texts of the same bytes, both cases, and parsed back. */
TEST(CryUuidTest, TextsMatchPythonAndLibuuid)
{
    pbtest::forEachPeerLine("test/cry/cry_uuid_peer.py", {"text", "10000", "7"}, 10000, [](const auto &f) {
        auto uuid = fromHex(f.at(0));
        ASSERT_TRUE(uuid);
        EXPECT_EQ(text(uuid.get(), 0), f.at(1));
        EXPECT_EQ(text(uuid.get(), CRY_UUID_STRING_FLAG_UPPERCASE), f.at(2));
        EXPECT_EQ(hexOf(parse(f.at(1)).get()), f.at(0));
        EXPECT_EQ(hexOf(parse(f.at(2)).get()), f.at(0));

        auto binary = pb::adopt(cryUuidToBinary(uuid.get()));
        char unparsed[37];
        uuid_unparse_lower(pbBufferBacking(binary.get()), unparsed);
        EXPECT_EQ(text(uuid.get(), 0), unparsed);
        uuid_unparse_upper(pbBufferBacking(binary.get()), unparsed);
        EXPECT_EQ(text(uuid.get(), CRY_UUID_STRING_FLAG_UPPERCASE), unparsed);
        uuid_t parsed;
        ASSERT_EQ(uuid_parse(text(uuid.get(), CRY_UUID_STRING_FLAG_UPPERCASE).c_str(), parsed), 0);
        EXPECT_EQ(memcmp(parsed, pbBufferBacking(binary.get()), 16), 0);
    });
}

TEST(CryUuidTest, NameBasedMatchesPython)
{
    struct Namespace {
        const char *label;
        cryUuid *(*create)(void);
        const char *text;
    } namespaces[] = {{"dns", cryUuidNamespaceDns, "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
                      {"url", cryUuidNamespaceUrl, "6ba7b811-9dad-11d1-80b4-00c04fd430c8"},
                      {"oid", cryUuidNamespaceOid, "6ba7b812-9dad-11d1-80b4-00c04fd430c8"},
                      {"x500", cryUuidNamespaceX500, "6ba7b814-9dad-11d1-80b4-00c04fd430c8"}};
    for (const Namespace &n : namespaces) EXPECT_EQ(text(pb::adopt(n.create()).get(), 0), n.text);

    auto dns = pb::adopt(cryUuidNamespaceDns());
    auto python = pb::adopt(cryUuidTryCreateNameBasedStringName(dns.get(), crytest::str("python.org").get()));
    EXPECT_EQ(text(python.get(), 0), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    EXPECT_EQ(cryUuidVersion(python.get()), CRY_UUID_VERSION_NAME_BASED_SHA1);
    EXPECT_EQ(cryUuidVariant(python.get()), CRY_UUID_VARIANT_STANDARD);

    pbtest::forEachPeerLine("test/cry/cry_uuid_peer.py", {"name", "1000", "11"}, 4000, [&](const auto &f) {
        const Namespace *ns = nullptr;
        for (const Namespace &n : namespaces)
            if (f.at(0) == n.label) ns = &n;
        ASSERT_TRUE(ns) << f.at(0);
        auto space = pb::adopt(ns->create());
        auto utf8 = crytest::fromHex(f.at(1));
        auto name =
            pb::adopt(pbStringCreateFromUtf8((const char *)pbBufferBacking(utf8.get()), pbBufferLength(utf8.get())));
        auto fromString = pb::adopt(cryUuidTryCreateNameBasedStringName(space.get(), name.get()));
        auto fromBytes = pb::adopt(cryUuidTryCreateNameBased(space.get(), utf8.get()));
        EXPECT_EQ(text(fromString.get(), 0), f.at(2)) << f.at(1);
        EXPECT_EQ(text(fromBytes.get(), 0), f.at(2)) << f.at(1);
    });
}

void checkRandom(int count)
{
    std::set<std::string> seen;
    for (int i = 0; i < count; i++) {
        auto uuid = pb::adopt(cryUuidCreate());
        ASSERT_EQ(cryUuidVersion(uuid.get()), CRY_UUID_VERSION_RANDOM_NUMBER_BASED);
        ASSERT_EQ(cryUuidVariant(uuid.get()), CRY_UUID_VARIANT_STANDARD);
        seen.insert(hexOf(uuid.get()));
    }
    EXPECT_EQ(seen.size(), (size_t)count);
}

TEST(CryUuidTest, RandomAreVersion4AndDistinct) { checkRandom(100000); }

/* Runs in the child only: a FIPS configuration whose provider is missing. */
TEST(CryUuidFipsChild, DISABLED_RandomComeFromKernelSource)
{
    EXPECT_TRUE(crytest::drawsFromKernelSource([] { checkRandom(100); }));
    // SHA-1 is not to be had there: name-based creation fails instead of falling back.
    auto dns = pb::adopt(cryUuidNamespaceDns());
    EXPECT_FALSE(pb::adopt(cryUuidTryCreateNameBasedStringName(dns.get(), crytest::str("python.org").get())));
    std::printf("uuid fips child checked\n");
}

TEST(CryUuidTest, FipsChildDrawsFromKernel)
{
    crytest::runInFipsChild("CryUuidFipsChild.DISABLED_RandomComeFromKernelSource", "uuid fips child checked");
}

TEST(CryUuidDeathTest, Preconditions)
{
    auto dns = pb::adopt(cryUuidNamespaceDns());
    EXPECT_DEATH((void)cryUuidVariantToString(4), "CRY_UUID_VARIANT_OK\\( variant \\)");
    EXPECT_DEATH((void)cryUuidVersionToString(-1), "CRY_UUID_VERSION_OK\\( version \\)");
    EXPECT_DEATH((void)cryUuidTryCreateFromBinaryBytes(nullptr, 16), "bytes \\|\\| length == 0");
    EXPECT_DEATH((void)cryUuidTryCreateFromBinaryBytes("", -1), "length >= 0");
    EXPECT_DEATH((void)cryUuidTryCreateNameBased(dns.get(), nullptr), "name");
    EXPECT_DEATH((void)cryUuidToStringWithFlags(nullptr, 0), "uuid");
}

}  // namespace

}  // namespace cry_uuid_test
