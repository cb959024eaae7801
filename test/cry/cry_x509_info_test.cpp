/* Certificate information: seeded certificates against a Python model of python3-cryptography's
   parse, certificates made by hand for the cases a generator does not reach (repeated and
   undecodable extensions, path lengths beyond 63 bits, leap seconds), restore of damaged
   stores, the field operations with copy on write, and the preconditions. */
#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/x509/cry_x509_info.h"
#include "cry/x509/cry_x509_info_private.h"
#include "cry/support/cry_test_support.h"
#include "in/base/in_address.h"
#include "support/pb_test_support.h"

namespace cry_x509_info_test {

namespace {

using crytest::str;
using Info = pb::Ref<cryX509Info>;

// Lets a Cert release its certificate through X509_free on each way out of a test, an early return
// by a failed ASSERT included.
struct X509Free {
    void operator()(X509 *x509) const { X509_free(x509); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// Takes over the reference it is given and drops it at the end of the full expression, once the
// text is made. A call that returns a new store can so be nested here; passing a borrowed store
// would release it once too often.
std::string storeTextOf(pbStore *adopted) { return pbtest::storeText(pb::adopt(adopted).get()); }

// Tests compare infos through this text because cryX509InfoEquals holds only for the same object,
// as FieldOperationsCopyOnWrite checks.
std::string infoText(cryX509Info *info) { return storeTextOf(cryX509InfoStore(info)); }

/* The standard text of the store the text describes, so that member order and layout compare alike. */
std::string normal(const std::string &text)
{
    // An ASSERT cannot be used in a function that returns a value. A text that does not parse is
    // therefore recorded as a failure here, and "" goes back to the caller, which then carries on.
    auto store = pbtest::storeFromText(text);
    EXPECT_TRUE(store) << text;
    return store ? pbtest::storeText(store.get()) : "";
}

/* Store, restore and store again give the same store. */
void expectRoundTrip(cryX509Info *info, const std::string &what)
{
    // This shows only that restoring loses and adds nothing compared with the first store. Whether
    // that first store is right has to be checked by the caller against an expected text.
    auto store = pb::adopt(cryX509InfoStore(info));
    auto back = pb::adopt(cryX509InfoRestore(store.get()));
    EXPECT_EQ(infoText(back.get()), pbtest::storeText(store.get())) << what;
}

void setText(pbStore **store, const char *key, const std::string &utf8)
{
    pbStoreSetValueCstr(store, key, -1, str(utf8).get());
}

/* The store the model's fields describe (see cry_x509_info_peer.py). The SAN set is made with the
   set's own operations, so its order is the set's. */
pb::Ref<pbStore> modelStore(const std::vector<std::string> &f)
{
    // Fields by index: 0 the certificate in hex, 1 and 2 the names in hex, 3 the serial number in
    // decimal, 4 and 5 the times, 6 the basic constraints, 7 to 9 the flag texts, 10 the SANs.
    // From 6 on a lone "-" means absent, which differs from an empty text: that gives a member
    // that is present but empty.
    auto store = pb::adopt(pbStoreCreate());
    setText(store.ptr(), "subject", crytest::raw(crytest::fromHex(f.at(1)).get()));
    setText(store.ptr(), "issuer", crytest::raw(crytest::fromHex(f.at(2)).get()));
    setText(store.ptr(), "serialNumber", f.at(3));
    setText(store.ptr(), "validFrom", f.at(4));
    setText(store.ptr(), "validUntil", f.at(5));
    // The first character is the CA flag, the second a separator, the rest the path length. A "1",
    // a separator and "12" give ca true and pathlen 12; a text of two characters or fewer gives no
    // pathlen. stoll throws on a number beyond 63 bits, so the model may not send one.
    if (f.at(6) != "-") {
        auto bc = pb::adopt(pbStoreCreate());
        pbStoreSetValueBoolCstr(bc.ptr(), "ca", -1, f.at(6)[0] == '1');
        if (f.at(6).size() > 2) pbStoreSetValueIntCstr(bc.ptr(), "pathlen", -1, std::stoll(f.at(6).substr(2)));
        pbStoreSetStoreCstr(store.ptr(), "basicConstraints", -1, bc.get());
    }
    // The order must follow fields 7, 8 and 9, since the loop pairs key i with field 7 + i.
    const char *flagKeys[] = {"keyUsage", "extendedKeyUsage", "netscapeCertType"};
    for (int i = 0; i < 3; i++)
        if (f.at(7 + i) != "-") setText(store.ptr(), flagKeys[i], f.at(7 + i));
    if (f.at(10) != "-") {
        auto sans = pb::adopt(cryX509SansCreate());
        // Items are parted by "|". Behind the last one bar is the text's size, so from becomes
        // size + 1 and the loop ends. With an empty text it does not run at all, and an empty set
        // is stored.
        for (size_t from = 0; from < f.at(10).size();) {
            size_t bar = f.at(10).find('|', from);
            if (bar == std::string::npos) bar = f.at(10).size();
            // An item is a kind letter, a separator and a value: "D" carries a DNS name in hex,
            // another letter an address in plain text.
            const std::string item = f.at(10).substr(from, bar - from), value = item.substr(2);
            pb::Ref<cryX509San> san;
            if (item[0] == 'D') {
                san = pb::adopt(cryX509SanCreateDnsName(str(crytest::raw(crytest::fromHex(value).get())).get()));
            } else {
                // An address that does not parse is reported and then left out, because san stays
                // null and the check before cryX509SansSet skips it.
                auto address = pb::adopt(inAddressTryCreateFromString(str(value).get()));
                EXPECT_TRUE(address) << value;
                if (address) san = pb::adopt(cryX509SanCreateIpAddress(address.get()));
            }
            if (san) cryX509SansSet(sans.ptr(), san.get());
            from = bar + 1;
        }
        pbStoreSetStoreCstr(store.ptr(), "sans", -1, pb::adopt(cryX509SansStore(sans.get())).get());
    }
    return store;
}

TEST(CryX509InfoTest, SeededCertificatesMatchThePythonModel)
{
    pbtest::forEachPeerLine("test/cry/cry_x509_info_peer.py", {"certs", "500", "7"}, 500, [&](const auto &f) {
        auto der = crytest::fromHex(f.at(0));
        // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a variable
        // of its own and not the buffer's pointer.
        const unsigned char *at = pbBufferBacking(der.get());
        Cert x509(d2i_X509(nullptr, &at, pbBufferLength(der.get())));
        // Inside the lambda a failed ASSERT returns from the lambda only: it ends the work on this
        // line of the model, not the test.
        ASSERT_TRUE(x509);
        auto info = pb::adopt(cry___X509InfoCreateFromOpensslX509(x509.get()));
        // The certificate's hex is the failure message, so that a failing case can be taken up
        // again without running the generator.
        EXPECT_EQ(infoText(info.get()), pbtest::storeText(modelStore(f).get())) << f.at(0);
        expectRoundTrip(info.get(), f.at(0));
    });
}

/* DER of a length-prefixed value with a short length. */
std::string tlv(int tag, const std::string &content)
{
    // The length is a single octet, so content must stay below 128 bytes; from 128 on DER needs
    // the long form. tlv(0x02, "\x03") gives 02 01 03. A plain literal ends at its first zero
    // byte, which is why callers with zeros in the content pass a std::string with its size.
    return std::string(1, (char)tag) + (char)content.size() + content;
}

void addRaw(X509 *x509, int nid, const std::string &der)
{
    // The bytes become the extension's value as they stand, with no check that they fit the nid,
    // so that malformed values can be made. libcrypto copies at both steps, the octets into the
    // extension and the extension into the certificate, so both are freed here. Position -1
    // appends, which lets a second call with the same nid add a repeated extension.
    ASN1_OCTET_STRING *octets = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(octets, (const unsigned char *)der.data(), (int)der.size());
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, nid, 0, octets);
    X509_add_ext(x509, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(octets);
}

// ASN1_TIME_set_string checks the text and picks the type from its form: "240101000000Z" becomes a
// UTCTime, "20500101000000Z" a GeneralizedTime. Times it refuses have to go through
// setRawNotBefore. The ASSERT leaves only this helper; the calling test goes on.
void setTime(ASN1_TIME *time, const char *text) { ASSERT_EQ(ASN1_TIME_set_string(time, text), 1) << text; }

/* notBefore of the ASN.1 type and bytes given, checked by no one. */
void setRawNotBefore(X509 *x509, int type, const char *text)
{
    // ASN1_TIME is the same structure as ASN1_STRING, so a value of any type can stand in for a
    // time, an IA5String too. The certificate takes a copy, hence the free at the end.
    ASN1_TIME *time = ASN1_STRING_type_new(type);
    ASN1_STRING_set(time, text, -1);
    X509_set1_notBefore(x509, time);
    ASN1_TIME_free(time);
}

/* Subject CN=leaf, issuer CN=ca, serial 5, valid 2024 to 2050, no extension; unsigned. */
Cert plainCertificate()
{
    // The getters for names, serial number and times return the certificate's own parts, so the
    // calls below change it in place and nothing has to be set back or freed.
    Cert x509(X509_new());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x509.get()), "CN", MBSTRING_UTF8, (const unsigned char *)"leaf",
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(X509_get_issuer_name(x509.get()), "CN", MBSTRING_UTF8, (const unsigned char *)"ca", -1,
                               -1, 0);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 5);
    setTime(X509_getm_notBefore(x509.get()), "240101000000Z");
    // Written with four year digits because a UTCTime reaches only to 2049; its two digits 50 mean
    // 1950, which HandMadeFieldsAndTimes makes use of.
    setTime(X509_getm_notAfter(x509.get()), "20500101000000Z");
    return x509;
}

// Has to agree with plainCertificate: expected texts in HandMadeCertificates are this one with a
// case's own members added.
constexpr char kPlain[] =
    "subject \"CN=leaf\"\nissuer \"CN=ca\"\nserialNumber \"5\"\n"
    "validFrom \"UTC 2024-01-01 00:00:00 (Monday)\"\nvalidUntil \"UTC 2050-01-01 00:00:00 (Saturday)\"\n";

// These strings are built when the program starts, in the order they stand in. kCaTrue must
// therefore stay above kBcCa3, which reads it.
const std::string kCaTrue = tlv(0x01, "\xff");
// Comes to 30 06 01 01 ff 02 01 03: a sequence of six octets holding the boolean true and the
// integer 3.
const std::string kBcCa3 = tlv(0x30, kCaTrue + tlv(0x02, "\x03"));
// The first content octet says that seven bits of the last one are unused. This leaves the top bit
// of 0x80, which is bit 0 of the key usage, digitalSignature.
const std::string kKuSign = tlv(0x03, std::string("\x07\x80", 2));
// The first octet joins two arcs as 40 * 1 + 2 = 42 = 0x2a; 3 and 4 follow as one octet each.
const std::string kUnknownPurpose = tlv(0x06, "\x2a\x03\x04");  // 1.2.3.4
// Tag 0x81 is the e-mail form of a general name: well formed, but a kind that gives no SAN. It
// serves to tell an empty set from an absent one.
const std::string kSanEmail = tlv(0x30, tlv(0x81, "a@b.example"));

TEST(CryX509InfoTest, HandMadeCertificates)
{
    struct Case {
        const char *what;
        // Changes a fresh plainCertificate before the info is made from it.
        std::function<void(X509 *)> edit;
        std::string expected;  // store text beyond kPlain
    } cases[] = {
        {"no extension: the five plain members only", [](X509 *) {}, ""},
        {"basic constraints", [](X509 *x) { addRaw(x, NID_basic_constraints, kBcCa3); },
         "basicConstraints {\nca true\npathlen 3\n}\n"},
        {"path length 2^63 is left out",
         [](X509 *x) {
             // Nine content octets, 00 80 and seven zeros. The leading 00 keeps the number
             // positive, as DER integers are signed. The value is one more than a signed 64-bit
             // integer can hold; only pathlen is lost, ca remains true.
             addRaw(x, NID_basic_constraints,
                    tlv(0x30, kCaTrue + tlv(0x02, std::string("\x00\x80", 2) + std::string(7, '\0'))));
         },
         "basicConstraints {\nca true\n}\n"},
        {"path length 2^63-1",
         [](X509 *x) {
             // Eight octets starting with 7f: the largest value that still fits, so this case and
             // the one before stand on either side of the limit.
             addRaw(x, NID_basic_constraints, tlv(0x30, kCaTrue + tlv(0x02, "\x7f\xff\xff\xff\xff\xff\xff\xff")));
         },
         "basicConstraints {\nca true\npathlen 9223372036854775807\n}\n"},
        {"empty basic constraints: no CA", [](X509 *x) { addRaw(x, NID_basic_constraints, tlv(0x30, "")); },
         "basicConstraints {\nca false\n}\n"},
        {"extension present twice stays absent",
         [](X509 *x) {
             // Both copies are equal and readable, so it is the repetition alone that makes the
             // field absent. Key usage is added once among them, to show that a repeated extension
             // does not cost its neighbours.
             addRaw(x, NID_basic_constraints, kBcCa3);
             addRaw(x, NID_basic_constraints, kBcCa3);
             addRaw(x, NID_key_usage, kKuSign);
             addRaw(x, NID_subject_alt_name, kSanEmail);
             addRaw(x, NID_subject_alt_name, kSanEmail);
         },
         "keyUsage \"CRY_X509_KEY_USAGE_DIGITAL_SIGNATURE\"\n"},
        {"undecodable extensions stay absent",
         [](X509 *x) {
             // Each value is well-formed DER of the wrong type: a NULL and an octet string in
             // place of bit strings, an integer in place of a purpose's object identifier, a set
             // in place of a sequence. The fields must be absent, not present with 0 or empty.
             addRaw(x, NID_key_usage, tlv(0x05, ""));
             addRaw(x, NID_ext_key_usage, tlv(0x30, tlv(0x02, "\x01")));
             addRaw(x, NID_netscape_cert_type, tlv(0x04, ""));
             addRaw(x, NID_subject_alt_name, tlv(0x31, ""));
         },
         ""},
        {"bytes after a value: libcrypto reads the value", [](X509 *x) { addRaw(x, NID_key_usage, kKuSign + '\0'); },
         "keyUsage \"CRY_X509_KEY_USAGE_DIGITAL_SIGNATURE\"\n"},
        {"purposes outside the table: present with 0",
         [](X509 *x) { addRaw(x, NID_ext_key_usage, tlv(0x30, kUnknownPurpose)); }, "extendedKeyUsage \"\"\n"},
        {"empty bit strings: present with 0",
         [](X509 *x) {
             // A bit string without bits still has the octet that counts unused bits, so the
             // content is one zero byte. Writing "\0" as a plain literal would give no content at
             // all and with it an invalid bit string.
             addRaw(x, NID_key_usage, tlv(0x03, std::string(1, '\0')));
             addRaw(x, NID_netscape_cert_type, tlv(0x03, std::string(1, '\0')));
         },
         "keyUsage \"\"\nnetscapeCertType \"\"\n"},
        {"Netscape type, reserved bit ignored",
         [](X509 *x) { addRaw(x, NID_netscape_cert_type, tlv(0x03, std::string("\x03\x48", 2))); },
         "netscapeCertType \"CRY_X509_NETSCAPE_CERT_TYPE_SSL_SERVER\"\n"},
        {"SANs of names not read: an empty set", [](X509 *x) { addRaw(x, NID_subject_alt_name, kSanEmail); },
         "sans [\n]\n"},
        {"SANs",
         [](X509 *x) {
             // Tag 0x82 is a DNS name, 0x87 an address given as its raw octets, here c0 00 02 01
             // for 192.0.2.1. The explicit size 4 keeps the zero octet from ending the string. The
             // expected name is in lower case because the certificate reader folds it.
             addRaw(x, NID_subject_alt_name,
                    tlv(0x30, tlv(0x82, "Host.Example") + tlv(0x87, std::string("\xc0\x00\x02\x01", 4))));
         },
         "sans [\n{\ntype \"CRY_X509_SAN_TYPE_DNS_NAME\"\ndnsName \"host.example\"\n}\n"
         "{\ntype \"CRY_X509_SAN_TYPE_IP_ADDRESS\"\nipAddress \"192.0.2.1\"\n}\n]\n"},
    };
    for (const Case &c : cases) {
        // A new certificate for each case, since edits are made in place and extensions would
        // otherwise pile up from case to case.
        Cert x509 = plainCertificate();
        c.edit(x509.get());
        auto info = pb::adopt(cry___X509InfoCreateFromOpensslX509(x509.get()));
        // normal() lays out the expected text anew, so a case may append its members after kPlain
        // without regard to their order in a real store.
        EXPECT_EQ(infoText(info.get()), normal(kPlain + c.expected)) << c.what;
        expectRoundTrip(info.get(), c.what);
    }
}

TEST(CryX509InfoTest, HandMadeFieldsAndTimes)
{
    struct Case {
        const char *what;
        std::function<void(X509 *)> edit;
        // Only validFrom is ever null in this table. The loop demands a serial number of each
        // case.
        const char *validFrom, *serialNumber;  // null: absent
    } cases[] = {
        {"leap second reads back", [](X509 *x) { setRawNotBefore(x, V_ASN1_GENERALIZEDTIME, "20161231235960Z"); },
         "UTC 2016-12-31 23:59:60 (Saturday)", "5"},
        {"UTCTime 50 is 1950", [](X509 *x) { setTime(X509_getm_notBefore(x), "500101000000Z"); },
         "UTC 1950-01-01 00:00:00 (Sunday)", "5"},
        {"year 2200", [](X509 *x) { setTime(X509_getm_notBefore(x), "22001231235959Z"); },
         "UTC 2200-12-31 23:59:59 (Wednesday)", "5"},
        {"a day its month lacks", [](X509 *x) { setRawNotBefore(x, V_ASN1_GENERALIZEDTIME, "20230229000000Z"); },
         nullptr, "5"},
        {"an offset", [](X509 *x) { setRawNotBefore(x, V_ASN1_UTCTIME, "230201000000+0100"); }, nullptr, "5"},
        {"another ASN.1 type", [](X509 *x) { setRawNotBefore(x, V_ASN1_IA5STRING, "230201000000Z"); }, nullptr, "5"},
        {"negative serial", [](X509 *x) { ASN1_INTEGER_set(X509_get_serialNumber(x), -129); },
         "UTC 2024-01-01 00:00:00 (Monday)", "-129"},
        {"20-octet serial",
         [](X509 *x) {
             // ASN1_STRING_set copies the octets into the serial number, so the first can then be
             // changed in place. With 7f in front the value is 2^159 - 1, a positive number of the
             // full twenty octets.
             ASN1_STRING_set(X509_get_serialNumber(x), std::string(20, '\xff').c_str() + 0, 20);
             X509_get_serialNumber(x)->data[0] = 0x7f;
         },
         "UTC 2024-01-01 00:00:00 (Monday)", "730750818665451459101842416358141509827966271487"},
    };
    for (const Case &c : cases) {
        Cert x509 = plainCertificate();
        c.edit(x509.get());
        auto info = pb::adopt(cry___X509InfoCreateFromOpensslX509(x509.get()));
        // A notBefore that cannot be read must not stop the info from being made. It shows only as
        // an absent validFrom; the checks below require the serial number, subject and validUntil
        // all the same.
        EXPECT_EQ(cryX509InfoHasValidFrom(info.get()), c.validFrom != nullptr) << c.what;
        if (c.validFrom)
            EXPECT_EQ(pbtest::textOf(pbTimeToString(pb::adopt(cryX509InfoValidFrom(info.get())).get())), c.validFrom)
                << c.what;
        auto serial = pb::adopt(cryX509InfoSerialNumber(info.get()));
        // An ASSERT, because the conversion below would otherwise be handed null.
        ASSERT_TRUE(serial) << c.what;
        EXPECT_EQ(pbtest::textOf(bnIntConvertToDecimalString(serial.get())), c.serialNumber) << c.what;
        EXPECT_TRUE(cryX509InfoHasSubject(info.get()) && cryX509InfoHasValidUntil(info.get())) << c.what;
        expectRoundTrip(info.get(), c.what);
    }
}

TEST(CryX509InfoTest, RestoreSkipsWhatItCannotRead)
{
    // Put beside a serial number that cannot be read, this readable member shows that restore
    // carries on after the bad one.
    const std::string sans = "sans [\n{\ntype \"CRY_X509_SAN_TYPE_DNS_NAME\"\ndnsName \"a.example\"\n}\n]\n";
    struct Case {
        const char *what;
        std::string store, expected;
    } cases[] = {
        {"serial number that is no decimal number", "serialNumber \"12ab\"\n" + sans, sans},
        {"SANs without a Netscape type", sans, sans},
        {"negative serial number", "serialNumber \"-5\"\n", "serialNumber \"-5\"\n"},
        {"times: text that does not parse, a day the month lacks, a leap second",
         "validFrom \"yesterday\"\nvalidUntil \"UTC 2023-02-29 00:00:00\"\n", ""},
        {"time without weekday", "validUntil \"UTC 2016-12-31 23:59:60\"\n",
         "validUntil \"UTC 2016-12-31 23:59:60 (Saturday)\"\n"},
        {"flags: unknown names contribute nothing, empty text is present with 0",
         "keyUsage \"CRY_X509_KEY_USAGE_CRL_SIGN|BOGUS\"\nextendedKeyUsage \"\"\nnetscapeCertType \"BOGUS\"\n",
         "keyUsage \"CRY_X509_KEY_USAGE_CRL_SIGN\"\nextendedKeyUsage \"\"\nnetscapeCertType \"\"\n"},
        {"members of the other kind",
         "subject {\n}\nbasicConstraints \"x\"\nsans \"x\"\nkeyUsage {\n}\nserialNumber [\n]\n", ""},
        {"basic constraints and SANs restore through their own types",
         "basicConstraints {\nca true\npathlen -1\n}\nsans [\n\"x\"\n{\ntype \"CRY_X509_SAN_TYPE_IP_ADDRESS\"\n"
         "ipAddress \"192.0.2.1\"\n}\n]\n",
         "basicConstraints {\nca true\n}\nsans [\n{\ntype \"CRY_X509_SAN_TYPE_IP_ADDRESS\"\nipAddress "
         "\"192.0.2.1\"\n}\n]\n"},
        {"names of any text", "subject \"\"\nissuer \"CN=a\\\\, b\"\n", "subject \"\"\nissuer \"CN=a\\\\, b\"\n"},
    };
    for (const Case &c : cases) {
        auto in = pbtest::storeFromText(c.store);
        ASSERT_TRUE(in) << c.what;
        // Each bad member costs only itself. For flags this goes down to the single name:
        // "CRY_X509_KEY_USAGE_CRL_SIGN|BOGUS" keeps the known name, and "BOGUS" alone leaves the
        // field present with 0, stored as "".
        auto info = pb::adopt(cryX509InfoRestore(in.get()));
        EXPECT_EQ(infoText(info.get()), normal(c.expected)) << c.what;
    }

    // A name the name check refuses is left out.
    auto store = pb::adopt(pbStoreCreate());
    // The same subject aborts in cryX509InfoSetSubject, as the Preconditions test shows. Restore
    // takes stored data, so it drops such a name and still returns an info.
    setText(store.ptr(), "subject", "CN=a\nb");
    setText(store.ptr(), "issuer", "CN=\x1b[31m");
    auto info = pb::adopt(cryX509InfoRestore(store.get()));
    EXPECT_FALSE(cryX509InfoHasSubject(info.get()));
    EXPECT_FALSE(cryX509InfoHasIssuer(info.get()));
}

/* One field's operations through the API, so that the ten fields run through one table. */
struct Field {
    // Also the member's name in the store, by which FieldOperationsCopyOnWrite looks the field up.
    const char *key;
    // Both take the address of the caller's reference, because a write to a shared info puts
    // another object in its place.
    std::function<void(cryX509Info **)> set, del;
    std::function<bool(cryX509Info *)> has;
    std::function<bool(cryX509Info *)> holdsSetValue;  // the getter gives what set put in
};

/* The values the setters put in; made and released while the runtime runs. */
struct Values {
    // Subject and issuer differ, and so do the two times below, so that a setter or getter that
    // mixed up the two of a pair would be noticed.
    pb::Ref<pbString> subject = str("CN=s"), issuer = str("CN=i");
    pb::Ref<bnInt> serial = pb::adopt(bnIntCreateFromInt(42));
    pb::Ref<pbTime> from = pb::adopt(pbTimeTryCreateFromString(str("2024-01-02").get()));
    pb::Ref<pbTime> until = pb::adopt(pbTimeTryCreateFromString(str("2025-01-02").get()));
    pb::Ref<cryX509BasicConstraints> bc = pb::adopt(cryX509BasicConstraintsCreate());
    pb::Ref<cryX509Sans> sans = pb::adopt(cryX509SansCreate());
};

/* Whether the getter's new reference equals the value. */
bool same(pbObj *adopted, pbObj *value)
{
    // A null from the getter counts as unequal, so an absent field fails the check and does not
    // crash it.
    const bool equal = adopted && pbObjEquals(adopted, value);
    if (adopted) pbObjRelease(adopted);
    return equal;
}

std::vector<Field> fields(const Values &v)
{
    // The lambdas keep these plain pointers and no references, so the Values must outlive the
    // returned table.
    auto subject = v.subject.get(), issuer = v.issuer.get();
    auto serial = v.serial.get();
    auto from = v.from.get(), until = v.until.get();
    auto bc = v.bc.get();
    auto sans = v.sans.get();
    // The flag rows put in values that show the masking: -1 reads back as 511, the nine low bits,
    // and 0x1000 | 3 as 3. The Netscape row sets 0, which must count as present. Basic constraints
    // and SANs are compared by pointer: the getter has to return the very object that was set.
    return {
        {"subject", [=](cryX509Info **i) { cryX509InfoSetSubject(i, subject); }, cryX509InfoDelSubject,
         [](cryX509Info *i) { return cryX509InfoHasSubject(i) != 0; },
         [=](cryX509Info *i) { return same(pbStringObj(cryX509InfoSubject(i)), pbStringObj(subject)); }},
        {"issuer", [=](cryX509Info **i) { cryX509InfoSetIssuer(i, issuer); }, cryX509InfoDelIssuer,
         [](cryX509Info *i) { return cryX509InfoHasIssuer(i) != 0; },
         [=](cryX509Info *i) { return same(pbStringObj(cryX509InfoIssuer(i)), pbStringObj(issuer)); }},
        {"serialNumber", [=](cryX509Info **i) { cryX509InfoSetSerialNumber(i, serial); }, cryX509InfoDelSerialNumber,
         [](cryX509Info *i) { return cryX509InfoHasSerialNumber(i) != 0; },
         [=](cryX509Info *i) { return same(bnIntObj(cryX509InfoSerialNumber(i)), bnIntObj(serial)); }},
        {"validFrom", [=](cryX509Info **i) { cryX509InfoSetValidFrom(i, from); }, cryX509InfoDelValidFrom,
         [](cryX509Info *i) { return cryX509InfoHasValidFrom(i) != 0; },
         [=](cryX509Info *i) { return same(pbTimeObj(cryX509InfoValidFrom(i)), pbTimeObj(from)); }},
        {"validUntil", [=](cryX509Info **i) { cryX509InfoSetValidUntil(i, until); }, cryX509InfoDelValidUntil,
         [](cryX509Info *i) { return cryX509InfoHasValidUntil(i) != 0; },
         [=](cryX509Info *i) { return same(pbTimeObj(cryX509InfoValidUntil(i)), pbTimeObj(until)); }},
        {"basicConstraints", [=](cryX509Info **i) { cryX509InfoSetBasicConstraints(i, bc); },
         cryX509InfoDelBasicConstraints, [](cryX509Info *i) { return cryX509InfoHasBasicConstraints(i) != 0; },
         [=](cryX509Info *i) { return pb::adopt(cryX509InfoBasicConstraints(i)).get() == bc; }},
        {"keyUsage", [](cryX509Info **i) { cryX509InfoSetKeyUsage(i, -1); }, cryX509InfoDelKeyUsage,
         [](cryX509Info *i) { return cryX509InfoHasKeyUsage(i) != 0; },
         [](cryX509Info *i) { return cryX509InfoKeyUsage(i) == 511; }},
        {"extendedKeyUsage", [](cryX509Info **i) { cryX509InfoSetExtendedKeyUsage(i, 0x1000 | 3); },
         cryX509InfoDelExtendedKeyUsage, [](cryX509Info *i) { return cryX509InfoHasExtendedKeyUsage(i) != 0; },
         [](cryX509Info *i) { return cryX509InfoExtendedKeyUsage(i) == 3; }},
        {"netscapeCertType", [](cryX509Info **i) { cryX509InfoSetNetscapeCertType(i, 0); },
         cryX509InfoDelNetscapeCertType, [](cryX509Info *i) { return cryX509InfoHasNetscapeCertType(i) != 0; },
         [](cryX509Info *i) { return cryX509InfoNetscapeCertType(i) == 0; }},
        {"sans", [=](cryX509Info **i) { cryX509InfoSetSans(i, sans); }, cryX509InfoDelSans,
         [](cryX509Info *i) { return cryX509InfoHasSans(i) != 0; },
         [=](cryX509Info *i) { return pb::adopt(cryX509InfoSans(i)).get() == sans; }},
    };
}

TEST(CryX509InfoTest, FieldOperationsCopyOnWrite)
{
    const Values values;
    auto empty = pb::adopt(cryX509InfoCreate());
    EXPECT_EQ(infoText(empty.get()), normal(""));
    // Gathers one field per turn of the loop, to be checked with all ten set afterwards.
    auto all = pb::adopt(cryX509InfoCreate());
    for (const Field &f : fields(values)) {
        EXPECT_FALSE(f.has(empty.get())) << f.key;
        // The new info shares the empty one until the setter writes.
        Info info = empty;
        f.set(info.ptr());
        // A different pointer proves that the setter moved this reference to an object of its own,
        // and the next line that the shared one was not written.
        EXPECT_NE(info.get(), empty.get()) << f.key;
        EXPECT_FALSE(f.has(empty.get())) << f.key;
        EXPECT_TRUE(f.has(info.get()) && f.holdsSetValue(info.get())) << f.key;
        auto store = pb::adopt(cryX509InfoStore(info.get()));
        // One member exactly: the setter has touched no field but its own.
        EXPECT_EQ(pbStoreLength(store.get()), 1) << f.key;
        // Basic constraints and SANs are stored as nested stores, the other fields as plain
        // values, so either form is accepted.
        EXPECT_TRUE(pbStoreHasValueCstr(store.get(), f.key, -1) || pbStoreHasStoreCstr(store.get(), f.key, -1))
            << f.key;

        // Two ways to hold the same content: copy is a separate object from the start, shared only
        // one more reference to info. Deleting through shared must leave both of the others with
        // the field.
        Info copy = pb::adopt(cryX509InfoCreateFrom(info.get()));
        Info shared = info;
        f.del(shared.ptr());
        EXPECT_FALSE(f.has(shared.get())) << f.key;
        EXPECT_TRUE(f.has(info.get()) && f.has(copy.get())) << f.key;
        EXPECT_EQ(infoText(shared.get()), normal("")) << f.key;
        f.set(all.ptr());
    }
    // Absent flags read as 0, the same as flags set to 0. Only the Has functions tell the two
    // apart.
    EXPECT_EQ(cryX509InfoKeyUsage(empty.get()) | cryX509InfoExtendedKeyUsage(empty.get()) |
                  cryX509InfoNetscapeCertType(empty.get()),
              0);
    EXPECT_FALSE(cryX509InfoEquals(empty.get(), pb::adopt(cryX509InfoCreate()).get()));  // identity
    expectRoundTrip(all.get(), "all fields");
    EXPECT_EQ(pbStoreLength(pb::adopt(cryX509InfoStore(all.get())).get()), 10);

    // A deleter on an absent field leaves a shared info shared; deleting the flags clears the word.
    Info shared = empty;
    for (const Field &f : fields(values)) f.del(shared.ptr());
    EXPECT_EQ(shared.get(), empty.get());
    cryX509InfoDelKeyUsage(all.ptr());
    EXPECT_EQ(cryX509InfoKeyUsage(all.get()), 0);
}

TEST(CryX509InfoDeathTest, Preconditions)
{
    auto info = pb::adopt(cryX509InfoCreate());
    // Gives the setter case a valid slot that holds null, so that "*info" is what fails there; the
    // deleter case passes no slot at all and fails on "info".
    cryX509Info *null = nullptr;
    struct Case {
        const char *what;
        std::function<void()> call;
        // Text of the failed condition, looked for in what the dying process prints.
        const char *expression;
    } cases[] = {
        {"subject the name check refuses", [&] { cryX509InfoSetSubject(info.ptr(), str("CN=a\nb").get()); },
         "cryX509ValidateX509Name( name )"},
        {"null issuer", [&] { cryX509InfoSetIssuer(info.ptr(), nullptr); }, "name"},
        {"null serial number", [&] { cryX509InfoSetSerialNumber(info.ptr(), nullptr); }, "value"},
        {"null SANs", [&] { cryX509InfoSetSans(info.ptr(), nullptr); }, "value"},
        {"null info to a getter", [&] { cryX509InfoKeyUsage(nullptr); }, "info"},
        {"null info to a setter", [&] { cryX509InfoSetKeyUsage(&null, 1); }, "*info"},
        {"null slot to a deleter", [&] { cryX509InfoDelValidFrom(nullptr); }, "info"},
        {"null store", [&] { cryX509InfoRestore(nullptr); }, "store"},
        {"null certificate", [&] { cry___X509InfoCreateFromOpensslX509(nullptr); }, "x509"},
    };
    // EXPECT_DEATH runs the call in a child process, so info is unchanged from case to case. The
    // expression is escaped because it is used as a regular expression, in which parentheses and
    // "*" have a meaning of their own.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_x509_info_test
