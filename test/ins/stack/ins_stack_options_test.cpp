/* TLS/DTLS stack options and their vocabularies: the defaults of both sets and how a switch of set
   treats explicit members, restore and store against a second implementation in Python
   (test/ins/stack/ins_stack_options_model.py) on random stores, the edge cases of the store form,
   the certificate flags' policy flags for every word, and the setters' misuse. */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cry/x509/cry_x509_policy_flags.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "ins/base/ins_mode.h"
#include "ins/stack/ins_stack_openssl_security_level_private.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ins_stack_options_test {
namespace {

using Options = pb::Ref<insStackOptions>;
using Store = pb::Ref<pbStore>;

// Used as a temporary: the reference lasts to the end of the full expression, which covers the
// call that the string is passed to.
pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

// Takes over the caller's reference, so a getter's result can be passed straight in. A null string
// becomes (none), which shows up in a comparison instead of crashing it.
std::string text(pbString *adopted) { return adopted ? pbtest::textOf(adopted) : "(none)"; }

// A text that does not parse is recorded as a failure and replaced by an empty store, so that
// callers can use the result without a null check.
Store parse(const std::string &storeText)
{
    Store store = pbtest::storeFromText(storeText);
    EXPECT_TRUE(store) << storeText;
    return store ? std::move(store) : pb::adopt(pbStoreCreate());
}

// Parsing and printing the expected text gives it the same layout as the output it is compared
// with, so the spaces and line breaks in the literals below do not matter.
std::string canon(const std::string &storeText) { return pbtest::storeText(parse(storeText).get()); }

// Without full, members that still follow the defaults are left out; with it, their current values
// are written too.
std::string stored(insStackOptions *options, bool full)
{
    return pbtest::storeText(pb::adopt(insStackOptionsStore(options, full ? PB_TRUE : PB_FALSE)).get());
}

Options restored(const std::string &storeText) { return pb::adopt(insStackOptionsRestore(parse(storeText).get())); }

/* Every member that follows the defaults: value and is-default flag. */
struct Following {
    // Holds the values alone; the is-default flags come from markersOf(), in the same order. The
    // struct is filled by position in valuesOf() and in the tables of the tests, so a new or moved
    // field has to be changed in all of them.
    PB_INT fallback, flags, certificateFlags;
    bool purpose;
    PB_INT handshake, datagram, renegotiate, level;
};

Following valuesOf(insStackOptions *o)
{
    // An absent renegotiation interval reads as -1 here, so "none" can be compared like any other
    // value.
    return {insStackOptionsCryX509StackFallbackMode(o), insStackOptionsFlags(o), insStackOptionsCertificateFlags(o),
            insStackOptionsDisablePurposeVerification(o) != PB_FALSE, insStackOptionsHandshakeTimeout(o),
            insStackOptionsDtlsMaxDatagram(o), insStackOptionsDtlsRenegotiateInterval(o),
            insStackOptionsOpensslSecurityLevel(o)};
}

// One digit for each member, 1 while it follows the defaults and 0 once it is set. The order is
// fallback mode, flags, certificate flags, purpose, handshake time-out, datagram size, interval,
// level, so 11001111 means that certificate flags and purpose are explicit.
std::string markersOf(insStackOptions *o)
{
    std::string out;
    for (PB_BOOL marker :
         {insStackOptionsCryX509StackFallbackModeDefault(o), insStackOptionsFlagsDefault(o),
          insStackOptionsCertificateFlagsDefault(o), insStackOptionsDisablePurposeVerificationDefault(o),
          insStackOptionsHandshakeTimeoutDefault(o), insStackOptionsDtlsMaxDatagramDefault(o),
          insStackOptionsDtlsRenegotiateIntervalDefault(o), insStackOptionsOpensslSecurityLevelDefault(o)})
        out += marker ? '1' : '0';
    return out;
}

// Compares field by field; a field added to the struct but not here would let the tests pass over
// a difference in it.
bool operator==(const Following &a, const Following &b)
{
    return a.fallback == b.fallback && a.flags == b.flags && a.certificateFlags == b.certificateFlags &&
           a.purpose == b.purpose && a.handshake == b.handshake && a.datagram == b.datagram &&
           a.renegotiate == b.renegotiate && a.level == b.level;
}

/* Purpose verification stays on in a standard stack: libssl checks the peer's purpose by the end
   it plays. A DTLS-SRTP stack validates no chain and accepts any purpose. */
TEST(InsStackOptionsTest, DefaultsOfBothSets)
{
    // The two sets differ in three members: the fallback mode, the certificate flags and the
    // purpose switch. The 12 is 4 | 8, the bits that turn off validation of the client's and of
    // the server's chain. The -1 is an absent renegotiation interval.
    const Following standard = {INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK, 3, 0, false, 10000, 1400, -1,
                                INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM};
    const Following dtlsSrtp = {INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP, 3, 12, true, 10000, 1400, -1,
                                INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM};
    Options o = pb::adopt(insStackOptionsCreate());
    EXPECT_EQ(insStackOptionsDefaults(o.get()), INS_STACK_DEFAULTS_STANDARD);
    EXPECT_TRUE(valuesOf(o.get()) == standard);
    EXPECT_EQ(markersOf(o.get()), "11111111");
    EXPECT_FALSE(insStackOptionsHasCryX509StackName(o.get()));
    EXPECT_FALSE(insStackOptionsHasOpensslCipherList(o.get()));
    EXPECT_FALSE(insStackOptionsHasDtlsRenegotiateInterval(o.get()));
    EXPECT_FALSE(insStackOptionsDtlsDebug(o.get()));
    EXPECT_EQ(stored(o.get(), false), canon(""));
    // Even a full store leaves out the stack name and the cipher list while they are absent, as
    // they have no default value to write. Certificate flags of 0 are written as an empty string.
    EXPECT_EQ(stored(o.get(), true),
              canon("defaults \"INS_STACK_DEFAULTS_STANDARD\"\n"
                    "cryX509StackFallbackMode \"INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK\"\n"
                    "flags \"INS_STACK_FLAG_DISABLE_TLS_V1|INS_STACK_FLAG_DISABLE_TLS_V1_1\"\n"
                    "certificateFlags \"\"\n disablePurposeVerification false\n handshakeTimeout 10000\n"
                    "dtlsMaxDatagram 1400\n dtlsRenegotiateInterval -1\n dtlsDebug false\n"
                    "opensslSecurityLevel \"INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM\""));

    // Setters take the address of the reference, because they may have to put a new object in it.
    // Members that follow the defaults take the new set's values at once, and their markers stay
    // 1.
    insStackOptionsSetDefaults(o.ptr(), INS_STACK_DEFAULTS_DTLS_SRTP);
    EXPECT_TRUE(valuesOf(o.get()) == dtlsSrtp);
    EXPECT_EQ(markersOf(o.get()), "11111111");
    insStackOptionsSetDefaults(o.ptr(), INS_STACK_DEFAULTS_STANDARD);
    EXPECT_TRUE(valuesOf(o.get()) == standard);

    // Explicit members keep their values through switches; default setters follow the set.
    insStackOptionsSetCertificateFlags(o.ptr(), 0);
    // Both values equal the standard defaults, yet setting them makes them explicit. So the switch
    // to DTLS-SRTP leaves them at 0 and false, while the fallback mode, which was not set, moves
    // with the set.
    insStackOptionsSetDisablePurposeVerification(o.ptr(), PB_FALSE);
    insStackOptionsSetDefaults(o.ptr(), INS_STACK_DEFAULTS_DTLS_SRTP);
    EXPECT_EQ(insStackOptionsCertificateFlags(o.get()), 0);
    EXPECT_FALSE(insStackOptionsDisablePurposeVerification(o.get()));
    EXPECT_EQ(insStackOptionsCryX509StackFallbackMode(o.get()), INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP);
    EXPECT_EQ(markersOf(o.get()), "11001111");
    // Going back to the default picks the value of the set now in force, 12 and true, not the
    // standard values that held when the member was made explicit.
    insStackOptionsSetCertificateFlagsDefault(o.ptr());
    insStackOptionsSetDisablePurposeVerificationDefault(o.ptr());
    EXPECT_TRUE(valuesOf(o.get()) == dtlsSrtp);
    EXPECT_EQ(markersOf(o.get()), "11111111");
}

TEST(InsStackOptionsTest, MembersAndCopyOnWrite)
{
    Options o = pb::adopt(insStackOptionsCreate());
    // A second reference to the same object: the first setter now has to copy it and put the copy
    // in o. If it wrote in place, shared would change as well and its plain store would no longer
    // be empty.
    Options shared = o;
    insStackOptionsSetCryX509StackName(o.ptr(), str("x509").get());
    insStackOptionsSetOpensslCipherList(o.ptr(), str("HIGH:!aNULL").get());
    insStackOptionsSetDtlsRenegotiateInterval(o.ptr(), 60000);
    insStackOptionsSetDtlsDebug(o.ptr(), PB_TRUE);
    // Eleven bits are passed, but only nine flags exist, so the value reads back as 0x1ff.
    insStackOptionsSetFlags(o.ptr(), 0x7ff);
    insStackOptionsSetHandshakeTimeout(o.ptr(), 5);
    insStackOptionsSetDtlsMaxDatagram(o.ptr(), 9000);
    insStackOptionsSetOpensslSecurityLevel(o.ptr(), INS_STACK_OPENSSL_SECURITY_LEVEL_256);
    insStackOptionsSetCryX509StackFallbackMode(o.ptr(), INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP);
    EXPECT_NE(o.get(), shared.get());
    EXPECT_EQ(stored(shared.get(), false), canon(""));
    EXPECT_EQ(text(insStackOptionsCryX509StackName(o.get())), "x509");
    EXPECT_EQ(text(insStackOptionsOpensslCipherList(o.get())), "HIGH:!aNULL");
    EXPECT_EQ(insStackOptionsFlags(o.get()), 0x1ff);
    // The certificate flags and the purpose switch were not touched, so they alone still follow
    // the defaults, and they are the two such members missing from the plain store below.
    EXPECT_EQ(markersOf(o.get()), "00110000");
    EXPECT_EQ(stored(o.get(), false),
              canon("cryX509StackName \"x509\"\n"
                    "cryX509StackFallbackMode \"INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP\"\n"
                    "flags \"INS_STACK_FLAG_DISABLE_TLS_V1|INS_STACK_FLAG_DISABLE_TLS_V1_1|"
                    "INS_STACK_FLAG_DISABLE_TLS_V1_2|INS_STACK_FLAG_DISABLE_TLS_V1_3|INS_STACK_FLAG_DISABLE_DTLS_V1|"
                    "INS_STACK_FLAG_DISABLE_DTLS_V1_2|INS_STACK_FLAG_DISABLE_DH_ECDH|"
                    "INS_STACK_FLAG_DISABLE_SESSION_REUSE|INS_STACK_FLAG_INCLUDE_INSECURE_CIPHER_SUITES\"\n"
                    "handshakeTimeout 5\n dtlsMaxDatagram 9000\n dtlsRenegotiateInterval 60000\n dtlsDebug true\n"
                    "opensslSecurityLevel \"INS_STACK_OPENSSL_SECURITY_LEVEL_256\"\n opensslCipherList \"HIGH:!aNULL\""));
    // Deleting the interval is an explicit "none", stored as such.
    insStackOptionsDelDtlsRenegotiateInterval(o.ptr());
    EXPECT_FALSE(insStackOptionsHasDtlsRenegotiateInterval(o.get()));
    EXPECT_FALSE(insStackOptionsDtlsRenegotiateIntervalDefault(o.get()));
    // The interval is stored as -1 and comes back as an explicit absence. Had the store left the
    // key out, the restored options would follow the defaults again, with the marker at 1.
    Options again = restored(stored(o.get(), false));
    EXPECT_FALSE(insStackOptionsHasDtlsRenegotiateInterval(again.get()));
    EXPECT_FALSE(insStackOptionsDtlsRenegotiateIntervalDefault(again.get()));
    // Name and cipher list have no default marker, so deleting one simply drops its key. Debug has
    // none either, and false is not written in a plain store.
    insStackOptionsDelCryX509StackName(o.ptr());
    insStackOptionsDelOpensslCipherList(o.ptr());
    insStackOptionsSetDtlsDebug(o.ptr(), PB_FALSE);
    const std::string plain = stored(o.get(), false);
    EXPECT_EQ(plain.find("cryX509StackName"), std::string::npos);
    EXPECT_EQ(plain.find("opensslCipherList"), std::string::npos);
    EXPECT_EQ(plain.find("dtlsDebug"), std::string::npos);

    // Options compare by identity: the stack tells a new value by its object.
    Options a = pb::adopt(insStackOptionsCreate()), b = pb::adopt(insStackOptionsCreate());
    // Two fresh objects hold equal values and still compare unequal. That is why the copy below is
    // checked through its stored text and its markers.
    EXPECT_FALSE(insStackOptionsEquals(a.get(), b.get()));
    EXPECT_TRUE(insStackOptionsEquals(a.get(), a.get()));
    Options copy = pb::adopt(insStackOptionsCreateFrom(o.get()));
    EXPECT_EQ(stored(copy.get(), true), stored(o.get(), true));
    EXPECT_EQ(markersOf(copy.get()), markersOf(o.get()));
}

/* A program's own X.509 stack: held and copied with the options, never stored, even full. */
TEST(InsStackOptionsTest, TheX509StackObjectIsNeverStored)
{
    auto x509 = pb::adopt(cryX509StackCreate(pb::adopt(cryX509StackOptionsCreate()).get(), nullptr));
    Options o = pb::adopt(insStackOptionsCreate());
    EXPECT_FALSE(insStackOptionsHasCryX509Stack(o.get()));
    // Reading an absent stack gives null, whereas the setter does not accept null; removing a
    // stack is done with the Del call.
    EXPECT_EQ(insStackOptionsCryX509Stack(o.get()), nullptr);
    Options shared = o;
    insStackOptionsSetCryX509Stack(o.ptr(), x509.get());
    // Setting the stack obeys copy-on-write like the other members, so the object behind shared
    // stays without one.
    EXPECT_NE(o.get(), shared.get());
    EXPECT_FALSE(insStackOptionsHasCryX509Stack(shared.get()));
    EXPECT_TRUE(insStackOptionsHasCryX509Stack(o.get()));
    EXPECT_EQ(pb::adopt(insStackOptionsCryX509Stack(o.get())).get(), x509.get());
    // The options in shared differ from o only in the missing stack, so equal texts in both forms
    // prove that no trace of it is written.
    for (bool full : {false, true}) EXPECT_EQ(stored(o.get(), full), stored(shared.get(), full)) << full;
    Options copy = pb::adopt(insStackOptionsCreateFrom(o.get()));
    EXPECT_EQ(pb::adopt(insStackOptionsCryX509Stack(copy.get())).get(), x509.get());
    // Even a full store followed by a restore loses the stack; a program has to set it again on
    // restored options.
    EXPECT_FALSE(insStackOptionsHasCryX509Stack(
        pb::adopt(insStackOptionsRestore(pb::adopt(insStackOptionsStore(o.get(), PB_TRUE)).get())).get()));
    // Deleting from the copy must not reach o, even though both hold the same stack object.
    insStackOptionsDelCryX509Stack(copy.ptr());
    EXPECT_FALSE(insStackOptionsHasCryX509Stack(copy.get()));
    EXPECT_TRUE(insStackOptionsHasCryX509Stack(o.get()));
}

TEST(InsStackOptionsTest, StoredEdgeCases)
{
    // A value that cannot be used counts as absent: handshakeTimeout 0 leaves the default and
    // stores nothing. A usable value becomes explicit even when it equals the default, so 10000 is
    // written back. The vocabularies accept a number as text, so defaults "1" is DTLS-SRTP and
    // level "6" is 256, while "7" is past the end.
    struct Row {
        // Flag words are lenient piece by piece: in 4096|INS_STACK_FLAG_DISABLE_DH_ECDH the
        // unknown bit is dropped and the name kept. A word with only an unknown name becomes an
        // explicit 0, written as an empty string, and does not fall back to the default 3.
        const char *stored;
        // For the renegotiation interval -1 is the stored form of "none" and is kept, whereas 0
        // and -5 are unusable and leave the member on its default.
        const char *plain;  // stored again, not full
    } rows[] = {
        {"defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"", "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\""},
        {"defaults \"1\"", "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\""},
        {"defaults \"INS_STACK_DEFAULTS_STANDARD\"", ""},
        {"defaults \"IN_TLS_DEFAULTS_DTLS_SRTP\"", ""},
        {"dtlsRenegotiateInterval 0", ""},
        {"dtlsRenegotiateInterval -5", ""},
        {"dtlsRenegotiateInterval -1", "dtlsRenegotiateInterval -1"},
        {"dtlsRenegotiateInterval \"250\"", "dtlsRenegotiateInterval 250"},
        {"handshakeTimeout 0", ""},
        {"handshakeTimeout \"soon\"", ""},
        {"handshakeTimeout 10000", "handshakeTimeout 10000"},
        {"certificateFlags \"INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT|INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT\"",
         "certificateFlags \"INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT\""},
        {"certificateFlags \"3\"", "certificateFlags \"INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT\""},
        {"flags \"4096|INS_STACK_FLAG_DISABLE_DH_ECDH\"", "flags \"INS_STACK_FLAG_DISABLE_DH_ECDH\""},
        {"flags \"IN_TLS_FLAG_DISABLE_TLS_V1\"", "flags \"\""},
        {"cryX509StackFallbackMode \"INS_STACK_CRY_X509_STACK_FALLBACK_MODE_NONE\"", ""},
        {"cryX509StackName \"bad name\"", ""},
        {"cryX509StackName \"x509.stack-1\"", "cryX509StackName \"x509.stack-1\""},
        {"opensslSecurityLevel \"7\"", ""},
        {"opensslSecurityLevel \"6\"", "opensslSecurityLevel \"INS_STACK_OPENSSL_SECURITY_LEVEL_256\""},
        {"dtlsDebug false", ""},
        {"dtlsDebug \"true\"", "dtlsDebug true"},
        {"disablePurposeVerification false", "disablePurposeVerification false"},
        {"opensslCipherList \"\"", "opensslCipherList \"\""},
        // A set value overrides the DTLS-SRTP default, whichever key comes first in the text.
        {"certificateFlags \"\"\n defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"",
         "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n certificateFlags \"\""},
    };
    for (const Row &row : rows) {
        Options o = restored(row.stored);
        EXPECT_EQ(stored(o.get(), false), canon(row.plain)) << row.stored;
        // The plain store restores to the same options.
        EXPECT_EQ(stored(restored(stored(o.get(), false)).get(), true), stored(o.get(), true)) << row.stored;
    }
    Options srtp = restored("defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"");
    // The stored set also decides the members whose keys are absent, which is how 12 appears
    // without a certificateFlags key.
    EXPECT_EQ(insStackOptionsCryX509StackFallbackMode(srtp.get()), INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP);
    EXPECT_EQ(insStackOptionsCertificateFlags(srtp.get()), 12);
    EXPECT_EQ(insStackOptionsHandshakeTimeout(restored("handshakeTimeout 0").get()), 10000);
    // Bit 1 stops the request for a client certificate, which leaves nothing to demand, so bit 2
    // beside it is redundant and removed: 3 becomes 1. Of 0xff the seven known bits give 0x7f, and
    // without bit 2 that is 0x7d.
    EXPECT_EQ(insStackCertificateFlagsNormalize(3), 1);
    EXPECT_EQ(insStackFlagsNormalize(0xfff), 0x1ff);
    EXPECT_EQ(insStackCertificateFlagsNormalize(0xff), 0x7d);
}

/* Random stores, every key absent, valid, mistyped, an unknown name, a name that is no object
   name, or 0, -1, -5 and 2^63-1; the peer's seed follows GoogleTest's. */
TEST(InsStackOptionsTest, RestoreAndStoreMatchThePeer)
{
    const std::string file = ::testing::TempDir() + "/ins_stack_options_cases";
    // Outside a run that sets the variable, the script is looked for under the current directory.
    // The null check is needed, as a std::string cannot be built from a null pointer.
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    // The seed and the number of cases are part of the command, and a failure prints it whole, so
    // the generating call can be repeated by hand.
    const std::string command = "/usr/bin/python3 " + std::string(sourceDir ? sourceDir : ".") +
                                "/test/ins/stack/ins_stack_options_model.py cases '" + file + "' " +
                                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + " 10000";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    Store doc = pbtest::storeFromFile(file);
    ASSERT_TRUE(doc);
    Store cases = pb::adopt(pbStoreStoreCstr(doc.get(), "cases", -1));
    ASSERT_TRUE(cases);
    // Without this check a file with few or no cases would pass, since the loop would simply have
    // less to compare.
    ASSERT_EQ(pbStoreLength(cases.get()), 10000);
    int wrong = 0;
    // Stops after about ten mismatches to keep the report readable. The count is tested once for
    // each case and a case can add two, so it may end at 11.
    for (PB_INT i = 0; i < pbStoreLength(cases.get()) && wrong < 10; i++) {
        Store c = pb::adopt(pbStoreStoreAt(cases.get(), i));
        Store in = pb::adopt(pbStoreStoreCstr(c.get(), "in", -1));
        // Both forms are written from the same restored object, so this also shows that storing
        // the full form leaves the options as they were for the plain one.
        Options o = pb::adopt(insStackOptionsRestore(in.get()));
        for (bool full : {true, false}) {
            Store expected = pb::adopt(pbStoreStoreCstr(c.get(), full ? "full" : "plain", -1));
            Store got = pb::adopt(insStackOptionsStore(o.get(), full ? PB_TRUE : PB_FALSE));
            const std::string gotText = pbtest::storeText(got.get()), expectedText = pbtest::storeText(expected.get());
            EXPECT_EQ(gotText, expectedText) << (full ? "full" : "plain") << " of\n" << pbtest::storeText(in.get());
            wrong += gotText != expectedText;
        }
    }
}

/* Every certificate word, both modes, against the translation table. */
TEST(InsStackCertificateFlagsTest, PolicyFlagsOfEveryWord)
{
    // 128 words cover every combination of the seven certificate flags. Those for requesting and
    // demanding a client certificate add nothing to the expected value, because they have no
    // policy flag.
    for (PB_INT word = 0; word < 128; word++) {
        for (PB_INT mode : {INS_MODE_CLIENT, INS_MODE_SERVER}) {
            PB_INT expected = 0;
            // Each end validates the other's chain, so the flag about the server counts in client
            // mode and the flag about the client in server mode.
            if (mode == INS_MODE_CLIENT && (word & INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER))
                expected |= CRY_X509_POLICY_FLAG_DISABLE_VALIDATION;
            if (mode == INS_MODE_SERVER && (word & INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT))
                expected |= CRY_X509_POLICY_FLAG_DISABLE_VALIDATION;
            if (word & INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS)
                expected |= CRY_X509_POLICY_FLAG_DISABLE_SUBJECT_CHECKS;
            if (word & INS_STACK_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING)
                expected |= CRY_X509_POLICY_FLAG_DISABLE_WILDCARD_PROCESSING;
            if (word & INS_STACK_CERTIFICATE_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS)
                expected |= CRY_X509_POLICY_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS;
            EXPECT_EQ(insStackCertificateFlagsToCryX509PolicyFlags(word, mode), expected) << word << " mode " << mode;
        }
    }
    // Plain numbers this time, so a changed constant is noticed, which the loop above would follow
    // silently. The unknown bit 0x100 in the last line must not alter the result.
    EXPECT_EQ(insStackCertificateFlagsToCryX509PolicyFlags(8, INS_MODE_CLIENT), 1);
    EXPECT_EQ(insStackCertificateFlagsToCryX509PolicyFlags(8, INS_MODE_SERVER), 0);
    EXPECT_EQ(insStackCertificateFlagsToCryX509PolicyFlags(4, INS_MODE_SERVER), 1);
    EXPECT_EQ(insStackCertificateFlagsToCryX509PolicyFlags(0x100 | 4, INS_MODE_SERVER), 1);
}

TEST(InsStackVocabularyTest, NamesBothWays)
{
    struct Row {
        pbString *(*toString)(PB_INT);
        PB_INT (*fromString)(pbString *);
        // Number of values, which run from 0 without gaps; count itself is therefore the first
        // value out of range.
        PB_INT count;
        const char *first, *last;
    } rows[] = {
        {insStackDefaultsToString, insStackDefaultsFromString, 2, "INS_STACK_DEFAULTS_STANDARD",
         "INS_STACK_DEFAULTS_DTLS_SRTP"},
        {insStackCryX509StackFallbackModeToString, insStackCryX509StackFallbackModeFromString, 2,
         "INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK", "INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP"},
        {insStackOpensslSecurityLevelToString, insStackOpensslSecurityLevelFromString, 7,
         "INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM", "INS_STACK_OPENSSL_SECURITY_LEVEL_256"},
    };
    for (const Row &row : rows) {
        // The names at both ends are pinned as text, because the round trip below would still
        // succeed if both directions shared the same shifted table.
        EXPECT_EQ(text(row.toString(0)), row.first);
        EXPECT_EQ(text(row.toString(row.count - 1)), row.last);
        for (PB_INT v = 0; v < row.count; v++) EXPECT_EQ(row.fromString(pb::adopt(row.toString(v)).get()), v);
        // Numbers are accepted as text, so the range has to be checked too: "2" for the defaults
        // yields -1, just as an unknown name does.
        EXPECT_EQ(row.fromString(str(std::to_string(row.count).c_str()).get()), -1);
        EXPECT_EQ(row.fromString(str("UNKNOWN").get()), -1);
    }
    // Indexed by the vocabulary's value, which is one higher than libssl's level: 0, the system
    // setting, gives -1, which is no libssl level, and 6 gives 5.
    const PB_INT openssl[] = {-1, 0, 1, 2, 3, 4, 5};
    for (PB_INT level = 0; level < 7; level++)
        EXPECT_EQ(ins___StackOpensslSecurityLevelToInt(level), openssl[level]) << level;
    // 0x181 is 256 + 128 + 1; the names come out from the lowest bit up, joined by a bar.
    EXPECT_EQ(text(insStackFlagsToString(0x181)),
              "INS_STACK_FLAG_DISABLE_TLS_V1|INS_STACK_FLAG_DISABLE_SESSION_REUSE|"
              "INS_STACK_FLAG_INCLUDE_INSECURE_CIPHER_SUITES");
    // The unknown name in the middle is skipped without spoiling the rest, and the order of names
    // does not matter: 64 + 1 is 65.
    EXPECT_EQ(insStackFlagsFromString(str("INS_STACK_FLAG_DISABLE_DH_ECDH|NOPE|INS_STACK_FLAG_DISABLE_TLS_V1").get()), 65);
    EXPECT_EQ(insStackCertificateFlagsFromString(
                  str("INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT|INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT").get()),
              1);
    // Writing normalizes as well as reading, so 3 yields the request flag's name alone.
    EXPECT_EQ(text(insStackCertificateFlagsToString(3)), "INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT");
}

TEST(InsStackOptionsDeathTest, Misuse)
{
    Options o = pb::adopt(insStackOptionsCreate());
    // A path without its extension, the start of what the abort report has to name. The
    // expressions in the table repeat the text of the checks, spaces included, so rewording a
    // check means changing its row.
    const std::string file = "source/ins/stack/ins_stack_options";
    struct Case {
        const char *what;
        // Two rows tell the null cases apart: a null address fails the check of options, while a
        // variable that holds no object, as from Options().ptr(), fails the check of *options. The
        // interval row shows that -1 means "none" only in a store; the setter refuses it.
        std::function<void()> call;
        std::string file, expression;
    } cases[] = {
        {"defaults 2", [&] { insStackOptionsSetDefaults(o.ptr(), 2); }, file, "INS_STACK_DEFAULTS_OK( dflt )"},
        {"fallback -1", [&] { insStackOptionsSetCryX509StackFallbackMode(o.ptr(), -1); }, file,
         "INS_STACK_CRY_X509_STACK_FALLBACK_MODE_OK( fallback )"},
        {"time-out 0", [&] { insStackOptionsSetHandshakeTimeout(o.ptr(), 0); }, file, "handshakeTimeout > 0"},
        {"datagram 0", [&] { insStackOptionsSetDtlsMaxDatagram(o.ptr(), 0); }, file, "maxDatagram > 0"},
        {"interval -1", [&] { insStackOptionsSetDtlsRenegotiateInterval(o.ptr(), -1); }, file,
         "renegotiateInterval > 0"},
        {"level 7", [&] { insStackOptionsSetOpensslSecurityLevel(o.ptr(), 7); }, file,
         "INS_STACK_OPENSSL_SECURITY_LEVEL_OK( securityLevel )"},
        {"invalid name", [&] { insStackOptionsSetCryX509StackName(o.ptr(), str("a b").get()); }, file,
         "csObjectRecordNameOk( stackName )"},
        {"null name", [&] { insStackOptionsSetCryX509StackName(o.ptr(), nullptr); }, file, "stackName"},
        {"null cipher list", [&] { insStackOptionsSetOpensslCipherList(o.ptr(), nullptr); }, file, "cipherList"},
        {"null X.509 stack", [&] { insStackOptionsSetCryX509Stack(o.ptr(), nullptr); }, file, "stack"},
        {"null variable", [] { insStackOptionsSetFlags(nullptr, 0); }, file, "options"},
        {"null options", [] { insStackOptionsSetDtlsDebug(Options().ptr(), PB_TRUE); }, file, "*options"},
        {"null options read", [] { insStackOptionsFlags(nullptr); }, file, "options"},
        {"null store", [] { insStackOptionsRestore(nullptr); }, file, "store"},
        {"mode 2", [] { insStackCertificateFlagsToCryX509PolicyFlags(0, 2); },
         "source/ins/stack/ins_stack_certificate_flags", "INS_MODE_OK( mode )"},
        {"level name 7", [] { pb::adopt(insStackOpensslSecurityLevelToString(7)); },
         "source/ins/stack/ins_stack_openssl_security_level", "INS_STACK_OPENSSL_SECURITY_LEVEL_OK( securityLevel )"},
        {"level int -1", [] { ins___StackOpensslSecurityLevelToInt(-1); },
         "source/ins/stack/ins_stack_openssl_security_level", "INS_STACK_OPENSSL_SECURITY_LEVEL_OK( securityLevel )"},
        {"defaults name 2", [] { pb::adopt(insStackDefaultsToString(2)); }, "source/ins/stack/ins_stack_defaults",
         "INS_STACK_DEFAULTS_OK( dflt )"},
    };
    // EXPECT_DEATH makes the call in a child process, so the abort does not end the test and each
    // row finds o as it was created.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.what;
}

}  // namespace
}  // namespace ins_stack_options_test
