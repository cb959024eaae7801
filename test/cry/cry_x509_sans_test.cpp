/* SANs and their sets: the match against libcrypto's host and address checks on seeded lists, the
   wildcard rules and their refused forms, the certificate reader, store forms; the policy. */
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cry/x509/cry_x509_policy.h"
#include "cry/x509/cry_x509_san.h"
#include "cry/x509/cry_x509_sans.h"
#include "cry/x509/cry_x509_sans_private.h"
#include "cry/support/cry_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace cry_x509_sans_test {

namespace {

using crytest::str;
using Sans = pb::Ref<cryX509Sans>;

// Frees the list together with each name in it. The add helpers below rely on this: what they push
// is not freed anywhere else.
struct GeneralNamesFree {
    void operator()(GENERAL_NAMES *gens) const { GENERAL_NAMES_free(gens); }
};
using GeneralNames = std::unique_ptr<GENERAL_NAMES, GeneralNamesFree>;

/* A DNS name entry of the bytes as given (U+0000 and all), or an IP entry of a literal. */
void addDns(GENERAL_NAMES *gens, const std::string &bytes)
{
    // Ownership moves inwards: set0 gives the string to the name and the push gives the name to
    // the list, so there is nothing to free here. The size is passed on explicitly, which is what
    // lets a zero byte into the name.
    ASN1_IA5STRING *ia5 = ASN1_IA5STRING_new();
    ASSERT_EQ(ASN1_STRING_set(ia5, bytes.data(), (int)bytes.size()), 1);
    GENERAL_NAME *gn = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(gn, GEN_DNS, ia5);
    sk_GENERAL_NAME_push(gens, gn);
}

void addIpBytes(GENERAL_NAMES *gens, const std::string &bytes)
{
    // Takes any number of octets, so that entries of a length no address has can be made. addIp
    // produces just the 4 or 16 octets of a real one.
    ASN1_OCTET_STRING *octets = ASN1_OCTET_STRING_new();
    ASSERT_EQ(ASN1_OCTET_STRING_set(octets, (const unsigned char *)bytes.data(), (int)bytes.size()), 1);
    GENERAL_NAME *gn = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(gn, GEN_IPADD, octets);
    sk_GENERAL_NAME_push(gens, gn);
}

void addIp(GENERAL_NAMES *gens, const std::string &literal)
{
    // The literal must be a valid address without brackets: a2i_IPADDRESS returns null for other
    // text, and the result is used here as it comes.
    GENERAL_NAME *gn = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(gn, GEN_IPADD, a2i_IPADDRESS(literal.c_str()));
    sk_GENERAL_NAME_push(gens, gn);
}

// The list is only read and stays with the caller.
Sans sansOf(GENERAL_NAMES *gens) { return pb::adopt(cry___X509SansCreateFromOpensslSubjectAltNames(gens)); }

// Aborts on a name that is not valid, as the death test checks. Text that may be refused goes
// through host(), which returns null instead.
pb::Ref<cryX509San> dns(const std::string &name) { return pb::adopt(cryX509SanCreateDnsName(str(name).get())); }

// Reads the text as the host part of an address: "[::1]" is an IPv6 address, while "::1" without
// brackets becomes a DNS name.
pb::Ref<cryX509San> host(const std::string &text) { return pb::adopt(cryX509SanTryCreateFromHost(str(text).get())); }

Sans setOf(std::initializer_list<cryX509San *> sans)
{
    // The order of the arguments has no effect, as the set sorts its members and drops duplicates.
    // Callers may pass pointers of temporaries; those live until the call's full expression ends,
    // and the set then holds the SANs by itself.
    auto set = pb::adopt(cryX509SansCreate());
    for (cryX509San *san : sans) cryX509SansSet(set.ptr(), san);
    return set;
}

/* The names of a set in set order, "|" between. */
std::string namesOf(cryX509Sans *sans)
{
    std::string out;
    for (PB_INT i = 0; i < cryX509SansLength(sans); i++) {
        auto san = pb::adopt(cryX509SansAt(sans, i));
        out += (i ? "|" : "") + pbtest::textOf(cryX509SanToString(san.get()));
    }
    return out;
}

bool match(const std::string &a, const std::string &b, bool wildcards)
{
    // Both texts must be ones that host() accepts, since its result is passed on without a check
    // for null.
    return cryX509SanEqualsWildcard(host(a).get(), host(b).get(), wildcards);
}

TEST(CryX509SansTest, HostMatchEqualsLibcryptoOnSeededLists)
{
    // The labels mix upper and lower case and hold one internationalised label in both spellings,
    // so that case folding and the decoding of "xn--" names are both exercised.
    const char *labels[] = {"alpha", "Beta", "gamma", "xn--bcher-kva", "XN--BCHER-KVA", "a-1", "host",
                            "www", "test", "example", "COM", "org", "*"};
    const char *ips[] = {"192.0.2.1", "192.0.2.2", "::1", "2001:db8::1", "::ffff:192.0.2.1"};
    // The generator's sequence is fixed by the C++ standard, and the code takes remainders instead
    // of using the library's distributions, whose results may differ between implementations. The
    // same rounds thus come up everywhere.
    std::mt19937 rng(20261214);
    auto pick = [&](auto &arr) { return std::string(arr[rng() % std::size(arr)]); };
    auto name = [&](int minLabels, bool wildcard) {
        std::string n = wildcard ? "*" : "";
        // Gives minLabels to minLabels + 2 labels; a wildcard's "*" comes on top of them. name(1,
        // true) yields "*.test" at the shortest and three labels behind the star at the longest.
        const int count = minLabels + (int)(rng() % 3);
        for (int i = 0; i < count; i++) {
            std::string l = pick(labels);
            // Keeps the star out of the inner labels, so a wildcard is found only at the front and
            // only when it was asked for.
            if (l == "*") l = "alpha";
            n += (n.empty() ? "" : ".") + l;
        }
        return n;
    };
    // Counts the positive results, because 3000 rounds that all agree on "no match" would prove
    // little.
    int matches = 0;
    for (int round = 0; round < 3000; round++) {
        GeneralNames gens(sk_GENERAL_NAME_new_null());
        std::vector<std::string> dnsNames;
        // Zero to four entries, so lists without any name take part too. About one in four is an
        // address, and about one in three names a wildcard.
        const int count = (int)(rng() % 5);
        for (int i = 0; i < count; i++) {
            if (rng() % 4 == 0) {
                addIp(gens.get(), pick(ips));
            } else {
                dnsNames.push_back(name(1, rng() % 3 == 0));
                addDns(gens.get(), dnsNames.back());
            }
        }
        // libcrypto's checks want a certificate, while the reader under test takes the list
        // itself. Both are fed from the same gens. The extension holds an encoded copy, and each
        // round uses a new certificate because adding the extension a second time would fail.
        std::unique_ptr<X509, void (*)(X509 *)> cert(X509_new(), X509_free);
        ASSERT_EQ(X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, gens.get(), 0, 0), 1);
        auto certSans = sansOf(gens.get());
        // Hosts: new names, and the certificate's own with the wildcard filled in and the case changed.
        std::string h = name(1, false);
        // In about half of the rounds the host is taken from the certificate's own names; hosts
        // made up independently would seldom match.
        if (!dnsNames.empty() && rng() % 2) {
            h = dnsNames[rng() % dnsNames.size()];
            if (h[0] == '*') h = pick(labels) == "*" ? "www" + h.substr(1) : "host" + h.substr(1);
            for (char &c : h)
                if (rng() % 3 == 0) c = (char)toupper((unsigned char)c);
        }
        bool expected;
        // h is the text given to libcrypto and ours the one given to host(). They differ only for
        // IPv6, which libcrypto takes bare and host() in brackets.
        std::string ours = h;
        if (rng() % 4 == 0) {
            h = pick(ips);
            // The comparison with 1 matters here and below: the checks return 1 for a match, 0 for
            // none and a negative number on errors, which would otherwise count as true.
            expected = X509_check_ip_asc(cert.get(), h.c_str(), 0) == 1;
            ours = h.find(':') != std::string::npos ? "[" + h + "]" : h;
        } else {
            // The flags bring libcrypto to the rules tested here: a star counts only as a whole
            // label, and the subject's common name is not consulted when the list has no DNS name.
            expected = X509_check_host(cert.get(), h.c_str(), h.size(),
                                       X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT,
                                       nullptr) == 1;
        }
        auto hostSan = host(ours);
        ASSERT_TRUE(hostSan) << ours;
        auto hosts = setOf({hostSan.get()});
        EXPECT_EQ(cryX509SansHasMatch(certSans.get(), hosts.get(), PB_TRUE) != 0, expected)
            << ours << " against " << namesOf(certSans.get());
        matches += expected;
    }
    // Guards the generator: a change to the labels or odds that made matches rare would fail here
    // and not quietly empty the test.
    EXPECT_GT(matches, 300);
}

TEST(CryX509SansTest, WildcardRules)
{
    // The star stands for exactly one label, so neither "alpha.test" nor "a.b.alpha.test" fits
    // "*.alpha.test". Addresses compare by value, hence "[2001:DB8:0::1]" equals the shorter
    // spelling, but an IPv4-mapped address is not the IPv4 one.
    const struct {
        const char *a, *b;
        // Expected result with wildcards allowed and with them refused. Where off is true the two
        // names are equal but for case, so a star is then compared like any other character.
        bool on, off;
    } cases[] = {
        {"*.alpha.test", "host.alpha.test", true, false},
        {"*.alpha.test", "HOST.Alpha.TEST", true, false},
        {"*.alpha.test", "alpha.test", false, false},
        {"*.alpha.test", "a.b.alpha.test", false, false},
        {"*.alpha.test", "*.alpha.test", true, true},
        {"*.Alpha.test", "*.alpha.TEST", true, true},
        // A wildcard over a top-level domain stands for nothing.
        {"*.test", "alpha.test", false, false},
        {"*.test", "*.test", true, true},
        // Nothing after "*." matches nothing (and never reaches a compare of an empty name).
        {"*.", "alpha.test", false, false},
        {"*.", "x", false, false},
        {"*.", "*.", true, true},
        {"a*.alpha.test", "ab.alpha.test", false, false},
        {"x.*.alpha.test", "x.y.alpha.test", false, false},
        {"*.xn--bcher-kva.example", "host.bücher.example", true, false},
        {"192.0.2.1", "192.0.2.1", true, true},
        {"[2001:db8::1]", "[2001:DB8:0::1]", true, true},
        {"[::ffff:192.0.2.1]", "192.0.2.1", false, false},
        {"::1", "[::1]", false, false},
    };
    for (const auto &c : cases) {
        // Each pair runs both ways round, since the wildcard may stand on either side and the
        // result must not depend on it.
        for (int order = 0; order < 2; order++) {
            const std::string a = order ? c.b : c.a, b = order ? c.a : c.b;
            EXPECT_EQ(match(a, b, true), c.on) << a << " " << b;
            EXPECT_EQ(match(a, b, false), c.off) << a << " " << b;
        }
    }
    // A DNS name that reads as an address is still a name.
    auto dnsAddress = dns("192.0.2.1");
    EXPECT_EQ(cryX509SanType(dnsAddress.get()), CRY_X509_SAN_TYPE_DNS_NAME);
    // host() turns the same text into an address, so the two SANs differ in kind alone, and that
    // is enough to keep them apart.
    EXPECT_FALSE(cryX509SanEqualsWildcard(dnsAddress.get(), host("192.0.2.1").get(), PB_TRUE));
}

TEST(CryX509SansTest, FromHost)
{
    const struct {
        const char *host;
        // Null where host() has to refuse the text: the empty one and a name with an empty label.
        const char *type;
        const char *text;
    } cases[] = {
        {"[2001:db8::1]", "CRY_X509_SAN_TYPE_IP_ADDRESS", "2001:DB8::1"},
        {"192.0.2.1", "CRY_X509_SAN_TYPE_IP_ADDRESS", "192.0.2.1"},
        {"Host.Example", "CRY_X509_SAN_TYPE_DNS_NAME", "Host.Example"},
        {"*.example.com", "CRY_X509_SAN_TYPE_DNS_NAME", "*.example.com"},
        {"::1", "CRY_X509_SAN_TYPE_DNS_NAME", "::1"},
        {"", nullptr, nullptr},
        {"a..b", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        auto san = host(c.host);
        if (!c.type) {
            EXPECT_FALSE(san) << c.host;
            continue;
        }
        ASSERT_TRUE(san) << c.host;
        EXPECT_EQ(pbtest::textOf(cryX509SanTypeToString(cryX509SanType(san.get()))), c.type);
        // The text keeps a DNS name's case as given, unlike the certificate reader, which folds
        // it. An IPv6 address is written with capital hex digits.
        EXPECT_EQ(pbtest::textOf(cryX509SanToString(san.get())), c.text);
    }
}

TEST(CryX509SansTest, CertificateReader)
{
    GeneralNames gens(sk_GENERAL_NAME_new_null());
    // This name and the next become one entry, because the reader folds case before it adds to the
    // set. The set itself would keep both, as SetOperations shows.
    addDns(gens.get(), "Host.Alpha.Test");
    addDns(gens.get(), "host.alpha.test");
    // 12 characters, the zero byte and 13 more make 26. Without the explicit size the string would
    // end at the zero and the case would test an ordinary name.
    addDns(gens.get(), std::string("good.example\0.evil.example", 26));  // skipped, never cut
    addDns(gens.get(), "xn--ab-yka4629b.example");                       // its Unicode form splits anew
    // Its Unicode form is stable, so it is kept decoded and in lower case, as "bücher.example".
    addDns(gens.get(), "XN--BCHER-KVA.Example");
    addDns(gens.get(), "bad..name");
    // Five octets, and none in the next line: an address has 4 or 16, so both entries are skipped.
    addIpBytes(gens.get(), std::string("\xc0\x00\x02\x01\x05", 5));
    addIpBytes(gens.get(), "");
    addIp(gens.get(), "192.0.2.1");
    addIp(gens.get(), "2001:db8::1");
    GENERAL_NAME *email = GENERAL_NAME_new();
    ASN1_IA5STRING *text = ASN1_IA5STRING_new();
    ASSERT_EQ(ASN1_STRING_set(text, "a@b.example", -1), 1);
    GENERAL_NAME_set0_value(email, GEN_EMAIL, text);
    sk_GENERAL_NAME_push(gens.get(), email);
    // A null entry in the list must be passed over like the kinds that are not read.
    sk_GENERAL_NAME_push(gens.get(), nullptr);
    // Five SANs are left of the twelve entries, in the order of the set: DNS names first, then
    // addresses.
    EXPECT_EQ(namesOf(sansOf(gens.get()).get()),
              "bücher.example|host.alpha.test|xn--ab-yka4629b.example|192.0.2.1|2001:DB8::1");

    // With the unreadable name as the only entry the result is an empty set, so its length can
    // still be asked for.
    GeneralNames nulPrefix(sk_GENERAL_NAME_new_null());
    addDns(nulPrefix.get(), std::string("good.example\0.evil.example", 26));
    EXPECT_EQ(cryX509SansLength(sansOf(nulPrefix.get()).get()), 0);
}

TEST(CryX509SansTest, SetOperations)
{
    auto upper = dns("Alpha.test"), lower = dns("alpha.test"), ip = host("192.0.2.1");
    // Four insertions give three members, since lower goes in twice. The expected order has
    // capitals before small letters and the address last.
    auto sans = setOf({lower.get(), upper.get(), ip.get(), lower.get()});
    EXPECT_EQ(namesOf(sans.get()), "Alpha.test|alpha.test|192.0.2.1");  // compares by case
    auto one = setOf({upper.get()}), other = setOf({lower.get()});
    EXPECT_TRUE(cryX509SansHasMatch(one.get(), other.get(), PB_FALSE));  // matches folding it
    auto empty = pb::adopt(cryX509SansCreate());
    // Two sets match when a member of one matches a member of the other, so an empty set on either
    // side gives no match.
    EXPECT_FALSE(cryX509SansHasMatch(sans.get(), empty.get(), PB_TRUE));
    EXPECT_FALSE(cryX509SansHasMatch(empty.get(), sans.get(), PB_TRUE));

    // A second reference to the same set, not yet a copy. The delete through sans is what
    // separates the two.
    auto copy = pb::retain(sans.get());
    cryX509SansDel(sans.ptr(), upper.get());
    EXPECT_TRUE(cryX509SansHas(copy.get(), upper.get()));  // copied on write
    EXPECT_FALSE(cryX509SansHas(sans.get(), upper.get()));
    // Only upper is missing from sans by now. Adding it back makes the sets equal again, which
    // shows that sets compare by members and not by identity.
    cryX509SansInclude(sans.ptr(), copy.get());
    EXPECT_TRUE(cryX509SansEquals(sans.get(), copy.get()));
    auto vector = pb::adopt(cryX509SansVector(sans.get()));
    // The vector now holds four SANs with lower twice, to check that filling a set from a vector
    // drops duplicates as well.
    pbVectorAppendObj(vector.ptr(), cryX509SanObj(lower.get()));
    auto fromVector = pb::adopt(cryX509SansCreate());
    cryX509SansSetVector(fromVector.ptr(), vector.get());
    EXPECT_EQ(namesOf(fromVector.get()), "Alpha.test|alpha.test|192.0.2.1");
    // Clearing sans must not reach copy, which still has its three members.
    cryX509SansClear(sans.ptr());
    EXPECT_EQ(cryX509SansLength(sans.get()), 0);
    EXPECT_EQ(cryX509SansLength(copy.get()), 3);
}

TEST(CryX509SansTest, StoreForms)
{
    auto sans = setOf({dns("*.alpha.test").get(), host("[2001:db8::1]").get()});
    auto store = pb::adopt(cryX509SansStore(sans.get()));
    auto back = pb::adopt(cryX509SansRestore(store.get()));
    EXPECT_TRUE(cryX509SansEquals(back.get(), sans.get()));
    // The DNS name sorts before the address, so it is member 0 although the store was made from a
    // set of both.
    auto first = pb::adopt(pbStoreStoreAt(store.get(), 0));
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(first.get(), "type", -1)), "CRY_X509_SAN_TYPE_DNS_NAME");
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(first.get(), "dnsName", -1)), "*.alpha.test");

    // Members that are no SAN are skipped.
    const struct {
        // Each row has one thing wrong: a type that is none, a key that belongs to the other type,
        // a value its type cannot read, or no type at all.
        const char *type, *key, *value;
    } bad[] = {
        {"CRY_X509_SAN_TYPE_NONE", "dnsName", "a.test"}, {"CRY_X509_SAN_TYPE_DNS_NAME", "ipAddress", "a.test"},
        {"CRY_X509_SAN_TYPE_DNS_NAME", "dnsName", "a..test"}, {"CRY_X509_SAN_TYPE_IP_ADDRESS", "ipAddress", "a.test"},
        {"CRY_X509_SAN_TYPE_IP_ADDRESS", "dnsName", "192.0.2.1"}, {nullptr, "dnsName", "a.test"},
    };
    for (const auto &b : bad) {
        auto member = pb::adopt(pbStoreCreate());
        if (b.type) pbStoreSetValueCstr(member.ptr(), "type", -1, str(b.type).get());
        pbStoreSetValueCstr(member.ptr(), b.key, -1, str(b.value).get());
        EXPECT_FALSE(pb::adopt(cryX509SanTryRestore(member.get()))) << b.type << " " << b.key;
        // The refused members also go behind the good ones in the set's store, so that the restore
        // further down has to pass over each of them and still give the original two.
        pbStoreAppendStore(store.ptr(), member.get());
    }
    pbStoreAppendValue(store.ptr(), str("not a store").get());
    EXPECT_TRUE(cryX509SansEquals(pb::adopt(cryX509SansRestore(store.get())).get(), sans.get()));
    EXPECT_EQ(cryX509SanTypeFromString(str("CRY_X509_SAN_TYPE_IP_ADDRESS").get()), CRY_X509_SAN_TYPE_IP_ADDRESS);
    // Only the full constant name is known; other text gives -1.
    EXPECT_EQ(cryX509SanTypeFromString(str("IP").get()), -1);
}

TEST(CryX509PolicyTest, StoreForms)
{
    auto pol = pb::adopt(cryX509PolicyCreate());
    auto empty = pb::adopt(cryX509PolicyStore(pol.get()));
    // A new policy stores nothing: flags of 0 are left out just like absent fields, and restoring
    // the empty store gives the same defaults.
    EXPECT_EQ(pbStoreLength(empty.get()), 0);
    auto fresh = pb::adopt(cryX509PolicyRestore(empty.get()));
    EXPECT_EQ(cryX509PolicyFlags(fresh.get()), 0);
    EXPECT_FALSE(cryX509PolicyHasTime(fresh.get()));
    EXPECT_FALSE(cryX509PolicyHasAcceptableSans(fresh.get()));
    EXPECT_FALSE(cryX509PolicyHasLenientSubjectChecksIpAddress(fresh.get()));

    auto shared = pb::retain(pol.get());
    cryX509PolicySetFlags(pol.ptr(), 0x13);
    // 0x13 is 0x10 + 3. The bit 0x10 is dropped by the setter, so 3 is read back.
    EXPECT_EQ(cryX509PolicyFlags(pol.get()), 3);
    EXPECT_EQ(cryX509PolicyFlags(shared.get()), 0);  // copied on write
    auto time = pb::adopt(pbTimeTryCreateFromString(str("2026-03-06 07:05:00").get()));
    // Stops the test here because cryX509PolicySetTime aborts on null.
    ASSERT_TRUE(time);
    cryX509PolicySetTime(pol.ptr(), time.get());
    auto sans = setOf({dns("*.alpha.test").get()});
    cryX509PolicySetAcceptableSans(pol.ptr(), sans.get());
    auto address = pb::adopt(inAddressTryCreateFromString(str("192.0.2.7").get()));
    cryX509PolicySetLenientSubjectChecksIpAddress(pol.ptr(), address.get());
    auto store = pb::adopt(cryX509PolicyStore(pol.get()));
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(store.get(), "flags", -1)),
              "CRY_X509_POLICY_FLAG_DISABLE_VALIDATION|CRY_X509_POLICY_FLAG_DISABLE_SUBJECT_CHECKS");
    auto back = pb::adopt(cryX509PolicyRestore(store.get()));
    EXPECT_EQ(cryX509PolicyFlags(back.get()), 3);
    // The restored policy has objects of its own, so these fields are compared by value.
    EXPECT_TRUE(pbTimeEquals(pb::adopt(cryX509PolicyTime(back.get())).get(), time.get()));
    EXPECT_TRUE(cryX509SansEquals(pb::adopt(cryX509PolicyAcceptableSans(back.get())).get(), sans.get()));
    EXPECT_TRUE(inAddressEquals(pb::adopt(cryX509PolicyLenientSubjectChecksIpAddress(back.get())).get(), address.get()));

    // A member that does not read leaves its field absent and the others as they were.
    pbStoreSetValueCstr(store.ptr(), "time", -1, str("yesterday").get());
    pbStoreSetValueCstr(store.ptr(), "lenientSubjectChecksIpAddress", -1, str("host.example").get());
    pbStoreSetValueCstr(store.ptr(), "flags", -1, str("CRY_X509_POLICY_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS|X").get());
    auto partial = pb::adopt(cryX509PolicyRestore(store.get()));
    EXPECT_FALSE(cryX509PolicyHasTime(partial.get()));
    EXPECT_FALSE(cryX509PolicyHasLenientSubjectChecksIpAddress(partial.get()));
    EXPECT_EQ(cryX509PolicyFlags(partial.get()), 8);
    EXPECT_TRUE(cryX509PolicyHasAcceptableSans(partial.get()));

    cryX509PolicyDelTime(pol.ptr());
    cryX509PolicyDelAcceptableSans(pol.ptr());
    cryX509PolicyDelLenientSubjectChecksIpAddress(pol.ptr());
    // Flags are removed by setting them to 0, after which the policy is stored as empty as a new
    // one.
    cryX509PolicySetFlags(pol.ptr(), 0);
    EXPECT_EQ(pbStoreLength(pb::adopt(cryX509PolicyStore(pol.get())).get()), 0);
}

TEST(CryX509SansDeathTest, Preconditions)
{
    auto sans = pb::adopt(cryX509SansCreate());
    auto pol = pb::adopt(cryX509PolicyCreate());
    // A vector is fine as such, but its member is a string, so it is the check on the members'
    // sort that must fail.
    auto notSans = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(notSans.ptr(), pbStringObj(str("a.test").get()));
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"invalid name", [] { dns("a..b"); }, "inDnsIdnaDomainNameOk( idn )"},
        {"type of none", [] { pb::adopt(cryX509SanTypeToString(2)); }, "CRY_X509_SAN_TYPE_OK( type )"},
        {"vector of strings", [&] { cryX509SansSetVector(sans.ptr(), notSans.get()); },
         "pbVectorContainsOnly( vec, cryX509SanSort() )"},
        {"null SAN", [&] { cryX509SansSet(sans.ptr(), nullptr); }, "san"},
        {"null time", [&] { cryX509PolicySetTime(pol.ptr(), nullptr); }, "time"},
        {"null policy", [&] { cryX509PolicyDelTime(nullptr); }, "pol"},
    };
    // The calls die in a child process, so sans and pol serve the following cases unchanged.
    // Escaping makes the parentheses in the expressions count as plain characters.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_x509_sans_test
