/* X.509 stack options: the store form with and without defaults and private data, restore of
   members by name, number, garbage and the wrong kind, the default markers, the compare order,
   copy on write, seeded random stores from test/cry/x509stack/cry_x509_stack_options_model.py and
   the setters' misuse. */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/generate/cry_generate_certificate.h"
#include "cry/generate/cry_generate_ec_key_pair.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_san.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "in/base/in_address.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"

namespace cry_x509_stack_options_test {

namespace {

using Options = pb::Ref<struct cryX509StackOptions>;
using Store = pb::Ref<pbStore>;

using crytest::str;

// Exercises the options by setting members directly, by restoring them from store text and by
// storing them again, and compares the results as text or with Equals and Compare. Four members
// (both modes, trustIdentity and policyFlags) carry a marker saying that they stand at their
// default; a plain store leaves out marked members and a full store writes them, and much of what
// is checked turns on that difference. Tests start from fresh() or everything() and edit through
// ptr(), as a setter may replace a shared object. Certificates and keys come from files that
// materialPath makes on first use.
Options fresh() { return pb::adopt(cryX509StackOptionsCreate()); }

std::string text(pbStore *store) { return pbtest::storeText(store); }

// full also writes the members still marked as default; withKey lets the identity's private key
// into the store. The two are independent of each other.
std::string stored(struct cryX509StackOptions *options, bool full, bool withKey)
{
    return text(pb::adopt(cryX509StackOptionsStore(options, full, withKey)).get());
}

// Text that does not parse fails the test, and an empty store takes its place, because restoring
// from null ends the program, as the misuse test shows.
Options restored(const std::string &storeText)
{
    auto store = pbtest::storeFromText(storeText);
    EXPECT_TRUE(store) << storeText;
    return pb::adopt(cryX509StackOptionsRestore(store ? store.get() : pb::adopt(pbStoreCreate()).get()));
}

// Sends expected text through the same parser and writer as the actual text, so comparisons don't
// depend on how a literal is laid out.
std::string normal(const std::string &storeText)
{
    auto store = pbtest::storeFromText(storeText);
    EXPECT_TRUE(store) << storeText;
    return store ? text(store.get()) : "";
}

/* The certificates the options hold, NAME.pem for root, inter and leaf, and leaf.key, made once
   in the program: the options only carry them, so self-signed ones of P-256 keys serve. */
std::string materialPath(const std::string &file)
{
    // Runs once, on the first request for a path. A name whose key or certificate could not be
    // made is reported and skipped, so its files are absent for the tests that ask for them later.
    static const std::string dir = [] {
        const std::string d = crytest::tempDir("stack_options_material");
        for (const char *name : {"root", "inter", "leaf"}) {
            auto key = pb::adopt(cryTryGenerateEcKeyPair(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1));
            auto cert = pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, str(name).get(), 365));
            EXPECT_TRUE(key && cert) << name;
            if (!key || !cert) continue;
            crytest::writeFile(
                d + "/" + name + ".pem",
                crytest::raw(pb::adopt(cryPemEncode(pb::adopt(cryX509CertificatePem(cert.get())).get())).get()));
            crytest::writeFile(
                d + "/" + name + ".key",
                crytest::raw(pb::adopt(cryPemEncode(pb::adopt(cryPkeyPrivatePem(key.get())).get())).get()));
        }
        return d;
    }();
    return dir + "/" + file;
}

// A certificate that can't be read fails the test but not the call: the list comes back without
// it, in the order of the remaining names.
pb::Ref<cryX509Certificates> certificates(const std::vector<std::string> &names)
{
    auto certs = pb::adopt(cryX509CertificatesCreate());
    for (const std::string &name : names) {
        auto cert = crytest::certificateOfFile(materialPath(name + ".pem"));
        EXPECT_TRUE(cert) << name;
        if (cert) cryX509CertificatesAppendCertificate(certs.ptr(), cert.get());
    }
    return certs;
}

/* leaf's identity: key, certificate and one extra certificate. */
pb::Ref<cryX509Identity> keyedIdentity()
{
    // Each call builds a new object, so comparing a restored identity with another keyedIdentity()
    // compares contents and not pointers. The key and certificate files are made once, so those
    // contents agree within a run.
    auto ident = pb::adopt(cryX509IdentityCreate());
    auto key = crytest::pemOfFile(materialPath("leaf.key"));
    EXPECT_TRUE(key);
    if (key) cryX509IdentitySetPrivateKey(ident.ptr(), pb::adopt(cryPkeyPrivateTryCreateFromPem(key.get())).get());
    cryX509IdentitySetCertificate(ident.ptr(), crytest::certificateOfFile(materialPath("leaf.pem")).get());
    cryX509IdentitySetExtraCertificates(ident.ptr(), certificates({"inter"}).get());
    return ident;
}

pb::Ref<cryX509Sans> sansOf(const char *dnsName)
{
    auto sans = pb::adopt(cryX509SansCreate());
    cryX509SansSet(sans.ptr(), pb::adopt(cryX509SanCreateDnsName(str(dnsName).get())).get());
    return sans;
}

// The text has to be 32 upper-case hex digits; the restore cases below refuse lower case, 31 or 33
// digits and a G.
pb::Ref<pbIdentifier> identifier(const char *hex) { return pb::adopt(pbIdentifierTryCreateFromString(str(hex).get())); }

/* Options with every member set away from its default. */
Options everything()
{
    Options o = fresh();
    cryX509StackOptionsSetIdentityMode(o.ptr(), CRY_X509_STACK_IDENTITY_MODE_VAULT);
    cryX509StackOptionsSetIdentity(o.ptr(), keyedIdentity().get());
    cryX509StackOptionsSetIdentityVaultIdentifier(o.ptr(), identifier("0123456789ABCDEF0123456789ABCDEF").get());
    cryX509StackOptionsSetTrustMode(o.ptr(), CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED);
    cryX509StackOptionsSetSynchronizedTrustedCertificates(o.ptr(), certificates({"inter"}).get());
    cryX509StackOptionsSetTrustedCertificates(o.ptr(), certificates({"root", "inter"}).get());
    cryX509StackOptionsSetTrustedSans(o.ptr(), sansOf("peer.test").get());
    // 7 makes the store round trips meet a true value other than 1.
    cryX509StackOptionsSetTrustIdentity(o.ptr(), 7);
    // 0x100 lies outside the flag bits that are kept (the text "255" restores as 15 below), so
    // only the named flag is expected to survive.
    cryX509StackOptionsSetPolicyFlags(o.ptr(), CRY_X509_POLICY_FLAG_DISABLE_SUBJECT_CHECKS | 0x100);
    return o;
}

// True means that the member still counts as default. The initialisers in the tests follow this
// order, so {true, true, false, true} says that trustIdentity alone was given explicitly.
struct Markers {
    bool identityMode, trustMode, trustIdentity, policyFlags;
};

void expectMarkers(struct cryX509StackOptions *o, Markers m)
{
    EXPECT_EQ((bool)cryX509StackOptionsIdentityModeDefault(o), m.identityMode);
    EXPECT_EQ((bool)cryX509StackOptionsTrustModeDefault(o), m.trustMode);
    EXPECT_EQ((bool)cryX509StackOptionsTrustIdentityDefault(o), m.trustIdentity);
    EXPECT_EQ((bool)cryX509StackOptionsPolicyFlagsDefault(o), m.policyFlags);
}

TEST(CryX509StackOptionsTest, DefaultsStoreEmptyOrTheFourMarkedMembers)
{
    Options o = fresh();
    // Every marker is set, so the plain form has nothing to write even with the private key
    // allowed. The full form writes the same four defaults out, and no line for the absent
    // identity, identifier or lists.
    EXPECT_EQ(stored(o.get(), false, true), "");
    EXPECT_EQ(stored(o.get(), true, true), normal("identityMode \"CRY_X509_STACK_IDENTITY_MODE_FIXED\"\n"
                                                  "trustMode \"CRY_X509_STACK_TRUST_MODE_FIXED\"\n"
                                                  "trustIdentity false\n"
                                                  "policyFlags \"\"\n"));
    expectMarkers(o.get(), {true, true, true, true});
    EXPECT_EQ(cryX509StackOptionsIdentityMode(o.get()), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    EXPECT_EQ(cryX509StackOptionsTrustMode(o.get()), CRY_X509_STACK_TRUST_MODE_FIXED);
    EXPECT_FALSE(cryX509StackOptionsHasIdentity(o.get()));
    // Absent single objects read as null, while the lists and SANs checked below read as empty
    // objects, so a caller may take their length without a null check.
    EXPECT_EQ(cryX509StackOptionsIdentity(o.get()), nullptr);
    EXPECT_FALSE(cryX509StackOptionsHasIdentityVaultIdentifier(o.get()));
    EXPECT_EQ(cryX509StackOptionsIdentityVaultIdentifier(o.get()), nullptr);
    for (auto list : {cryX509StackOptionsTrustedCertificates, cryX509StackOptionsSynchronizedTrustedCertificates}) {
        auto certs = pb::adopt(list(o.get()));
        ASSERT_TRUE(certs);
        EXPECT_EQ(cryX509CertificatesCertificatesLength(certs.get()), 0);
    }
    auto sans = pb::adopt(cryX509StackOptionsTrustedSans(o.get()));
    ASSERT_TRUE(sans);
    EXPECT_EQ(cryX509SansLength(sans.get()), 0);
    EXPECT_FALSE(cryX509StackOptionsTrustIdentity(o.get()));
    EXPECT_EQ(cryX509StackOptionsPolicyFlags(o.get()), 0);
}

/* Each marked member set to the value it already has: the marker goes, the plain store writes the
   member and the options differ from fresh ones; the Default setter brings both back. */
TEST(CryX509StackOptionsTest, SettingTheDefaultValueClearsTheMarker)
{
    // set gives the member its default value explicitly and setDefault goes back. The policyFlags
    // case sets 0x100, a bit that is not kept, so the value stays 0 and yet the marker goes.
    struct Case {
        const char *key;
        std::function<void(struct cryX509StackOptions **)> set, setDefault;
        std::function<bool(struct cryX509StackOptions *)> marked;
        const char *line;
    } cases[] = {
        {"identityMode", [](auto o) { cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_FIXED); },
         cryX509StackOptionsSetIdentityModeDefault, cryX509StackOptionsIdentityModeDefault,
         "identityMode \"CRY_X509_STACK_IDENTITY_MODE_FIXED\"\n"},
        {"trustMode", [](auto o) { cryX509StackOptionsSetTrustMode(o, CRY_X509_STACK_TRUST_MODE_FIXED); },
         cryX509StackOptionsSetTrustModeDefault, cryX509StackOptionsTrustModeDefault,
         "trustMode \"CRY_X509_STACK_TRUST_MODE_FIXED\"\n"},
        {"trustIdentity", [](auto o) { cryX509StackOptionsSetTrustIdentity(o, PB_FALSE); },
         cryX509StackOptionsSetTrustIdentityDefault, cryX509StackOptionsTrustIdentityDefault, "trustIdentity false\n"},
        {"policyFlags", [](auto o) { cryX509StackOptionsSetPolicyFlags(o, 0x100); },
         cryX509StackOptionsSetPolicyFlagsDefault, cryX509StackOptionsPolicyFlagsDefault, "policyFlags \"\"\n"},
    };
    Options defaults = fresh();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Options o = fresh();
        c.set(o.ptr());
        EXPECT_FALSE(c.marked(o.get()));
        // One marker is cleared, so the plain store consists of exactly that member's line.
        EXPECT_EQ(stored(o.get(), false, false), normal(c.line));
        // The values are the same on both sides; only the marker differs, which shows that it
        // takes part in equality.
        EXPECT_FALSE(cryX509StackOptionsEquals(o.get(), defaults.get()));
        c.setDefault(o.ptr());
        EXPECT_TRUE(c.marked(o.get()));
        EXPECT_EQ(stored(o.get(), false, false), "");
        EXPECT_TRUE(cryX509StackOptionsEquals(o.get(), defaults.get()));
    }
    // A set marker also restores the default value.
    Options o = everything();
    cryX509StackOptionsSetIdentityModeDefault(o.ptr());
    cryX509StackOptionsSetTrustModeDefault(o.ptr());
    cryX509StackOptionsSetTrustIdentityDefault(o.ptr());
    cryX509StackOptionsSetPolicyFlagsDefault(o.ptr());
    // everything() held VAULT, SYNCHRONIZED, a true value and a flag, so a setter that touched
    // only the marker would leave one of them visible here.
    EXPECT_EQ(cryX509StackOptionsIdentityMode(o.get()), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    EXPECT_EQ(cryX509StackOptionsTrustMode(o.get()), CRY_X509_STACK_TRUST_MODE_FIXED);
    EXPECT_FALSE(cryX509StackOptionsTrustIdentity(o.get()));
    EXPECT_EQ(cryX509StackOptionsPolicyFlags(o.get()), 0);
}

TEST(CryX509StackOptionsTest, ModesRestoreByNameOrNumberOnly)
{
    // The marker columns separate a refused text from an accepted zero, which the mode alone can't
    // do: "0" gives mode 0 with the marker cleared, "3" gives mode 0 with the marker kept. Refused
    // are short names, names in lower case, names of the other enumeration, numbers outside 0 to 2
    // and nested stores; a number is read both as text and as a bare number.
    struct Case {
        const char *store;
        PB_INT identityMode, trustMode;
        bool identityMarked, trustMarked;
    } cases[] = {
        {"identityMode \"CRY_X509_STACK_IDENTITY_MODE_GENERATE\"\n", 1, 0, false, true},
        {"identityMode \"1\"\n", 1, 0, false, true},
        {"identityMode \"GENERATE\"\n", 0, 0, true, true},
        {"identityMode \"CRY_X509_STACK_IDENTITY_MODE_FIXED\"\n", 0, 0, false, true},
        {"identityMode \"3\"\n", 0, 0, true, true},
        {"identityMode \"-1\"\n", 0, 0, true, true},
        {"identityMode \"cry_x509_stack_identity_mode_vault\"\n", 0, 0, true, true},
        {"identityMode \"CRY_X509_STACK_TRUST_MODE_SYSTEM\"\n", 0, 0, true, true},
        {"identityMode {\n a \"2\"\n}\n", 0, 0, true, true},
        {"identityMode 2\n", 2, 0, false, true},
        {"trustMode \"CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED\"\n", 0, 2, true, false},
        {"trustMode \"1\"\n", 0, 1, true, false},
        {"trustMode \"SYSTEM\"\n", 0, 0, true, true},
        {"trustMode \"CRY_X509_STACK_IDENTITY_MODE_VAULT\"\n", 0, 0, true, true},
        {"trustMode \"0\"\n", 0, 0, true, false},
        {"trustMode [ \"1\" ]\n", 0, 0, true, true},
        {"identityMode \"2\"\ntrustMode \"2\"\n", 2, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.store);
        Options o = restored(c.store);
        EXPECT_EQ(cryX509StackOptionsIdentityMode(o.get()), c.identityMode);
        EXPECT_EQ(cryX509StackOptionsTrustMode(o.get()), c.trustMode);
        EXPECT_EQ((bool)cryX509StackOptionsIdentityModeDefault(o.get()), c.identityMarked);
        EXPECT_EQ((bool)cryX509StackOptionsTrustModeDefault(o.get()), c.trustMarked);
    }
    // The names both ways, and text that names nothing.
    struct Name {
        PB_INT mode;
        const char *identity, *trust;
    } names[] = {{0, "CRY_X509_STACK_IDENTITY_MODE_FIXED", "CRY_X509_STACK_TRUST_MODE_FIXED"},
                 {1, "CRY_X509_STACK_IDENTITY_MODE_GENERATE", "CRY_X509_STACK_TRUST_MODE_SYSTEM"},
                 {2, "CRY_X509_STACK_IDENTITY_MODE_VAULT", "CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED"}};
    // Goes from number to name and back for both enumerations, and also reads the number written
    // as text: 2 gives the VAULT name, and both that name and "2" give 2.
    for (const Name &n : names) {
        EXPECT_EQ(pbtest::textOf(cryX509StackIdentityModeToString(n.mode)), n.identity);
        EXPECT_EQ(pbtest::textOf(cryX509StackTrustModeToString(n.mode)), n.trust);
        EXPECT_EQ(cryX509StackIdentityModeFromString(str(n.identity).get()), n.mode);
        EXPECT_EQ(cryX509StackTrustModeFromString(str(n.trust).get()), n.mode);
        EXPECT_EQ(cryX509StackIdentityModeFromString(str(std::to_string(n.mode).c_str()).get()), n.mode);
    }
    // -1 lies outside the modes, so failure can't be mistaken for FIXED, which is 0. "1x" shows
    // that a number must fill the whole text, and the trust mode's name that the enumerations are
    // kept apart.
    for (const char *garbage : {"", "3", "VAULT", "CRY_X509_STACK_TRUST_MODE_SYSTEM", "1x"})
        EXPECT_EQ(cryX509StackIdentityModeFromString(str(garbage).get()), -1) << garbage;
}

/* Each member given in the wrong kind, or unreadable, leaves the field at its default and marked. */
TEST(CryX509StackOptionsTest, WrongKindsAndUnreadableMembersCountAsAbsent)
{
    // The identifier cases are, in order, a nested store, lower case, 31 digits, 33 digits and a
    // digit beyond F. One bad element voids a whole certificate list, and the SAN fails by the
    // empty label in "a..b". The last case pairs an unknown key with IdentityMode, as keys are
    // matched with their case.
    const char *cases[] = {
        "identity \"a text\"\n",
        "identityVaultIdentifier {\n a \"0123456789ABCDEF0123456789ABCDEF\"\n}\n",
        "identityVaultIdentifier \"0123456789abcdef0123456789abcdef\"\n",
        "identityVaultIdentifier \"0123456789ABCDEF0123456789ABCDE\"\n",
        "identityVaultIdentifier \"0123456789ABCDEF0123456789ABCDEF0\"\n",
        "identityVaultIdentifier \"G123456789ABCDEF0123456789ABCDEF\"\n",
        "synchronizedTrustedCertificates \"x\"\n",
        "trustedCertificates \"x\"\n",
        "trustedCertificates []\n",
        "trustedCertificates [\n {\n a \"1\"\n }\n \"line\"\n]\n",
        "trustedSans \"peer.test\"\n",
        "trustedSans [\n {\n type \"CRY_X509_SAN_TYPE_DNS_NAME\"\n dnsName \"a..b\"\n }\n]\n",
        "trustIdentity \"maybe\"\n",
        "trustIdentity {\n a true\n}\n",
        "policyFlags {\n a \"CRY_X509_POLICY_FLAG_DISABLE_VALIDATION\"\n}\n",
        "unknownKey \"CRY_X509_STACK_IDENTITY_MODE_VAULT\"\nIdentityMode \"2\"\n",
    };
    Options defaults = fresh();
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        Options o = restored(c);
        // Equality includes the markers, so a member that was wrongly accepted but happened to get
        // its default value would fail here as well.
        EXPECT_TRUE(cryX509StackOptionsEquals(o.get(), defaults.get())) << stored(o.get(), true, true);
        EXPECT_EQ(stored(o.get(), false, true), "");
    }
}

/* Members that are read: what each gives, and that its marker (where it has one) goes. */
TEST(CryX509StackOptionsTest, MembersRestoreAndClearTheirMarkers)
{
    // The policy flags are more lenient than the modes: "garbage" is accepted as no flags and
    // clears the marker, whereas an unknown mode name leaves its marker set. Two names joined by |
    // give 5, which is 4 + 1, and 255 is cut to 15. Identity, identifier and SANs have no marker,
    // so their cases expect all four still set; "identity {}" gives an identity that is present
    // but empty.
    struct Case {
        const char *store;
        std::function<void(struct cryX509StackOptions *)> check;
        Markers markers;
    } cases[] = {
        {"identityVaultIdentifier \"0123456789ABCDEF0123456789ABCDEF\"\n",
         [](struct cryX509StackOptions *o) {
             EXPECT_TRUE(pbIdentifierEquals(pb::adopt(cryX509StackOptionsIdentityVaultIdentifier(o)).get(),
                                            identifier("0123456789ABCDEF0123456789ABCDEF").get()));
         },
         {true, true, true, true}},
        {"trustIdentity false\n",
         [](struct cryX509StackOptions *o) { EXPECT_FALSE(cryX509StackOptionsTrustIdentity(o)); },
         {true, true, false, true}},
        {"trustIdentity \"true\"\n",
         [](struct cryX509StackOptions *o) { EXPECT_TRUE(cryX509StackOptionsTrustIdentity(o)); },
         {true, true, false, true}},
        {"policyFlags \"\"\n",
         [](struct cryX509StackOptions *o) { EXPECT_EQ(cryX509StackOptionsPolicyFlags(o), 0); },
         {true, true, true, false}},
        {"policyFlags \"CRY_X509_POLICY_FLAG_DISABLE_WILDCARD_PROCESSING|CRY_X509_POLICY_FLAG_DISABLE_VALIDATION\"\n",
         [](struct cryX509StackOptions *o) { EXPECT_EQ(cryX509StackOptionsPolicyFlags(o), 5); },
         {true, true, true, false}},
        {"policyFlags \"garbage\"\n",
         [](struct cryX509StackOptions *o) { EXPECT_EQ(cryX509StackOptionsPolicyFlags(o), 0); },
         {true, true, true, false}},
        {"policyFlags \"255\"\n",
         [](struct cryX509StackOptions *o) { EXPECT_EQ(cryX509StackOptionsPolicyFlags(o), 15); },
         {true, true, true, false}},
        {"identity {}\n",
         [](struct cryX509StackOptions *o) {
             EXPECT_TRUE(cryX509IdentityEquals(pb::adopt(cryX509StackOptionsIdentity(o)).get(),
                                               pb::adopt(cryX509IdentityCreate()).get()));
         },
         {true, true, true, true}},
        {"trustedSans [\n {\n type \"CRY_X509_SAN_TYPE_DNS_NAME\"\n dnsName \"peer.test\"\n }\n]\n",
         [](struct cryX509StackOptions *o) {
             EXPECT_TRUE(
                 cryX509SansEquals(pb::adopt(cryX509StackOptionsTrustedSans(o)).get(), sansOf("peer.test").get()));
         },
         {true, true, true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.store);
        Options o = restored(c.store);
        c.check(o.get());
        expectMarkers(o.get(), c.markers);
    }
}

TEST(CryX509StackOptionsTest, PrivateKeyOnlyWhenAskedFor)
{
    Options o = everything();
    // Full is on here, so leaving out the key can't be due to a shortened store.
    auto without = pb::adopt(cryX509StackOptionsStore(o.get(), PB_TRUE, PB_FALSE));
    auto identityStore = pb::adopt(pbStoreStoreCstr(without.get(), "identity", -1));
    ASSERT_TRUE(identityStore);
    EXPECT_FALSE(pbStoreHasStoreCstr(identityStore.get(), "privateKey", -1));
    // Searches the whole text, so a key written under some other name or in another member would
    // be found too.
    EXPECT_EQ(text(without.get()).find("PRIVATE KEY"), std::string::npos);
    // What remains has to be usable: the identity comes back with its certificate and merely lacks
    // the key.
    Options back = pb::adopt(cryX509StackOptionsRestore(without.get()));
    auto keyless = pb::adopt(cryX509StackOptionsIdentity(back.get()));
    EXPECT_FALSE(cryX509IdentityHasPrivateKey(keyless.get()));
    EXPECT_TRUE(cryX509IdentityHasCertificate(keyless.get()));

    // full is now off and the key still appears, which shows that the key follows its own
    // argument.
    auto with = pb::adopt(cryX509StackOptionsStore(o.get(), PB_FALSE, PB_TRUE));
    EXPECT_NE(text(with.get()).find("PRIVATE KEY"), std::string::npos);
    Options keyed = pb::adopt(cryX509StackOptionsRestore(with.get()));
    EXPECT_TRUE(
        cryX509IdentityEquals(pb::adopt(cryX509StackOptionsIdentity(keyed.get())).get(), keyedIdentity().get()));
}

TEST(CryX509StackOptionsTest, EmptyListsAreNeverWritten)
{
    // Gives the empty value both as [] and as {}; neither may leave a member behind that a later
    // store writes.
    Options o = restored("trustedCertificates []\nsynchronizedTrustedCertificates {}\ntrustedSans []\n");
    auto certs = pb::adopt(cryX509StackOptionsTrustedCertificates(o.get()));
    EXPECT_EQ(cryX509CertificatesCertificatesLength(certs.get()), 0);
    // The full form is tried as well because it writes defaults out, but that covers only the four
    // marked members and not empty lists.
    for (bool full : {false, true}) {
        auto store = pb::adopt(cryX509StackOptionsStore(o.get(), full, PB_TRUE));
        for (const char *key : {"trustedCertificates", "synchronizedTrustedCertificates", "trustedSans"})
            EXPECT_FALSE(pbStoreHasStoreCstr(store.get(), key, -1)) << key;
    }
}

/* The full private store restores equal in every value; only the markers differ. */
TEST(CryX509StackOptionsTest, FullStoreRestoresEveryValueWithMarkersCleared)
{
    for (Options o : {fresh(), everything()}) {
        auto store = pb::adopt(cryX509StackOptionsStore(o.get(), PB_TRUE, PB_TRUE));
        Options back = pb::adopt(cryX509StackOptionsRestore(store.get()));
        // The full store spelled out all four members, so after restoring none counts as default,
        // even for the options that came from fresh().
        expectMarkers(back.get(), {false, false, false, false});
        EXPECT_EQ(stored(back.get(), true, true), text(store.get()));
        // The markers were all that differed: setting the same values on the original clears its own.
        Options same = o;
        // same shares o's object up to this point, and the first setter that changes it gives it a
        // copy of its own. o therefore keeps its markers and serves as the source of the values on
        // all four lines.
        cryX509StackOptionsSetIdentityMode(same.ptr(), cryX509StackOptionsIdentityMode(o.get()));
        cryX509StackOptionsSetTrustMode(same.ptr(), cryX509StackOptionsTrustMode(o.get()));
        cryX509StackOptionsSetTrustIdentity(same.ptr(), cryX509StackOptionsTrustIdentity(o.get()));
        cryX509StackOptionsSetPolicyFlags(same.ptr(), cryX509StackOptionsPolicyFlags(o.get()));
        EXPECT_TRUE(cryX509StackOptionsEquals(back.get(), same.get()));
    }
}

/* Pairs that differ in one field, in field order. A set marker sorts after a cleared one, a larger
   value after a smaller, a present object after an absent one; an earlier field decides over any
   later one. */
TEST(CryX509StackOptionsTest, ComparesFieldByFieldInTableOrder)
{
    using Edit = std::function<void(struct cryX509StackOptions **)>;
    const Edit none = [](struct cryX509StackOptions **) {};
    // prepare runs on both sides of the pair and edit on one. In the marker rows the untouched
    // side is marked and the edited one is not, so Compare(prepared, edited) gives 1. The value
    // rows first clear the marker on both sides, as it would otherwise decide before the value:
    // with FIXED on both and then GENERATE on one, 0 against 1 gives -1.
    struct Row {
        const char *what;
        int member;  // the options member the pair differs in, in member order
        Edit prepare, edit;
        int sign;  // of Compare(prepared, edited); 0: only not equal
    } rows[] = {
        {"identity mode marker", 0, none,
         [](auto o) { cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_FIXED); }, 1},
        {"identity mode", 0, [](auto o) { cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_FIXED); },
         [](auto o) { cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_GENERATE); }, -1},
        {"identity", 1, none,
         [](auto o) { cryX509StackOptionsSetIdentity(o, pb::adopt(cryX509IdentityCreate()).get()); }, -1},
        {"vault identifier", 2, none,
         [](auto o) {
             cryX509StackOptionsSetIdentityVaultIdentifier(o, identifier("00000000000000000000000000000000").get());
         },
         -1},
        {"trust mode marker", 3, none,
         [](auto o) { cryX509StackOptionsSetTrustMode(o, CRY_X509_STACK_TRUST_MODE_FIXED); }, 1},
        {"trust mode", 3, [](auto o) { cryX509StackOptionsSetTrustMode(o, CRY_X509_STACK_TRUST_MODE_FIXED); },
         [](auto o) { cryX509StackOptionsSetTrustMode(o, CRY_X509_STACK_TRUST_MODE_SYSTEM); }, -1},
        {"synchronized list", 4, none,
         [](auto o) { cryX509StackOptionsSetSynchronizedTrustedCertificates(o, certificates({"root"}).get()); }, 0},
        {"trusted list", 5, none,
         [](auto o) { cryX509StackOptionsSetTrustedCertificates(o, certificates({"root"}).get()); }, 0},
        {"trusted SANs", 6, none, [](auto o) { cryX509StackOptionsSetTrustedSans(o, sansOf("a.test").get()); }, 0},
        {"trust identity marker", 7, none, [](auto o) { cryX509StackOptionsSetTrustIdentity(o, PB_FALSE); }, 1},
        {"trust identity", 7, [](auto o) { cryX509StackOptionsSetTrustIdentity(o, PB_FALSE); },
         [](auto o) { cryX509StackOptionsSetTrustIdentity(o, PB_TRUE); }, -1},
        {"policy flags marker", 8, none, [](auto o) { cryX509StackOptionsSetPolicyFlags(o, 0); }, 1},
        {"policy flags", 8, [](auto o) { cryX509StackOptionsSetPolicyFlags(o, 0); },
         [](auto o) { cryX509StackOptionsSetPolicyFlags(o, CRY_X509_POLICY_FLAG_DISABLE_VALIDATION); }, -1},
    };
    // Reduces the result to -1, 0 or 1, so the test relies on the sign of Compare and not on its
    // size, and two results can be compared by negation.
    auto sign = [](PB_INT c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Options before = fresh();
        r.prepare(before.ptr());
        // Both variables hold one object here; the edit detaches after, so before keeps the
        // prepared state for the comparisons that follow.
        Options after = before;
        r.edit(after.ptr());
        const int c = sign(cryX509StackOptionsCompare(before.get(), after.get()));
        EXPECT_NE(c, 0);
        if (r.sign) EXPECT_EQ(c, r.sign);
        // Swapping the arguments has to turn the sign, also in the rows whose direction is left
        // open with 0.
        EXPECT_EQ(sign(cryX509StackOptionsCompare(after.get(), before.get())), -c);
        // A change of a later field on the smaller side does not turn the order.
        for (const Row &later : rows) {
            // Rows of the same member are skipped because marker and value belong to one rank, and
            // a change there may rightly decide the order. For member 0 the rows of members 1 to 8
            // are tried, for member 8 none.
            if (later.member <= r.member) continue;
            Options changed = before;
            later.prepare(changed.ptr());
            later.edit(changed.ptr());
            // For example, the identity mode marker gives 1. Clearing the trust mode marker on the
            // changed side would give -1 by itself, but the identity mode comes first, so the
            // result must stay 1.
            EXPECT_EQ(sign(cryX509StackOptionsCompare(changed.get(), after.get())), c) << "with " << later.what;
        }
    }
}

TEST(CryX509StackOptionsTest, SharedOptionsAreCopiedBeforeAChange)
{
    Options a = everything();
    Options shared = a;
    // The text is taken before the change, with the defaults and the private key, so that a write
    // reaching the shared object would show in the comparison below.
    const std::string before = stored(a.get(), true, true);
    cryX509StackOptionsSetTrustMode(shared.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    cryX509StackOptionsDelIdentity(shared.ptr());
    // Different pointers show that the setter replaced the variable's object, which is why setters
    // take the variable's address.
    EXPECT_NE(shared.get(), a.get());
    EXPECT_EQ(stored(a.get(), true, true), before);
    Options copy = pb::adopt(cryX509StackOptionsCreateFrom(a.get()));
    EXPECT_TRUE(cryX509StackOptionsEquals(copy.get(), a.get()));
    // A private object is changed in place; lists handed in are held, not copied.
    Options own = fresh();
    cryX509StackOptionsSetTrustedCertificates(own.ptr(), certificates({"root"}).get());
    cryX509StackOptionsSetTrustIdentity(own.ptr(), PB_TRUE);
    // Fresh options have no identifier, so this deletes a member that is absent, which the call
    // has to accept.
    cryX509StackOptionsDelIdentityVaultIdentifier(own.ptr());
    auto certs = certificates({"inter"});
    cryX509StackOptionsSetSynchronizedTrustedCertificates(own.ptr(), certs.get());
    auto held = pb::adopt(cryX509StackOptionsSynchronizedTrustedCertificates(own.get()));
    EXPECT_EQ(held.get(), certs.get());
}

/* Stores written by the model script: every member valid, mistyped or garbage, unknown keys, modes
   by name, number and nonsense. Restore, Store, Restore is stable, and the stores are the model's. */
TEST(CryX509StackOptionsTest, SeededStoresFromTheModel)
{
    const std::string dir = crytest::tempDir("stack_options_model");
    const std::string file = dir + "/cases.store";
    // The seed is the one gtest holds for this run, so repeating the run with the same seed
    // settings hands the script the same seed. The paths of the leaf files let the script put a
    // real certificate and key into its stores.
    const std::string command = "/usr/bin/python3 " +
                                crytest::sourcePath("test/cry/x509stack/cry_x509_stack_options_model.py") + " cases '" +
                                file + "' " + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                " 1000 '" + materialPath("leaf.pem") + "' '" + materialPath("leaf.key") + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    Store doc = pbtest::storeFromFile(file);
    ASSERT_TRUE(doc);
    Store cases = pb::adopt(pbStoreStoreCstr(doc.get(), "cases", -1));
    ASSERT_TRUE(cases);
    // Checked before the loop, since a script that wrote fewer cases would otherwise pass with
    // less tested.
    ASSERT_EQ(pbStoreLength(cases.get()), 1000);
    // Counts failed comparisons so that no new case starts once ten have failed; a general fault
    // would otherwise print a thousand cases.
    int wrong = 0;
    for (PB_INT i = 0; i < pbStoreLength(cases.get()) && wrong < 10; i++) {
        Store c = pb::adopt(pbStoreStoreAt(cases.get(), i));
        Store in = pb::adopt(pbStoreStoreCstr(c.get(), "in", -1));
        Options o = pb::adopt(cryX509StackOptionsRestore(in.get()));
        for (bool full : {true, false}) {
            // Passes full for both arguments, so the full form includes the private key and the
            // plain form leaves it out.
            Store s = pb::adopt(cryX509StackOptionsStore(o.get(), full, full));
            Options again = pb::adopt(cryX509StackOptionsRestore(s.get()));
            const std::string againText = stored(again.get(), full, full);
            // The scalars and which members are written are the model's; the object members keep
            // the form their own types give them.
            Store expected = pb::adopt(pbStoreStoreCstr(c.get(), full ? "full" : "plain", -1));
            // Members are deleted from this copy while the loop reads s, so s stays complete for
            // the text comparison afterwards.
            Store scalars = pb::adopt(pbStoreCreateFrom(s.get()));
            std::string keys;
            // Runs from the end because a deletion shifts only the members behind it, so k means
            // the same member in both stores. With identityMode, identity, trustMode, trustedSans
            // it deletes 3 and then 1. Names are put in front, giving "identity trustedSans " in
            // store order, each followed by a space as the model's list has to be.
            for (PB_INT k = pbStoreLength(s.get()) - 1; k >= 0; k--) {
                if (!pbStoreHasStoreAt(s.get(), k)) continue;
                keys = pbtest::textOf(pbStoreAddressAt(s.get(), k)) + " " + keys;
                pbStoreDelAt(scalars.ptr(), k);
            }
            auto expectedKeys = pb::adopt(pbStoreValueCstr(c.get(), full ? "fullObjects" : "plainObjects", -1));
            // A case without this entry counts as expecting no object members. release passes the
            // reference on to textOf.
            const std::string objects = expectedKeys ? pbtest::textOf(expectedKeys.release()) : std::string();
            // The expectations below don't return their outcome, so the same three comparisons are
            // made here to count the failures.
            const bool ok =
                againText == text(s.get()) && text(scalars.get()) == text(expected.get()) && keys == objects;
            EXPECT_EQ(againText, text(s.get())) << "stable, full " << full << ", of\n" << text(in.get());
            EXPECT_EQ(text(scalars.get()), text(expected.get())) << "full " << full << ", of\n" << text(in.get());
            EXPECT_EQ(keys, objects) << "full " << full << ", of\n" << text(in.get());
            wrong += !ok;
        }
        // A plain store restores to options that store alike again.
        Store plain = pb::adopt(cryX509StackOptionsStore(o.get(), PB_FALSE, PB_TRUE));
        Options fromPlain = pb::adopt(cryX509StackOptionsRestore(plain.get()));
        EXPECT_EQ(stored(fromPlain.get(), false, true), text(plain.get()));
    }
}

TEST(CryX509StackOptionsDeathTest, Misuse)
{
    Options o = fresh();
    auto certs = pb::adopt(cryX509CertificatesCreate());
    // expression is the text of the failed check as the message prints it, including the spaces
    // inside the parentheses. It tells apart similar mistakes: a null address of the variable
    // fails on options, while the address of a variable that holds null fails on *options.
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"identity mode 3", [&] { cryX509StackOptionsSetIdentityMode(o.ptr(), 3); },
         "CRY_X509_STACK_IDENTITY_MODE_OK( identityMode )"},
        {"identity mode -1", [&] { cryX509StackOptionsSetIdentityMode(o.ptr(), -1); },
         "CRY_X509_STACK_IDENTITY_MODE_OK( identityMode )"},
        {"trust mode 3", [&] { cryX509StackOptionsSetTrustMode(o.ptr(), 3); },
         "CRY_X509_STACK_TRUST_MODE_OK( trustMode )"},
        {"identity mode name of 3", [] { pb::adopt(cryX509StackIdentityModeToString(3)); },
         "CRY_X509_STACK_IDENTITY_MODE_OK( mode )"},
        {"trust mode name of -1", [] { pb::adopt(cryX509StackTrustModeToString(-1)); },
         "CRY_X509_STACK_TRUST_MODE_OK( mode )"},
        {"null identity", [&] { cryX509StackOptionsSetIdentity(o.ptr(), nullptr); }, "identity"},
        {"null identifier", [&] { cryX509StackOptionsSetIdentityVaultIdentifier(o.ptr(), nullptr); }, "identifier"},
        {"null trusted list", [&] { cryX509StackOptionsSetTrustedCertificates(o.ptr(), nullptr); }, "certificates"},
        {"null synchronized list", [&] { cryX509StackOptionsSetSynchronizedTrustedCertificates(o.ptr(), nullptr); },
         "certificates"},
        {"null SANs", [&] { cryX509StackOptionsSetTrustedSans(o.ptr(), nullptr); }, "sans"},
        {"null variable", [&] { cryX509StackOptionsSetTrustIdentity(nullptr, PB_TRUE); }, "options"},
        {"null options in the variable",
         [&] {
             struct cryX509StackOptions *none = nullptr;
             cryX509StackOptionsSetTrustedCertificates(&none, certs.get());
         },
         "*options"},
        {"null options read", [] { cryX509StackOptionsPolicyFlags(nullptr); }, "options"},
        {"null source", [] { cryX509StackOptionsCreateFrom(nullptr); }, "source"},
        {"null store", [] { cryX509StackOptionsRestore(nullptr); }, "store"},
        {"store of null", [] { cryX509StackOptionsStore(nullptr, PB_TRUE, PB_TRUE); }, "options"},
        {"null mode text", [] { cryX509StackIdentityModeFromString(nullptr); }, "pbs"},
    };
    // EXPECT_DEATH runs each call in a child process, so o is still fresh for the next case. The
    // expression is escaped because it is matched as a regular expression, and parentheses and the
    // asterisk would have a meaning there.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_x509_stack_options_test
