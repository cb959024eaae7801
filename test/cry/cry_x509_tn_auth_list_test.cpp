/* TN authorization lists: the extension decoder on hand-written DER (what RFC 8226's constraints
   refuse is kept; counts beyond 64 bits, negative counts and trailing bytes are not), on lists
   pyasn1 encodes in certificates and on their mutants against pyasn1 without constraints; the
   store forms, ordering, copy on write and the preconditions. */
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/x509/cry_x509_tn_auth_list.h"
#include "cry/x509/cry_x509_tn_auth_list_private.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_x509_tn_auth_list_test {

namespace {

using List = pb::Ref<cryX509TNAuthList>;
using Entry = pb::Ref<cryX509TNAuthListEntry>;

// Encodes one DER element as tag, length and content. Below 128 bytes the length is a single byte;
// from there on the first byte is 0x80 plus the number of length bytes that follow. For 200 bytes
// of content the loop yields C8, so the header after the tag is 81 C8.
std::string tlv(int tag, const std::string &content)
{
    std::string out(1, (char)tag);
    const size_t n = content.size();
    if (n < 0x80) {
        out += (char)n;
    } else {
        std::string length;
        // The low byte is taken first and each later one goes in front of it, which gives the
        // big-endian order DER asks for: 300 becomes 2C, then 01 2C.
        for (size_t rest = n; rest; rest >>= 8) length.insert(length.begin(), (char)(rest & 0xFF));
        out += (char)(0x80 | length.size());
        out += length;
    }
    return out + content;
}

std::string ia5(const std::string &text) { return tlv(0x16, text); }
// Takes the content bytes and not a number, so that a test can write negative counts and counts
// too large for PB_INT. A positive value whose top bit is set needs its own leading zero byte.
std::string integer(const std::string &bytes) { return tlv(0x02, bytes); }
// The tag is explicit: the context tag wraps a complete IA5String. For "709J" the result is A0 06
// 16 04 37 30 39 4A.
std::string spc(const std::string &code) { return tlv(0xA0, ia5(code)); }
std::string one(const std::string &tn) { return tlv(0xA2, ia5(tn)); }
// Here the explicit tag wraps a SEQUENCE of the first number and the count, so the 0x30 header
// stays inside the 0xA1 element.
std::string range(const std::string &tn, const std::string &count)
{
    return tlv(0xA1, tlv(0x30, ia5(tn) + integer(count)));
}
std::string seq(const std::string &entries) { return tlv(0x30, entries); }

struct X509Free {
    void operator()(X509 *x509) const { X509_free(x509); }
};
using Cert = std::unique_ptr<X509, X509Free>;

/* A certificate body with the extension values given, unsigned: the decoder reads the structure. */
Cert certificateWith(const std::vector<std::string> &values)
{
    Cert x509(X509_new());
    ASN1_OBJECT *oid = OBJ_txt2obj("1.3.6.1.5.5.7.1.26", 1);
    // No values give a certificate without the extension, and two give one that carries it twice.
    for (const std::string &value : values) {
        ASN1_OCTET_STRING *octets = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(octets, (const unsigned char *)value.data(), (int)value.size());
        X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, octets);
        // Position -1 appends, so the extensions keep the order of the values, which the "first of
        // two" cases depend on. X509_add_ext stores a copy, so ext is freed here.
        X509_add_ext(x509.get(), ext, -1);
        X509_EXTENSION_free(ext);
        ASN1_OCTET_STRING_free(octets);
    }
    ASN1_OBJECT_free(oid);
    return x509;
}

// The reference is null when the decoder refuses the value. The certificate is freed on return, so
// the list must not depend on it.
List decode(const std::vector<std::string> &values)
{
    Cert x509 = certificateWith(values);
    return pb::adopt(cry___X509TNAuthListCreateFromOpensslX509(x509.get()));
}

pb::Ref<pbString> utf8(const std::string &bytes)
{
    return pb::adopt(pbStringCreateFromUtf8(bytes.data(), (PB_INT)bytes.size()));
}

// The notation writes text as hex, so a code or number may hold any bytes, even the '|' and ':'
// that separate its parts.
pb::Ref<pbString> utf8Hex(const std::string &hex) { return utf8(crytest::raw(crytest::fromHex(hex).get())); }

/* The list the peer's notation names (see cry_x509_tn_peer.py); "-" is null. */
List listOf(const std::string &text)
{
    if (text == "-") return {};
    auto list = pb::adopt(cryX509TNAuthListCreate());
    size_t from = 0;
    // An empty text skips the loop and gives an empty list, which is not the same as null. After
    // the last item bar is text.size(), so from moves one past it and the loop ends. With
    // "S:31|R:32:5", 11 characters long, from is 0, then 5, then 12.
    while (!text.empty() && from <= text.size()) {
        size_t bar = text.find('|', from);
        if (bar == std::string::npos) bar = text.size();
        const std::string item = text.substr(from, bar - from);
        // The search starts after the letter and its colon, so it finds only the colon before a
        // count. In "R:31323334:100" it is at index 10, and the hex is the 8 characters from index
        // 2. An S or O item has no second colon, and its hex runs to the end.
        const size_t colon = item.find(':', 2);
        const std::string hex = item.substr(2, colon == std::string::npos ? std::string::npos : colon - 2);
        Entry entry;
        // The letter picks the constructor. Any other letter leaves entry null, which
        // cryX509TNAuthListAppendEntry refuses.
        if (item[0] == 'S') entry = pb::adopt(cryX509TNAuthListEntryCreateServiceProviderCode(utf8Hex(hex).get()));
        if (item[0] == 'O') entry = pb::adopt(cryX509TNAuthListEntryCreateTelephoneNumber(utf8Hex(hex).get()));
        if (item[0] == 'R')
            entry = pb::adopt(cryX509TNAuthListEntryCreateTelephoneNumberRange(utf8Hex(hex).get(),
                                                                               std::stoll(item.substr(colon + 1))));
        cryX509TNAuthListAppendEntry(list.ptr(), entry.get());
        from = bar + 1;
    }
    return list;
}

// A null list gets a text of its own, so a refused value can be compared with an expected "-" like
// any other result.
std::string textOf(cryX509TNAuthList *list)
{
    return list ? pbtest::storeText(pb::adopt(cryX509TNAuthListStore(list)).get()) : "null";
}

// Equality alone would miss a field that cryX509TNAuthListEquals does not compare, so the text of
// the second store is checked against the first as well. The list must not be null.
void expectRoundTrip(cryX509TNAuthList *list)
{
    auto store = pb::adopt(cryX509TNAuthListStore(list));
    auto back = pb::adopt(cryX509TNAuthListRestore(store.get()));
    EXPECT_TRUE(cryX509TNAuthListEquals(back.get(), list)) << textOf(list);
    EXPECT_EQ(pbtest::storeText(pb::adopt(cryX509TNAuthListStore(back.get())).get()), pbtest::storeText(store.get()));
}

TEST(CryX509TNAuthListTest, DecodesHandWrittenExtensions)
{
    // Big-endian content of the largest signed 64-bit value; the clear top bit keeps it positive.
    const std::string max63 = "\x7f\xff\xff\xff\xff\xff\xff\xff";
    // The counts are built byte by byte: 2^63 is 00 80 and seven zeros, where the leading zero
    // keeps it positive, and 2^64 is 01 and eight zeros. Strings with zero bytes are given a
    // length, as a literal would end at the first zero. The cut list keeps 30 06 A2 04 16, so the
    // sequence announces six bytes and has three. In the last "first of two" case a valid second
    // extension does not make up for a broken first one.
    struct Case {
        const char *what;
        std::vector<std::string> values;
        std::string expected;  // the peer's notation, "-" for null
    } cases[] = {
        {"no extension", {}, "-"},
        {"empty sequence", {seq("")}, ""},
        {"empty value", {""}, "-"},
        {"one of each",
         {seq(spc("709J") + range("1234", "\x64") + one("12025551234"))},
         "S:3730394a|R:31323334:100|O:3132303235353531323334"},
        // What RFC 8226 refuses by constraint is kept as the certificate holds it.
        {"count 0 and 1", {seq(range("1", std::string(1, '\0')) + range("2", "\x01"))}, "R:31:0|R:32:1"},
        {"letters and 16 digits",
         {seq(one("12ab") + range("1234567890123456", "\x02"))},
         "O:31326162|R:31323334353637383930313233343536:2"},
        {"empty strings", {seq(spc("") + one(""))}, "S:|O:"},
        {"count 2^63-1", {seq(range("1", max63))}, "R:31:9223372036854775807"},
        {"count -1", {seq(one("1") + range("1", "\xff"))}, "-"},
        {"count 2^63", {seq(range("1", std::string("\x00\x80", 2) + std::string(7, '\0')))}, "-"},
        {"count 2^64", {seq(range("1", "\x01" + std::string(8, '\0')))}, "-"},
        {"bytes after the list", {seq(one("1")) + std::string(1, '\0')}, "-"},
        {"cut list", {seq(one("12")).substr(0, 5)}, "-"},
        {"implicit tag", {seq(tlv(0x80, "1"))}, "-"},
        {"octet string", {tlv(0x04, "")}, "-"},
        {"primitive sequence tag", {tlv(0x10, one("1"))}, "-"},
        {"first of two", {seq(one("1")), seq(one("2"))}, "O:31"},
        {"first of two undecodable", {"\x05", seq(one("2"))}, "-"},
        {"long form lengths",
         {seq(one(std::string(200, '5')))},
         "O:" + crytest::hex(crytest::bytes(std::string(200, '5')).get())},
    };
    for (const Case &c : cases) {
        auto list = decode(c.values);
        auto expected = listOf(c.expected);
        // Both sides read "null" when the value is refused as expected, so this one comparison
        // covers decoded and refused cases.
        EXPECT_EQ(textOf(list.get()), textOf(expected.get())) << c.what;
        if (list) expectRoundTrip(list.get());
    }
}

/* Invalid UTF-8 in an IA5String reads as U+FFFD, as the rest of the system reads UTF-8. */
TEST(CryX509TNAuthListTest, ReadsIa5BytesAsUtf8)
{
    // The literal is split because a hex escape takes in every hex digit that follows, and "\xffb"
    // would be read as one escape. The byte FF never occurs in UTF-8, while C3 A9 is a valid pair
    // and must come through unchanged.
    auto list = decode({seq(spc("a\xff"
                                "b") +
                            one("\xc3\xa9"))});
    ASSERT_TRUE(list);
    // The length is asserted first, because cryX509TNAuthListEntryAt aborts on an index past the
    // end.
    ASSERT_EQ(cryX509TNAuthListEntriesLength(list.get()), 2);
    Entry first = pb::adopt(cryX509TNAuthListEntryAt(list.get(), 0));
    Entry second = pb::adopt(cryX509TNAuthListEntryAt(list.get(), 1));
    EXPECT_EQ(pbtest::textOf(cryX509TNAuthListEntryServiceProviderCode(first.get())),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(pbtest::textOf(cryX509TNAuthListEntryTelephoneNumber(second.get())), "\xc3\xa9");
}

/* Lists pyasn1 encodes, in certificates python3-cryptography signs, read back entry by entry. */
TEST(CryX509TNAuthListTest, MatchesPyasn1Lists)
{
    int withOpenssl = 0;
    const std::string dir = crytest::tempDir("tn_req");
    const std::string key = dir + "/key.pem";
    // One key is made up front and shared by the certificates that openssl signs below.
    ASSERT_TRUE(crytest::run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + key));
    // Each line of the peer has three fields: the extension value in hex, the certificate in hex,
    // and the list in the notation that listOf reads.
    pbtest::forEachPeerLine("test/cry/cry_x509_tn_peer.py", {"valid", "1000", "3"}, 1000, [&](const auto &f) {
        auto expected = listOf(f.at(2));
        auto der = crytest::fromHex(f.at(1));
        // d2i_X509 moves the pointer it is given, so it gets a variable of its own and the
        // buffer's start is left alone.
        const unsigned char *at = pbBufferBacking(der.get());
        Cert x509(d2i_X509(nullptr, &at, pbBufferLength(der.get())));
        // Inside the lambda a failed ASSERT leaves only the lambda.
        ASSERT_TRUE(x509);
        auto list = pb::adopt(cry___X509TNAuthListCreateFromOpensslX509(x509.get()));
        ASSERT_TRUE(list) << f.at(0);
        EXPECT_TRUE(cryX509TNAuthListEquals(list.get(), expected.get())) << f.at(0);
        expectRoundTrip(list.get());

        // The first few also through the openssl command's extension option.
        if (withOpenssl++ >= 5) return;
        const std::string cert = dir + "/cert.der";
        ASSERT_TRUE(crytest::run("openssl req -new -x509 -key " + key + " -subj /CN=tn -days 1 -outform DER -out " +
                                 cert + " -addext 1.3.6.1.5.5.7.1.26=DER:" + f.at(0)));
        const std::string bytes = crytest::readFile(cert);
        const unsigned char *p = (const unsigned char *)bytes.data();
        Cert fromReq(d2i_X509(nullptr, &p, (long)bytes.size()));
        ASSERT_TRUE(fromReq);
        auto again = pb::adopt(cry___X509TNAuthListCreateFromOpensslX509(fromReq.get()));
        // The null test comes first, so that a refused certificate is reported as a failure and
        // never passed to the comparison.
        EXPECT_TRUE(again && cryX509TNAuthListEquals(again.get(), expected.get())) << f.at(0);
    });
}

/* Whatever we decode of a damaged list, pyasn1 without constraints decodes the same. */
TEST(CryX509TNAuthListTest, MutantsAgreeWithPyasn1)
{
    int decoded = 0;
    pbtest::forEachPeerLine("test/cry/cry_x509_tn_peer.py", {"mutants", "10000", "5"}, 10000, [&](const auto &f) {
        // The mutant is put in a certificate as it stands, with no outer element added, so damage
        // to the sequence header reaches the decoder too.
        auto list = decode({crytest::raw(crytest::fromHex(f.at(0)).get())});
        // The check runs one way only: a mutant that the decoder refuses is not compared, even if
        // the peer reads a list from it.
        if (!list) return;
        decoded++;
        EXPECT_EQ(textOf(list.get()), textOf(listOf(f.at(1)).get())) << f.at(0);
    });
    // Without this bound the test would also pass with a decoder that refuses everything.
    EXPECT_GT(decoded, 100);
}

TEST(CryX509TNAuthListTest, EntryStores)
{
    auto range = pb::adopt(cryX509TNAuthListEntryCreateTelephoneNumberRange(crytest::str("1234").get(), 100));
    auto store = pb::adopt(cryX509TNAuthListEntryStore(range.get()));
    // The three values are the type, the number and the count; a service provider code that is
    // absent is not written.
    EXPECT_EQ(pbStoreLength(store.get()), 3);
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(store.get(), "type", -1)),
              "CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER_RANGE");
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(store.get(), "telephoneNumber", -1)), "1234");
    PB_INT count = 0;
    EXPECT_TRUE(pbStoreValueIntCstr(store.get(), &count, "count", -1));
    EXPECT_EQ(count, 100);

    // A null spc or tn and a count of -1 mean the field is absent. The rows show that restoring
    // keeps a field even where the type has no use for it, such as a number on a service provider
    // code. A count of "-3" or "many" is dropped while the entry stays, and "0" counts as present.
    // The type may be given as the number 1, but an unknown or missing type gives no entry.
    struct Case {
        const char *store;  // standard store text
        const char *type;   // null: no entry
        const char *spc, *tn;
        PB_INT count;
    } cases[] = {
        {"type \"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_SERVICE_PROVIDER_CODE\"\ntelephoneNumber \"5\"",
         "CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_SERVICE_PROVIDER_CODE", nullptr, "5", -1},
        {"type \"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER\"\ncount \"-3\"\nserviceProviderCode \"x\"",
         "CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER", "x", nullptr, -1},
        {"type \"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER_RANGE\"\ncount \"many\"",
         "CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER_RANGE", nullptr, nullptr, -1},
        {"type \"1\"\ncount \"0\"", "CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER_RANGE", nullptr, nullptr, 0},
        {"type \"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_FAX\"", nullptr, nullptr, nullptr, -1},
        {"telephoneNumber \"5\"", nullptr, nullptr, nullptr, -1},
    };
    for (const Case &c : cases) {
        auto in = pbtest::storeFromText(c.store);
        ASSERT_TRUE(in) << c.store;
        auto entry = pb::adopt(cryX509TNAuthListEntryTryRestore(in.get()));
        // Checked with ASSERT, so that past the next line both the entry and c.type are known to
        // be there.
        ASSERT_EQ(!!entry, c.type != nullptr) << c.store;
        if (!entry) continue;
        EXPECT_EQ(pbtest::textOf(cryX509TNAuthListEntryTypeToString(cryX509TNAuthListEntryType(entry.get()))), c.type);
        EXPECT_EQ(cryX509TNAuthListEntryHasServiceProviderCode(entry.get()), c.spc != nullptr) << c.store;
        if (c.spc) EXPECT_EQ(pbtest::textOf(cryX509TNAuthListEntryServiceProviderCode(entry.get())), c.spc);
        EXPECT_EQ(cryX509TNAuthListEntryHasTelephoneNumber(entry.get()), c.tn != nullptr) << c.store;
        if (c.tn) EXPECT_EQ(pbtest::textOf(cryX509TNAuthListEntryTelephoneNumber(entry.get())), c.tn);
        EXPECT_EQ(cryX509TNAuthListEntryCount(entry.get()), c.count) << c.store;
        // cryX509TNAuthListEntryCount gives -1 for an absent count, so the sign alone tells
        // whether there is one.
        EXPECT_EQ(cryX509TNAuthListEntryHasCount(entry.get()), c.count >= 0);
    }
}

TEST(CryX509TNAuthListTest, ListRestoreSkipsWhatIsNoEntry)
{
    // Of the four items, the plain string and the store without a type are dropped. The first and
    // last remain, in their order, as O:31 and S:33.
    auto store = pbtest::storeFromText(
        "[\n{\ntype \"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER\"\n"
        "telephoneNumber \"1\"\n}\n\"plain\"\n{\ntelephoneNumber \"2\"\n}\n"
        "{\ntype \"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_SERVICE_PROVIDER_CODE\"\n"
        "serviceProviderCode \"3\"\n}\n]");
    ASSERT_TRUE(store);
    auto list = pb::adopt(cryX509TNAuthListRestore(store.get()));
    EXPECT_TRUE(cryX509TNAuthListEquals(list.get(), listOf("O:31|S:33").get())) << textOf(list.get());
    auto empty = pb::adopt(pbStoreCreate());
    // An empty store restores to an empty list, not to null.
    EXPECT_EQ(cryX509TNAuthListEntriesLength(pb::adopt(cryX509TNAuthListRestore(empty.get())).get()), 0);
}

// Type decides first, with codes before ranges before single numbers, then the count, then the
// text. So R:39:0 sorts before R:31:5, because count 0 is below 5 although the number 39 is above
// 31.
TEST(CryX509TNAuthListTest, EntriesCompareByTypeCountCodeNumber)
{
    // In ascending order: each row sorts before the next.
    const char *ordered[] = {"S:", "S:31", "S:32", "R::0", "R:39:0", "R:31:5", "R:31:6", "O:", "O:31"};
    std::vector<Entry> entries;
    // The list is a temporary that is released at the end of the statement, while the entry lives
    // on through its own reference.
    for (const char *text : ordered) entries.push_back(pb::adopt(cryX509TNAuthListEntryAt(listOf(text).get(), 0)));
    // An entry whose code and number are both absent sorts before one with either.
    auto bare = pb::adopt(cryX509TNAuthListEntryCreateServiceProviderCode(crytest::str("").get()));
    // The constructor is given an empty string and the code is deleted afterwards, because absent
    // and empty are different states: bare has to sort before "S:".
    cryX509TNAuthListEntryDelServiceProviderCode(bare.ptr());
    entries.insert(entries.begin(), bare);
    for (size_t i = 0; i < entries.size(); i++) {
        for (size_t j = 0; j < entries.size(); j++) {
            const PB_INT r = cryX509TNAuthListEntryCompare(entries[i].get(), entries[j].get());
            // Only the sign of the result matters, so both sides are reduced to -1, 0 or 1. Going
            // through each pair in both directions also checks that the order is antisymmetric and
            // that an entry equals itself. The indexes are unsigned, so a plain i - j would wrap.
            EXPECT_EQ((r > 0) - (r < 0), (i > j) - (i < j)) << i << " " << j;
        }
    }
    // When one list is the beginning of the other, the shorter one sorts first.
    auto shorter = listOf("O:31"), longer = listOf("O:31|O:31");
    EXPECT_LT(cryX509TNAuthListCompare(shorter.get(), longer.get()), 0);
}

TEST(CryX509TNAuthListTest, EditsCopyOnWrite)
{
    auto list = listOf("S:31|R:32:5");
    // copy is a list made from the first one, while shared is a second reference to the very same
    // object. An edit through either must leave list as it was.
    List copy = pb::adopt(cryX509TNAuthListCreateFrom(list.get()));
    List shared = pb::retain(list.get());
    auto entry = pb::adopt(cryX509TNAuthListEntryCreateTelephoneNumber(crytest::str("9").get()));
    // The object has two holders here, so the edit has to give shared an object of its own and
    // change that one.
    cryX509TNAuthListAppendEntry(shared.ptr(), entry.get());
    cryX509TNAuthListSetEntryAt(copy.ptr(), 0, entry.get());
    EXPECT_EQ(textOf(list.get()), textOf(listOf("S:31|R:32:5").get()));
    EXPECT_EQ(textOf(shared.get()), textOf(listOf("S:31|R:32:5|O:39").get()));
    EXPECT_EQ(textOf(copy.get()), textOf(listOf("O:39|R:32:5").get()));
    cryX509TNAuthListDelEntryAt(copy.ptr(), 0);
    EXPECT_EQ(textOf(copy.get()), textOf(listOf("R:32:5").get()));
    // The vector is taken before the list is cleared and must still hold its three entries
    // afterwards.
    auto vector = pb::adopt(cryX509TNAuthListEntriesVector(shared.get()));
    cryX509TNAuthListClearEntries(shared.ptr());
    EXPECT_EQ(pbVectorLength(vector.get()), 3);
    cryX509TNAuthListSetEntriesVector(copy.ptr(), vector.get());
    EXPECT_TRUE(cryX509TNAuthListEquals(copy.get(), listOf("S:31|R:32:5|O:39").get()));

    // held and entry name one object, which the lists above hold as well. The first setter has to
    // detach held, so entry keeps its type, its number and its missing count.
    auto held = pb::retain(entry.get());
    cryX509TNAuthListEntrySetEntryType(held.ptr(), CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_SERVICE_PROVIDER_CODE);
    cryX509TNAuthListEntrySetServiceProviderCode(held.ptr(), crytest::str("c").get());
    cryX509TNAuthListEntrySetCount(held.ptr(), 7);
    cryX509TNAuthListEntryDelTelephoneNumber(held.ptr());
    EXPECT_EQ(cryX509TNAuthListEntryType(entry.get()), CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER);
    EXPECT_TRUE(cryX509TNAuthListEntryHasTelephoneNumber(entry.get()));
    EXPECT_FALSE(cryX509TNAuthListEntryHasCount(entry.get()));
    EXPECT_EQ(cryX509TNAuthListEntryCount(held.get()), 7);
    // The count was set and is now deleted, and the number was deleted and is now set again. The
    // result must equal a newly made entry with code "c" and number "8", so earlier edits leave no
    // trace.
    cryX509TNAuthListEntryDelCount(held.ptr());
    cryX509TNAuthListEntrySetTelephoneNumber(held.ptr(), crytest::str("8").get());
    auto expected = pb::adopt(cryX509TNAuthListEntryCreateServiceProviderCode(crytest::str("c").get()));
    cryX509TNAuthListEntrySetTelephoneNumber(expected.ptr(), crytest::str("8").get());
    EXPECT_TRUE(cryX509TNAuthListEntryEquals(held.get(), expected.get()));
}

// Each EXPECT_DEATH statement runs in a child process, so list and entry stay unchanged for the
// next one. The pattern is matched against the failed condition that is printed, which is why the
// parentheses are escaped in the first one.
TEST(CryX509TNAuthListDeathTest, Preconditions)
{
    auto list = listOf("O:31");
    auto entry = pb::adopt(cryX509TNAuthListEntryAt(list.get(), 0));
    // A vector of strings serves as the wrong element type for cryX509TNAuthListSetEntriesVector.
    auto strings = pb::adopt(pbVectorCreate());
    pbVectorAppendStringCstr(strings.ptr(), "1", -1);
    EXPECT_DEATH((void)cryX509TNAuthListEntryTypeToString(3), "CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_OK\\( et \\)");
    EXPECT_DEATH((void)cryX509TNAuthListEntryCreateTelephoneNumberRange(crytest::str("1").get(), -1), "count >= 0");
    EXPECT_DEATH(cryX509TNAuthListEntrySetCount(entry.ptr(), -1), "count >= 0");
    EXPECT_DEATH(cryX509TNAuthListEntrySetEntryType(entry.ptr(), 3), "CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_OK");
    EXPECT_DEATH((void)cryX509TNAuthListEntryCreateTelephoneNumber(nullptr), "tn");
    EXPECT_DEATH(cryX509TNAuthListSetEntriesVector(list.ptr(), strings.get()), "pbVectorContainsOnly");
    // The list has one entry, so 1 is the first index past its end.
    EXPECT_DEATH((void)cryX509TNAuthListEntryAt(list.get(), 1), "index >= 0 && index <");
    EXPECT_DEATH(cryX509TNAuthListDelEntryAt(list.ptr(), -1), "index >= 0");
    EXPECT_DEATH(cryX509TNAuthListAppendEntry(list.ptr(), nullptr), "entry");
}

}  // namespace

}  // namespace cry_x509_tn_auth_list_test
