/* The X.509 decoders against libcrypto's printer and python3-cryptography (test/cry/cry_x509_peer.py):
   name texts, times (beside a model and ASN1_TIME_to_tm), strings, serials; the flag sets and
   their bits in certificates; basic constraints; the name check. */
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "bn/bn_int.h"
#include "cry/x509/cry_x509_basic_constraints.h"
#include "cry/x509/cry_x509_basic_constraints_private.h"
#include "cry/x509/cry_x509_decode_private.h"
#include "cry/x509/cry_x509_extended_key_usage.h"
#include "cry/x509/cry_x509_extended_key_usage_private.h"
#include "cry/x509/cry_x509_key_usage.h"
#include "cry/x509/cry_x509_key_usage_private.h"
#include "cry/x509/cry_x509_netscape_cert_type.h"
#include "cry/x509/cry_x509_netscape_cert_type_private.h"
#include "cry/x509/cry_x509_validate.h"
#include "cry/support/cry_test_support.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace cry_x509_decode_test {

namespace {

using crytest::str;

// Makes a unique_ptr deleter out of a C free function. The function is a template argument and not
// a member, so the deleter has no state and each pointer type is bound to its own free function at
// compile time.
template <class T, void (*free)(T *)>
struct Free {
    void operator()(T *p) const { free(p); }
};
using Cert = std::unique_ptr<X509, Free<X509, X509_free>>;
using Asn1String = std::unique_ptr<ASN1_STRING, Free<ASN1_STRING, ASN1_STRING_free>>;

// The result may hold zero bytes, so it has to be used with its size and not as a C string.
std::string rawOf(const std::string &hex) { return crytest::raw(crytest::fromHex(hex).get()); }

// Null when the bytes do not parse; callers assert on it. d2i_X509 moves the pointer it is given
// past what it read, hence the separate variable p.
Cert certOf(const std::string &hex)
{
    const std::string der = rawOf(hex);
    const unsigned char *p = (const unsigned char *)der.data();
    return Cert(d2i_X509(nullptr, &p, (long)der.size()));
}

// Puts the bytes under the type without checking that they fit it. The time tests need this to
// build values that a strict constructor would refuse.
Asn1String asn1(int type, const std::string &bytes)
{
    Asn1String s(ASN1_STRING_type_new(type));
    EXPECT_EQ(ASN1_STRING_set(s.get(), bytes.data(), (int)bytes.size()), 1);
    return s;
}

// Takes over the reference it is given, so a caller that still needs the string has to retain it
// first. Null becomes "null", which is no hex and so differs from the decoding of any string; an
// empty string gives "".
std::string hexOfUtf8(pbString *adopted)
{
    if (!adopted) return "null";
    const std::string text = pbtest::textOf(adopted);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The loop variable must be unsigned: a plain char may be negative for bytes from 0x80 on and
    // would index before the table. 0xc3 gives digits[12] and digits[3], so "c3".
    for (unsigned char c : text) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

// Takes over the reference. The fields are joined by single spaces without leading zeros, with
// months counted from 1: 03:04:05 on 2 January 2024 is "2024 1 2 3 4 5". The peer's lines and the
// table of edge cases use this form too.
std::string fieldsOf(pbTime *adopted)
{
    auto tm = pb::adopt(adopted);
    if (!tm) return "null";
    return std::to_string(pbTimeYear(tm.get())) + " " + std::to_string(pbTimeMonth(tm.get())) + " " +
           std::to_string(pbTimeDay(tm.get())) + " " + std::to_string(pbTimeHour(tm.get())) + " " +
           std::to_string(pbTimeMinute(tm.get())) + " " + std::to_string(pbTimeSecond(tm.get()));
}

// The temporary ASN.1 string lives until the whole expression is done, so the decoder can read it
// without a named owner.
std::string timeOf(int type, const std::string &text) { return fieldsOf(cry___X509TryDecodeAsn1Time(asn1(type, text).get())); }

TEST(CryX509DecodeTest, NamesPrintAsTheOpensslCommandPrintsThem)
{
    // Counts the lines that got through to the end. ASSERT inside the callback leaves only the
    // lambda and not the test, so the total at the end also shows lines that stopped early or
    // never came.
    int checked = 0;
    pbtest::forEachPeerLine("test/cry/cry_x509_peer.py", {"names", "500", "7"}, 500, [&](const auto &f) {
        ASSERT_EQ(f.size(), 2u);
        const std::string der = rawOf(f[0]);
        const unsigned char *p = (const unsigned char *)der.data();
        std::unique_ptr<X509_NAME, Free<X509_NAME, X509_NAME_free>> name(d2i_X509_NAME(nullptr, &p, (long)der.size()));
        ASSERT_TRUE(name) << f[0];
        auto text = pb::adopt(cry___X509TryDecodeX509Name(name.get()));
        ASSERT_TRUE(text) << f[0];
        // hexOfUtf8 takes over a reference, and text is needed again for the check below, hence
        // the retain.
        EXPECT_EQ(hexOfUtf8(pbStringRetain(text.get())), f[1]) << f[0];
        // Controls come out escaped, so every decoded name passes the check.
        EXPECT_TRUE(cryX509ValidateX509Name(text.get())) << f[0];
        checked++;
    });
    EXPECT_EQ(checked, 500);
}

TEST(CryX509DecodeTest, NameOrderAndEscapes)
{
    auto name = std::unique_ptr<X509_NAME, Free<X509_NAME, X509_NAME_free>>(X509_NAME_new());
    const struct {
        const char *field;
        const char *value;
    } entries[] = {{"C", "DE"}, {"O", "Line\nFeed"}, {"CN", "a,b"}};
    // Location -1 appends the entry, set 0 gives it an RDN of its own, and length -1 takes the
    // value up to its terminating zero.
    for (const auto &e : entries)
        ASSERT_EQ(X509_NAME_add_entry_by_txt(name.get(), e.field, MBSTRING_UTF8, (const unsigned char *)e.value, -1, -1, 0), 1);
    // The entries went in as C, O, CN and come out last first. The comma would read as a
    // separator, so that value is quoted; the line feed is byte 0x0A and becomes \0A.
    EXPECT_EQ(pbtest::textOf(cry___X509TryDecodeX509Name(name.get())), "CN=\"a,b\", O=Line\\0AFeed, C=DE");
}

TEST(CryX509DecodeTest, TimesMatchTheModelAndLibcrypto)
{
    int checked = 0, withLibcrypto = 0;
    // A line holds the ASN.1 type as a number, the content in hex and the fields expected by the
    // model.
    pbtest::forEachPeerLine("test/cry/cry_x509_peer.py", {"times", "10000", "11"}, 10000, [&](const auto &f) {
        ASSERT_EQ(f.size(), 3u);
        auto time = asn1(std::stoi(f[0]), rawOf(f[1]));
        const std::string ours = fieldsOf(cry___X509TryDecodeAsn1Time(time.get()));
        EXPECT_EQ(ours, f[2]) << f[0] << " " << f[1];
        struct tm tm = {};
        // libcrypto is a second opinion only on times that both sides accept. Where the decoder
        // refuses, or libcrypto does, the model's answer alone decides.
        if (ours != "null" && ASN1_TIME_to_tm(time.get(), &tm) == 1) {
            // struct tm counts years from 1900 and months from 0, so 2024-01 is held as 124 and 0.
            EXPECT_EQ(ours, std::to_string(tm.tm_year + 1900) + " " + std::to_string(tm.tm_mon + 1) + " " +
                                std::to_string(tm.tm_mday) + " " + std::to_string(tm.tm_hour) + " " +
                                std::to_string(tm.tm_min) + " " + std::to_string(tm.tm_sec))
                << f[1];
            withLibcrypto++;
        }
        checked++;
    });
    EXPECT_EQ(checked, 10000);
    // Without a lower bound the comparison with libcrypto could be skipped for every line and the
    // test would still pass.
    EXPECT_GT(withLibcrypto, 2000);
}

TEST(CryX509DecodeTest, TimeEdgeCases)
{
    // Two-digit years split at 50: 49 is 2049 and 50 is 1950. A fraction is dropped, seconds run
    // up to 61, and the day is checked against its month by the Gregorian rule: 2000 and 2024 have
    // a 29 February, 2100 and 2023 do not.
    const struct {
        // The type decides which form is allowed. The octet string row holds a text that is a good
        // GeneralizedTime and is refused for its type alone.
        int type;
        // The row with \xb5 has the 13 bytes of a proper UTCTime, so its length passes and only
        // the check for digits can refuse it.
        const char *text;
        const char *fields;
    } cases[] = {
        {V_ASN1_UTCTIME, "490101000000Z", "2049 1 1 0 0 0"},
        {V_ASN1_UTCTIME, "500101000000Z", "1950 1 1 0 0 0"},
        {V_ASN1_GENERALIZEDTIME, "20240102030405.123Z", "2024 1 2 3 4 5"},
        {V_ASN1_GENERALIZEDTIME, "20240102030405Zx", "null"},
        {V_ASN1_GENERALIZEDTIME, "2024010203", "null"},
        {V_ASN1_GENERALIZEDTIME, "20240102030405+0100", "null"},
        {V_ASN1_UTCTIME, "2401020304Z", "null"},                 // no seconds
        {V_ASN1_UTCTIME, "240102030405.1Z", "null"},             // a fraction in a UTCTime
        {V_ASN1_GENERALIZEDTIME, "20240102030405.Z", "null"},    // a full stop without digits
        {V_ASN1_GENERALIZEDTIME, "20161231235960Z", "2016 12 31 23 59 60"},
        {V_ASN1_GENERALIZEDTIME, "20161231235961Z", "2016 12 31 23 59 61"},
        {V_ASN1_GENERALIZEDTIME, "20161231235962Z", "null"},
        {V_ASN1_GENERALIZEDTIME, "20241301000000Z", "null"},
        {V_ASN1_GENERALIZEDTIME, "20240101240000Z", "null"},
        // A day past its month: the store would write what no time reader takes back.
        {V_ASN1_GENERALIZEDTIME, "20490231000000Z", "null"},
        {V_ASN1_GENERALIZEDTIME, "20230229000000Z", "null"},
        {V_ASN1_GENERALIZEDTIME, "21000229000000Z", "null"},
        {V_ASN1_GENERALIZEDTIME, "20240229000000Z", "2024 2 29 0 0 0"},
        {V_ASN1_GENERALIZEDTIME, "20000229000000Z", "2000 2 29 0 0 0"},
        {V_ASN1_UTCTIME, "240431000000Z", "null"},
        {V_ASN1_GENERALIZEDTIME, "00000101000000Z", "0 1 1 0 0 0"},
        {V_ASN1_UTCTIME, "24010203040\xb5Z", "null"},
        {V_ASN1_OCTET_STRING, "20240102030405Z", "null"},
    };
    for (const auto &c : cases) EXPECT_EQ(timeOf(c.type, c.text), c.fields) << c.text;
}

TEST(CryX509DecodeTest, StringsMatchPythonCodecs)
{
    int checked = 0;
    pbtest::forEachPeerLine("test/cry/cry_x509_peer.py", {"strings", "3000", "5"}, 3000, [&](const auto &f) {
        ASSERT_EQ(f.size(), 3u);
        auto s = asn1(std::stoi(f[0]), rawOf(f[1]));
        // A refusal reads as "null" on this side, so it passes only where the peer's line expects
        // one as well.
        EXPECT_EQ(hexOfUtf8(cry___X509TryDecodeAsn1String(s.get())), f[2]) << f[0] << " " << f[1];
        checked++;
    });
    EXPECT_EQ(checked, 3000);
}

TEST(CryX509DecodeTest, SerialsMatchPythonCryptography)
{
    int checked = 0;
    pbtest::forEachPeerLine("test/cry/cry_x509_peer.py", {"serials"}, 13, [&](const auto &f) {
        ASSERT_EQ(f.size(), 2u);
        Cert cert = certOf(f[0]);
        ASSERT_TRUE(cert);
        // X509_get0_serialNumber lends a pointer into the certificate: it is not freed, and cert
        // has to outlive its use.
        auto serial = pb::adopt(cry___X509TryDecodeAsn1Integer(X509_get0_serialNumber(cert.get())));
        ASSERT_TRUE(serial);
        // Compared as decimal text, because a serial number may be far larger than a 64-bit
        // integer.
        EXPECT_EQ(pbtest::textOf(bnIntConvertToDecimalString(serial.get())), f[1]);
        checked++;
    });
    EXPECT_EQ(checked, 13);
}

TEST(CryX509DecodeTest, FlagsOfCertificatesMatchPythonCryptography)
{
    int checked = 0;
    pbtest::forEachPeerLine("test/cry/cry_x509_peer.py", {"flags"}, 30, [&](const auto &f) {
        ASSERT_EQ(f.size(), 4u);
        Cert cert = certOf(f[0]);
        ASSERT_TRUE(cert);
        // A certificate without one of the extensions leaves its value at 0, which is then what
        // the peer's line has to say.
        PB_INT ku = 0, eku = 0, ns = 0;
        // X509_get_ext_d2i decodes into a new object that the caller owns, and gives null when the
        // extension is absent. Each branch therefore frees what it got.
        if (auto *bits = (ASN1_BIT_STRING *)X509_get_ext_d2i(cert.get(), NID_key_usage, nullptr, nullptr)) {
            ku = cry___X509KeyUsageFromOpensslKeyUsage(bits);
            // Back to libcrypto: the same bits.
            Asn1String again(cry___X509KeyUsageToOpensslKeyUsage(ku));
            EXPECT_EQ(ASN1_STRING_cmp(bits, again.get()), 0) << f[1];
            ASN1_BIT_STRING_free(bits);
        }
        // Extended key usage is a list of object identifiers and not a bit string, so it needs its
        // own conversion and its own free function.
        if (auto *purposes = (EXTENDED_KEY_USAGE *)X509_get_ext_d2i(cert.get(), NID_ext_key_usage, nullptr, nullptr)) {
            eku = cry___X509ExtendedKeyUsageFromOpensslExtendedKeyUsage(purposes);
            EXTENDED_KEY_USAGE_free(purposes);
        }
        if (auto *bits = (ASN1_BIT_STRING *)X509_get_ext_d2i(cert.get(), NID_netscape_cert_type, nullptr, nullptr)) {
            ns = cry___X509NetscapeCertTypeFromOpensslNetscapeCertType(bits);
            ASN1_BIT_STRING_free(bits);
        }
        // The three values are joined into one text, so a mismatch in one of them prints all
        // three.
        EXPECT_EQ(std::to_string(ku) + " " + std::to_string(eku) + " " + std::to_string(ns),
                  f[1] + " " + f[2] + " " + f[3]);
        checked++;
    });
    EXPECT_EQ(checked, 30);
}

TEST(CryX509DecodeTest, FlagTexts)
{
    EXPECT_EQ(cryX509KeyUsageFromString(pb::adopt(cryX509KeyUsageToString(0x21)).get()), 0x21);
    // 0x21 is 0x01 | 0x20, and the names follow in the order of rising bits, joined by "|".
    EXPECT_EQ(pbtest::textOf(cryX509KeyUsageToString(0x21)),
              "CRY_X509_KEY_USAGE_DIGITAL_SIGNATURE|CRY_X509_KEY_USAGE_KEY_CERT_SIGN");
    // A name that is not known is passed over and does not spoil the rest: only 0x40 for the CRL
    // flag remains.
    EXPECT_EQ(cryX509KeyUsageFromString(str("CRY_X509_KEY_USAGE_CRL_SIGN|NO_SUCH_USAGE").get()), 0x40);
    const struct {
        PB_INT (*normalize)(PB_INT);
        PB_INT all;
    } sets[] = {{cryX509KeyUsageNormalize, 0x1FF}, {cryX509ExtendedKeyUsageNormalize, 0x3FF},
                {cryX509NetscapeCertTypeNormalize, 0x7F}};
    // -1 has all bits set, so what is left after normalizing is exactly the mask of known flags:
    // nine for key usage, ten for extended key usage, seven for the Netscape type. A new flag
    // changes the number here.
    for (const auto &s : sets) EXPECT_EQ(s.normalize(-1), s.all);
    EXPECT_EQ(pbtest::textOf(cryX509ExtendedKeyUsageToString(0x300)),
              "CRY_X509_EXTENDED_KEY_USAGE_MS_SGC|CRY_X509_EXTENDED_KEY_USAGE_NS_SGC");
    EXPECT_EQ(cryX509NetscapeCertTypeFromString(str("CRY_X509_NETSCAPE_CERT_TYPE_OBJSIGN_CA").get()), 0x40);
    EXPECT_EQ(pbtest::textOf(cry___X509KeyUsageToOpensslSn(0)), "");
    // 0x1A1 is 0x001 + 0x020 + 0x080 + 0x100, which gives the four names in that order, here in
    // libcrypto's short form and joined by commas.
    EXPECT_EQ(pbtest::textOf(cry___X509KeyUsageToOpensslSn(0x1A1)), "digitalSignature,keyCertSign,encipherOnly,decipherOnly");
}

TEST(CryX509DecodeTest, BasicConstraints)
{
    // A path length of -1 stands for none. In 30060101ff020105 the sequence of 6 bytes holds the
    // boolean 0101ff, so CA is 1, and the integer 020105, so the length is 5. A length without the
    // CA flag is kept, as in "0 3". Values that are negative or beyond 64 bits count as none.
    const struct {
        const char *derHex;
        const char *store;  // "ca pathlen"
    } cases[] = {
        {"3000", "0 -1"},
        {"30030101ff", "1 -1"},
        {"30060101ff020100", "1 0"},
        {"30060101ff020105", "1 5"},
        {"3003020103", "0 3"},
        {"30060101ff0201ff", "1 -1"},                               // negative
        {"300d0101ff0208 7fffffffffffffff", "1 9223372036854775807"},
        {"300e0101ff0209 010000000000000000", "1 -1"},              // too large for 64 bits
    };
    for (const auto &c : cases) {
        std::string hex = c.derHex;
        // The blanks in the table only set off the long integers for the reader and have to go
        // before the hex is decoded.
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        const std::string der = rawOf(hex);
        const unsigned char *p = (const unsigned char *)der.data();
        BASIC_CONSTRAINTS *bcons = d2i_BASIC_CONSTRAINTS(nullptr, &p, (long)der.size());
        ASSERT_TRUE(bcons) << hex;
        auto bc = pb::adopt(cry___X509BasicConstraintsCreateFromOpensslBasicConstraints(bcons));
        // Freed before bc is read, so bc must have taken the values over and may not point into
        // the libcrypto object.
        BASIC_CONSTRAINTS_free(bcons);
        EXPECT_EQ(std::to_string(cryX509BasicConstraintsCA(bc.get())) + " " +
                      std::to_string(cryX509BasicConstraintsPathlen(bc.get())),
                  c.store)
            << hex;
        // Ties the flag to the number: a length of 0 counts as present, and only -1 as absent.
        EXPECT_EQ(cryX509BasicConstraintsHasPathlen(bc.get()), cryX509BasicConstraintsPathlen(bc.get()) >= 0);
        // The store keeps both.
        auto back = pb::adopt(cryX509BasicConstraintsRestore(pb::adopt(cryX509BasicConstraintsStore(bc.get())).get()));
        EXPECT_EQ(cryX509BasicConstraintsCA(back.get()), cryX509BasicConstraintsCA(bc.get()));
        EXPECT_EQ(cryX509BasicConstraintsPathlen(back.get()), cryX509BasicConstraintsPathlen(bc.get()));
    }
}

TEST(CryX509DecodeTest, BasicConstraintsValue)
{
    auto bc = pb::adopt(cryX509BasicConstraintsCreate());
    // A second reference to the same object. The setters take the address of bc's pointer, so they
    // can put a copy there and leave the shared object as it was.
    auto shared = pb::retain(bc.get());
    cryX509BasicConstraintsSetCA(bc.ptr(), PB_TRUE);
    cryX509BasicConstraintsSetPathlen(bc.ptr(), 2);
    EXPECT_FALSE(cryX509BasicConstraintsCA(shared.get()));  // copied on write
    EXPECT_EQ(cryX509BasicConstraintsPathlen(shared.get()), -1);
    EXPECT_EQ(cryX509BasicConstraintsPathlen(bc.get()), 2);
    cryX509BasicConstraintsDelPathlen(bc.ptr());
    EXPECT_FALSE(cryX509BasicConstraintsHasPathlen(bc.get()));
    // Restore takes a member of its kind only.
    auto store = pb::adopt(pbStoreCreate());
    // A text that is no boolean and a negative length are both passed over, and the result keeps
    // the values of a new object. Restoring does not fail on them, and -3 does not get past the
    // rule that a set length is at least 0.
    pbStoreSetValueCstr(store.ptr(), "ca", -1, str("maybe").get());
    pbStoreSetValueIntCstr(store.ptr(), "pathlen", -1, -3);
    auto odd = pb::adopt(cryX509BasicConstraintsRestore(store.get()));
    EXPECT_FALSE(cryX509BasicConstraintsCA(odd.get()));
    EXPECT_FALSE(cryX509BasicConstraintsHasPathlen(odd.get()));
}

TEST(CryX509DecodeTest, NameCheck)
{
    // Refused are bytes below 0x20, tab and escape included, and 0x7f. The escaped line feed
    // passes because it is just the printable characters \0A.
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"", true},
        {"CN=host.example, O=Org", true},
        {"CN=a\\0Ab", true},
        {"CN=\xc3\xa9\xc2\x85", true},  // C1 controls are not C0
        {"CN=a\nb", false},
        {"CN=\x1b[31mred", false},
        {"CN=a\x7f", false},
        {"CN=a\tb", false},
    };
    for (const auto &c : cases) EXPECT_EQ(cryX509ValidateX509Name(str(c.text).get()) != 0, c.ok) << c.text;
    // The length is given because the text holds a zero: taken as a C string it would end after
    // "CN=a" and pass the check.
    auto nul = pb::adopt(pbStringCreateFromUtf8("CN=a\0b", 6));
    EXPECT_FALSE(cryX509ValidateX509Name(nul.get()));
}

TEST(CryX509DecodeDeathTest, Preconditions)
{
    auto bc = pb::adopt(cryX509BasicConstraintsCreate());
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"negative path length", [&] { cryX509BasicConstraintsSetPathlen(bc.ptr(), -1); }, "pathlen >= 0"},
        {"null name", [&] { cryX509ValidateX509Name(nullptr); }, "name"},
        {"null time", [&] { cry___X509TryDecodeAsn1Time(nullptr); }, "time"},
        {"null flags text", [&] { cryX509KeyUsageFromString(nullptr); }, "pbs"},
    };
    // The expressions are escaped since the pattern is a regular expression. The calls run in a
    // child process, so bc is unchanged in the test itself.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_x509_decode_test
