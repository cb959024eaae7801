/* The X.509 stack and its sessions: made and reconfigured through cs, the trusted lists of every
   trust mode in order with the OpenSSL store of each session, the generated identity (checked by
   the openssl command) and its renewal and retry on the runtime's test clock, the vault, the
   change signals counted, the trace without private keys, and sessions made while options and
   the vault change. */
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "cry/generate/cry_generate_private.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/vault/cry_vault.h"
#include "cry/vault/cry_vault_item.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_san.h"
#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_session_private.h"
#include "cry/x509stack/cry_x509_system_private.h"
#include "cs/object/cs_object.h"
#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace cry_x509_stack_test {

namespace {

using Options = pb::Ref<struct cryX509StackOptions>;
using Stack = pb::Ref<cryX509Stack>;
using Session = pb::Ref<cryX509Session>;
using Names = std::vector<std::string>;

using crytest::str;

/* Counts the assertions of the signals it is registered on. */
class Counter {
public:
    // The box holds the bare address of this counter, and fire() gets that box back as its
    // argument. A Counter therefore has to stay at one address, and alive, for as long as a signal
    // it is registered on can be asserted.
    Counter()
        : signalable_(pb::adopt(
              pbSignalableCreateWithSignalFunc(fire, pb::adopt(pb___BoxedPointerCreate(this, nullptr)).obj())))
    {
    }
    pbSignalable *signalable() const { return signalable_.get(); }
    int count() const { return count_.load(); }

private:
    // Static because the signalable takes a plain function. It unpacks the counter from the box
    // and adds one. The count is atomic since tests poll it while the stack's process may assert
    // from another thread.
    static void fire(pbObj *argument)
    {
        static_cast<Counter *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(argument)))->count_++;
    }
    // Declared before signalable_, so it is initialised first and destroyed last: the count exists
    // as long as the signalable that leads to it is held here.
    std::atomic<int> count_{0};
    pb::Ref<pbSignalable> signalable_;
};

// A session is a snapshot of the commit that is current at the call. A test that wants to see a
// later commit has to call this again; an old session goes on showing its own state.
Session sessionOf(cryX509Stack *stack) { return pb::adopt(cryX509SessionCreate(stack, nullptr)); }

/* Sets the options and waits until the process has committed them: the next pass that asserts
   the update signal, or one that commits nothing new, which a session's options then show. */
void setAndSettle(cryX509Stack *stack, struct cryX509StackOptions *options)
{
    // The wait below compares addresses, not contents. Callers must pass an object that is not the
    // committed one already, or the first poll succeeds at once. For equal options they therefore
    // pass a copy made with cryX509StackOptionsCreateFrom.
    cryX509StackSetOptions(stack, options);
    EXPECT_TRUE(pbtest::waitFor(
        [&] {
            // A new session for each poll, because one made before the commit would show the old
            // options for good.
            auto session = sessionOf(stack);
            return pb::adopt(cryX509SessionOptions(session.get())).get() == options;
        },
        "the options committed"));
}

// Reads NAME.key from the fixtures. If the file gives no PEM, the failure is recorded with the
// name and null is returned, so the test goes on and its later checks fail as well.
pb::Ref<cryPkeyPrivate> fixtureKey(const std::string &name)
{
    auto pem = crytest::pemOfFile(crytest::fixturePath(name + ".key"));
    EXPECT_TRUE(pem) << name;
    return pem ? pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get())) : nullptr;
}

// Builds a new identity object per call from NAME.key and the certificate of the same name. Two
// calls for one name have to be compared with cryX509IdentityEquals, not by address.
pb::Ref<cryX509Identity> fixtureIdentity(const std::string &name)
{
    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(ident.ptr(), fixtureKey(name).get());
    cryX509IdentitySetCertificate(ident.ptr(), crytest::fixtureCertificate(name).get());
    return ident;
}

/* The common names of a list's subjects, in order. */
Names namesOf(cryX509Certificates *certs)
{
    Names names;
    for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(certs); i++) {
        auto cert = pb::adopt(cryX509CertificatesCertificateAt(certs, i));
        // Starts empty, so a subject without a common name yields "" and still takes its place in
        // the order. A name longer than 255 characters is cut to fit.
        char cn[256] = "";
        X509_NAME_get_text_by_NID(X509_get_subject_name(cry___X509CertificatePeekOpensslX509(cert.get())),
                                  NID_commonName, cn, sizeof cn);
        names.push_back(cn);
    }
    return names;
}

// The adopted list is a temporary that lives to the end of the full expression, which keeps the
// borrowed pointer valid while namesOf walks it.
Names trustedNames(cryX509Session *session)
{
    return namesOf(pb::adopt(cryX509SessionTrustedCertificates(session)).get());
}

/* The session's OpenSSL store holds exactly its trusted certificates. */
void expectStoreHoldsTheList(cryX509Session *session)
{
    X509_STORE *store = cry___X509SessionPeekOpensslX509Store(session);
    ASSERT_TRUE(store);
    // Held until the function returns, since the set below keeps bare OpenSSL pointers of
    // certificates in this list and they are read again further down.
    auto certs = pb::adopt(cryX509SessionTrustedCertificates(session));
    std::set<X509 *> listed;
    for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(certs.get()); i++) {
        auto cert = pb::adopt(cryX509CertificatesCertificateAt(certs.get(), i));
        listed.insert(cry___X509CertificatePeekOpensslX509(cert.get()));
    }
    STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(store);
    // Compared by SHA-256 digest rather than by pointer, so it does not matter whether the store
    // holds the same X509 objects as the list or others with the same content.
    std::set<std::string> inStore, inList;
    for (int i = 0; i < sk_X509_OBJECT_num(objects); i++) {
        // Returns null for an object of another kind, such as a CRL. The pointer is borrowed from
        // the store and is not freed here.
        X509 *x = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        ASSERT_TRUE(x) << "an object that is no certificate";
        unsigned char md[32];
        unsigned int n = 0;
        X509_digest(x, EVP_sha256(), md, &n);
        inStore.insert(std::string((char *)md, n));
    }
    for (X509 *x : listed) {
        unsigned char md[32];
        unsigned int n = 0;
        X509_digest(x, EVP_sha256(), md, &n);
        inList.insert(std::string((char *)md, n));
    }
    EXPECT_EQ(inStore, inList);
    // The sets alone would hide a certificate stored twice: root added two times gives one digest
    // in inStore and matches a list of root. The object count of 2 against 1 shows it.
    EXPECT_EQ((size_t)sk_X509_OBJECT_num(objects), inList.size());
}

/* A bundle of fixture certificates for the system trust store, loaded now. */
void setSystemBundle(const Names &names)
{
    // The PEM files are joined in the order of the names, and tests expect the system part of a
    // trust list in that same order.
    std::string text;
    for (const std::string &name : names) text += crytest::readFile(crytest::fixturePath(name + ".pem"));
    const std::string path = crytest::tempDir("system_bundle") + "/bundle.crt";
    crytest::writeFile(path, text);
    // The path comes first because the reload after it reads the bundle. Neither call names a
    // stack: the setting belongs to the process, so a test that uses it has to end with
    // resetSystemBundle().
    cry___X509SystemDbgSetBundlePath(str(path).get());
    cry___X509SystemTrustedCertificatesReload();
}

void resetSystemBundle()
{
    // Takes the test bundle back and reloads, so that stacks of later tests do not see its
    // certificates. For living stacks in mode SYSTEM this is one more change of the system list.
    cry___X509SystemDbgSetBundlePath(nullptr);
    cry___X509SystemTrustedCertificatesReload();
}

// Starts from default options, so a test names just what it changes. The edit gets the address of
// the reference, as the option setters take a pointer to a pointer.
Options optionsWith(const std::function<void(struct cryX509StackOptions **)> &edit)
{
    auto o = pb::adopt(cryX509StackOptionsCreate());
    edit(o.ptr());
    return o;
}

/* The PEM text of a certificate, for the openssl command. */
std::string pemText(cryX509Certificate *cert)
{
    auto store = pb::adopt(cryX509CertificateStore(cert));
    std::string text;
    // The store holds the text as one value per line without line ends, so a newline is put back
    // after each value.
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++)
        text += pbtest::textOf(pbStoreValueAt(store.get(), i)) + "\n";
    return text;
}

/* `openssl x509 -noout ARGS` on the certificate. */
std::string openssl(cryX509Certificate *cert, const std::string &args)
{
    const std::string path = crytest::tempDir("stack_cert") + "/cert.pem";
    crytest::writeFile(path, pemText(cert));
    std::string out;
    // Error output is merged into out, so a failed command shows its own message in the test's
    // failure. The text is returned in that case too.
    EXPECT_TRUE(crytest::run("openssl x509 -noout " + args + " -in '" + path + "' 2>&1", &out)) << out;
    return out;
}

// Reads a line such as notBefore=... as printed by openssl. Returns 0 when the key is missing or
// the date does not parse, which the range checks of the caller then turn into a failure.
time_t opensslDate(const std::string &out, const std::string &key)
{
    const size_t at = out.find(key + "=");
    if (at == std::string::npos) return 0;
    struct tm tm = {};
    // Skips the key and its equals sign: for notBefore that is 9 + 1 characters. A blank in the
    // format matches any run of blanks, so a day padded to two places parses too.
    if (!strptime(out.c_str() + at + key.size() + 1, "%b %d %H:%M:%S %Y GMT", &tm)) return 0;
    // The printed time is GMT. timegm reads it as such, where mktime would shift it by the local
    // time zone.
    return timegm(&tm);
}

// Null when the session has no identity. The result holds its own reference, so it outlives both
// the identity and the session it came from.
pb::Ref<cryX509Certificate> sessionCertificate(cryX509Session *session)
{
    auto ident = pb::adopt(cryX509SessionIdentity(session));
    return ident ? pb::adopt(cryX509IdentityCertificate(ident.get())) : nullptr;
}

TEST(CryX509StackTest, ConfiguredThroughCs)
{
    // The unknown key must do no harm: the object is still created, and the configuration read
    // back below has the trust mode alone.
    auto config = pbtest::storeFromText("trustMode \"CRY_X509_STACK_TRUST_MODE_FIXED\"\nunknown \"x\"\n");
    auto object = pb::adopt(csObjectTryCreateBySortName(str("CRY_X509_STACK").get(), config.get(), nullptr));
    ASSERT_TRUE(object);
    ASSERT_EQ(pbObjSort(object.get()), cryX509StackSort());
    cryX509Stack *stack = cryX509StackFrom(object.get());
    EXPECT_EQ(pbtest::storeText(pb::adopt(csObjectConfig(object.get(), PB_FALSE, PB_FALSE)).get()),
              pbtest::storeText(pbtest::storeFromText("trustMode \"CRY_X509_STACK_TRUST_MODE_FIXED\"\n").get()));

    // A keyed identity: the key only where private data is asked for.
    auto keyed = optionsWith([](auto o) {
        cryX509StackOptionsSetIdentity(o, fixtureIdentity("leaf").get());
        cryX509StackOptionsSetTrustedCertificates(o, crytest::fixtureCertificates({"root"}).get());
    });
    // The last argument writes the private key into the configuration. Without it the stack would
    // get an identity with no key, and the comparison with the leaf fixture below would fail.
    csObjectSetConfig(object.get(), pb::adopt(cryX509StackOptionsStore(keyed.get(), PB_FALSE, PB_TRUE)).get());
    auto withKey = pb::adopt(csObjectConfig(object.get(), PB_FALSE, PB_TRUE));
    auto without = pb::adopt(csObjectConfig(object.get(), PB_TRUE, PB_FALSE));
    EXPECT_NE(pbtest::storeText(withKey.get()).find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(pbtest::storeText(without.get()).find("PRIVATE KEY"), std::string::npos);
    // The configuration is passed as a store, so there is no options object whose address
    // setAndSettle could wait for. The test polls for an effect instead. Once root shows, the
    // identity of the same commit can be checked without another wait.
    EXPECT_TRUE(pbtest::waitFor([&] { return trustedNames(sessionOf(stack).get()) == Names{"root"}; },
                                "the trust list of root alone"));
    auto session = sessionOf(stack);
    EXPECT_TRUE(
        cryX509IdentityEquals(pb::adopt(cryX509SessionIdentity(session.get())).get(), fixtureIdentity("leaf").get()));

    // Without a store: default options.
    auto plain = pb::adopt(csObjectTryCreateBySortName(str("CRY_X509_STACK").get(), nullptr, nullptr));
    ASSERT_TRUE(plain);
    // Default values are not written, so the text is empty even when private data is asked for.
    EXPECT_EQ(pbtest::storeText(pb::adopt(csObjectConfig(plain.get(), PB_FALSE, PB_TRUE)).get()), "");
}

/* Each trust mode's list in its order, with and without the own certificate; the store of each
   session holds exactly the list. A system change reaches only SYSTEM. */
TEST(CryX509StackTest, TrustListsInTheirOrder)
{
    // Before the stacks are made, since their first commit runs during creation and takes the
    // system list as it is then.
    setSystemBundle({"stranger1", "inter"});
    // The order in the lists is the configured certificates, then those of the mode, then the own
    // one. SYSTEM with trustIdentity gives root, direct + stranger1, inter + leaf. When the bundle
    // becomes sub alone, just the middle part is replaced: root, direct, sub, leaf.
    struct Row {
        PB_INT mode;
        bool trustIdentity;
        Names expected, afterSystemChange;
    } rows[] = {
        {CRY_X509_STACK_TRUST_MODE_FIXED, false, {"root", "direct"}, {"root", "direct"}},
        {CRY_X509_STACK_TRUST_MODE_FIXED, true, {"root", "direct", "leaf"}, {"root", "direct", "leaf"}},
        {CRY_X509_STACK_TRUST_MODE_SYSTEM, false, {"root", "direct", "stranger1", "inter"}, {"root", "direct", "sub"}},
        {CRY_X509_STACK_TRUST_MODE_SYSTEM,
         true,
         {"root", "direct", "stranger1", "inter", "leaf"},
         {"root", "direct", "sub", "leaf"}},
        {CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED,
         false,
         {"root", "direct", "plain", "server"},
         {"root", "direct", "plain", "server"}},
        {CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED,
         true,
         {"root", "direct", "plain", "server", "leaf"},
         {"root", "direct", "plain", "server", "leaf"}},
    };
    std::vector<Stack> stacks;
    std::vector<Session> before;
    // Held by pointer, because a growing vector moves its elements and the signalables point at
    // the counters by address. The three vectors run parallel to rows: index i means the same row
    // in each.
    std::vector<std::unique_ptr<Counter>> trustCounters;
    for (const Row &r : rows) {
        auto o = optionsWith([&](auto o) {
            cryX509StackOptionsSetIdentity(o, fixtureIdentity("leaf").get());
            cryX509StackOptionsSetTrustMode(o, r.mode);
            cryX509StackOptionsSetTrustIdentity(o, r.trustIdentity);
            // Each row gets the configured list and the synchronized one, whatever its mode. A
            // FIXED or SYSTEM stack that let plain or server into its trust list would fail here.
            cryX509StackOptionsSetTrustedCertificates(o, crytest::fixtureCertificates({"root", "direct"}).get());
            cryX509StackOptionsSetSynchronizedTrustedCertificates(
                o, crytest::fixtureCertificates({"plain", "server"}).get());
            cryX509StackOptionsSetTrustedSans(o, pb::adopt(cryX509SansCreate()).get());
        });
        stacks.push_back(pb::adopt(cryX509StackCreate(o.get(), nullptr)));
        before.push_back(sessionOf(stacks.back().get()));
        trustCounters.push_back(std::make_unique<Counter>());
        // Registered before the bundle is touched, so that a change caused by either of the two
        // reloads below is counted.
        cryX509SessionTrustChangedAddSignalable(before.back().get(), trustCounters.back()->signalable());
        EXPECT_EQ(trustedNames(before.back().get()), r.expected) << r.mode << " " << r.trustIdentity;
        expectStoreHoldsTheList(before.back().get());
    }
    // The same list again changes nothing; another one reaches SYSTEM stacks with one trust change.
    setSystemBundle({"stranger1", "inter"});
    // The reload just before had the same content. Had it counted as a change, the session made
    // before it would have been told then, and the wait below could end before sub has arrived.
    setSystemBundle({"sub"});
    for (size_t i = 0; i < std::size(rows); i++) {
        const Row &r = rows[i];
        SCOPED_TRACE(std::to_string(r.mode) + " " + std::to_string(r.trustIdentity));
        const bool system = r.mode == CRY_X509_STACK_TRUST_MODE_SYSTEM;
        if (system) EXPECT_TRUE(pbtest::waitFor([&] { return trustCounters[i]->count() == 1; }, "the trust update"));
        Session after = sessionOf(stacks[i].get());
        EXPECT_EQ(trustedNames(after.get()), r.afterSystemChange);
        expectStoreHoldsTheList(after.get());
        // The flag tells whether a session's trust is out of date. It has to be set for SYSTEM
        // rows and clear for the others, while the identity counts as unchanged in every row.
        EXPECT_EQ((bool)cryX509SessionTrustChanged(before[i].get()), system);
        EXPECT_FALSE(cryX509SessionIdentityChanged(before[i].get()));
        // A session keeps the store of its commit, the next one has a store of its own.
        EXPECT_EQ(cry___X509SessionPeekOpensslX509Store(after.get()) !=
                      cry___X509SessionPeekOpensslX509Store(before[i].get()),
                  system);
        // The commit with sub must not reach into the old session: its list and its store still
        // hold the earlier bundle, stranger1 and inter.
        EXPECT_EQ(trustedNames(before[i].get()), r.expected);
        expectStoreHoldsTheList(before[i].get());
    }
    resetSystemBundle();
    // The reset was a further system change, yet a session that has been told once is not told
    // again: the counts of the SYSTEM rows stay at 1.
    for (size_t i = 0; i < std::size(rows); i++) EXPECT_LE(trustCounters[i]->count(), 1);
}

/* The state machine: each identity mode and trust mode, at creation and at new options, takes
   its own states from Idle back to Idle, as the driver traces them. */
TEST(CryX509StackTest, StatesByModeAndEvent)
{
    // Three rows are enough to enter each identity state and each trust state once. They do not
    // run the nine combinations, since the two choices are made in separate states.
    struct Row {
        PB_INT identityMode, trustMode;
        const char *identity, *trust;  // the states the modes choose
    } rows[] = {
        {CRY_X509_STACK_IDENTITY_MODE_FIXED, CRY_X509_STACK_TRUST_MODE_FIXED, "IdentityFixed", "TrustFixed"},
        {CRY_X509_STACK_IDENTITY_MODE_VAULT, CRY_X509_STACK_TRUST_MODE_SYSTEM, "IdentityVault", "TrustSystem"},
        {CRY_X509_STACK_IDENTITY_MODE_GENERATE, CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED, "IdentityGenerate",
         "TrustSynchronized"},
    };
    // Passed to the reader of the trace, so the expected transitions can be written with the short
    // state names.
    const std::string prefix = "cry___X509StackImpState";
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.identity) + " " + r.trust);
        const std::string identity = r.identity, trust = r.trust;
        // Seven steps per pass. The first row gives Idle, ChooseIdentity, IdentityFixed,
        // ChooseTrust, TrustFixed, TrustIdentity, Commit and Idle again. TrustIdentity is passed
        // through even though these options do not set that switch.
        const Names path = {"Idle -> ChooseIdentity",        "ChooseIdentity -> " + identity,
                            identity + " -> ChooseTrust",    "ChooseTrust -> " + trust,
                            trust + " -> TrustIdentity",     "TrustIdentity -> Commit",
                            "Commit -> Idle"};
        auto o = optionsWith([&](auto o) {
            cryX509StackOptionsSetIdentityMode(o, r.identityMode);
            cryX509StackOptionsSetTrustMode(o, r.trustMode);
        });
        // Made before the stack, as the first pass runs inside its creation and would otherwise go
        // unrecorded. A new recorder per row starts with no lines from the row before.
        trtest::RecordingBackend rec;
        // Creation runs the process once in the caller's thread.
        Stack stack = pb::adopt(cryX509StackCreate(o.get(), nullptr));
        // Checked without waiting, because the creating thread has run the whole pass by the time
        // the stack is returned.
        EXPECT_EQ(trtest::transitions(rec.lines(), prefix), path);
        // New options: the same way round once more.
        setAndSettle(stack.get(), pb::adopt(cryX509StackOptionsCreateFrom(o.get())).get());
        Names twice = path;
        twice.insert(twice.end(), path.begin(), path.end());
        // Settled options are not enough here: a session can show the commit before the process
        // has traced its last step back to Idle. Hence the wait for all fourteen transitions.
        EXPECT_TRUE(pbtest::waitFor([&] { return trtest::transitions(rec.lines(), prefix) == twice; }, "the transitions traced twice"))
            << testing::PrintToString(trtest::transitions(rec.lines(), prefix));
    }
}

// Two sessions made with no change between them must return the very same objects. A chain of
// option changes then shows which edits count as a change of identity or trust, and that a session
// hears the first of each kind after its own commit.
TEST(CryX509StackTest, SessionsOfOneCommitShareItAndHearTheNextChangeOnly)
{
    auto o = optionsWith(
        [](auto o) { cryX509StackOptionsSetTrustedCertificates(o, crytest::fixtureCertificates({"root"}).get()); });
    Stack stack = pb::adopt(cryX509StackCreate(o.get(), nullptr));
    Session a = sessionOf(stack.get()), b = sessionOf(stack.get());
    // Mode FIXED without identity: none, and a store of the list.
    EXPECT_FALSE(cryX509SessionHasIdentity(a.get()));
    EXPECT_EQ(cryX509SessionIdentity(a.get()), nullptr);
    expectStoreHoldsTheList(a.get());
    // Compared by address: sessions of one commit share the list, the SANs and the store and do
    // not get copies.
    EXPECT_EQ(pb::adopt(cryX509SessionTrustedCertificates(a.get())).get(),
              pb::adopt(cryX509SessionTrustedCertificates(b.get())).get());
    EXPECT_EQ(pb::adopt(cryX509SessionTrustedSans(a.get())).get(), pb::adopt(cryX509SessionTrustedSans(b.get())).get());
    EXPECT_EQ(pb::adopt(cryX509SessionOptions(a.get())).get(), o.get());
    EXPECT_EQ(cry___X509SessionPeekOpensslX509Store(a.get()), cry___X509SessionPeekOpensslX509Store(b.get()));
    EXPECT_EQ(pb::adopt(cryX509SessionStack(a.get())).get(), stack.get());

    // These stay registered on the first two sessions through the whole chain. The counters inside
    // the loop are new for each step and sit on the session of the step before.
    Counter identityA, identityB, trustA, trustB, update;
    cryX509SessionIdentityChangedAddSignalable(a.get(), identityA.signalable());
    cryX509SessionIdentityChangedAddSignalable(b.get(), identityB.signalable());
    cryX509SessionTrustChangedAddSignalable(a.get(), trustA.signalable());
    cryX509SessionTrustChangedAddSignalable(b.get(), trustB.signalable());
    cryX509StackUpdateAddSignalable(stack.get(), update.signalable());

    // The edits add up, since each starts from the options of the step before. An empty SAN set in
    // place of none is no trust change, and neither are new policy flags, although both are
    // committed.
    struct Step {
        const char *what;
        std::function<void(struct cryX509StackOptions **)> edit;
        bool identity, trust;
    } steps[] = {
        {"identity", [](auto o) { cryX509StackOptionsSetIdentity(o, fixtureIdentity("leaf").get()); }, true, false},
        {"list",
         [](auto o) { cryX509StackOptionsSetTrustedCertificates(o, crytest::fixtureCertificates({"inter"}).get()); },
         false, true},
        {"SANs", [](auto o) { cryX509StackOptionsSetTrustedSans(o, pb::adopt(cryX509SansCreate()).get()); }, false,
         false},
        {"SANs not empty",
         [](auto o) {
             // One DNS name makes the set differ from the empty one of the step before. That
             // counts as a change of trust even though the certificate list is the same.
             auto sans = pb::adopt(cryX509SansCreate());
             cryX509SansSet(sans.ptr(), pb::adopt(cryX509SanCreateDnsName(str("peer.test").get())).get());
             cryX509StackOptionsSetTrustedSans(o, sans.get());
         },
         false, true},
        {"policy flags only",
         [](auto o) { cryX509StackOptionsSetPolicyFlags(o, CRY_X509_POLICY_FLAG_DISABLE_VALIDATION); }, false, false},
        {"equal options", [](auto) {}, false, false},
    };
    Session current = a;
    Options options = o;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        Counter identity, trust, updates;
        cryX509SessionIdentityChangedAddSignalable(current.get(), identity.signalable());
        cryX509SessionTrustChangedAddSignalable(current.get(), trust.signalable());
        cryX509StackUpdateAddSignalable(stack.get(), updates.signalable());
        // A copy before the edit leaves the earlier options untouched and gives setAndSettle a new
        // address to wait for. In the last step, which edits nothing, the address is the only
        // difference.
        options = pb::adopt(cryX509StackOptionsCreateFrom(options.get()));
        s.edit(options.ptr());
        setAndSettle(stack.get(), options.get());
        // The set asserts the update signal itself; a commit that changed anything once more,
        // on the signal that replaced it.
        EXPECT_EQ(updates.count(), 1);
        // No wait here: the test requires that a commit has asserted its signals by the time a new
        // session shows its options.
        EXPECT_EQ(identity.count(), s.identity ? 1 : 0);
        EXPECT_EQ(trust.count(), s.trust ? 1 : 0);
        Session next = sessionOf(stack.get());
        // A new session starts with nothing to tell, even right after a commit that changed its
        // identity or trust.
        EXPECT_FALSE(cryX509SessionIdentityChanged(next.get()));
        EXPECT_FALSE(cryX509SessionTrustChanged(next.get()));
        current = next;
    }
    // Each of the first two sessions heard each kind of change once.
    EXPECT_EQ(identityA.count(), 1);
    EXPECT_EQ(identityB.count(), 1);
    // The chain holds two trust changes, the list and the SANs that are not empty, but the count
    // is 1. To hear the second one, a caller needs a session made after the first.
    EXPECT_EQ(trustA.count(), 1);
    EXPECT_EQ(trustB.count(), 1);
    EXPECT_TRUE(cryX509SessionIdentityChanged(a.get()));
    EXPECT_TRUE(cryX509SessionTrustChanged(b.get()));
    // The first session still shows its commit.
    EXPECT_FALSE(cryX509SessionHasIdentity(a.get()));
    // The stack trusts inter by now, while this session still lists root.
    EXPECT_EQ(trustedNames(a.get()), Names{"root"});
}

// The references are handed on one at a time: the object is dropped while a session exists, then
// the session is dropped while the stack taken from it is held. New options at the end show that
// the stack still works.
TEST(CryX509StackTest, ASessionKeepsItsStackAlive)
{
    auto object = pb::adopt(csObjectTryCreateBySortName(str("CRY_X509_STACK").get(), nullptr, nullptr));
    ASSERT_TRUE(object);
    Session session = sessionOf(cryX509StackFrom(object.get()));
    // From here on the test reaches the stack through the session alone.
    object = nullptr;
    Stack stack = pb::adopt(cryX509SessionStack(session.get()));
    session = nullptr;
    // Its process still runs.
    auto o = optionsWith(
        [](auto o) { cryX509StackOptionsSetTrustedCertificates(o, crytest::fixtureCertificates({"root"}).get()); });
    setAndSettle(stack.get(), o.get());
    EXPECT_EQ(trustedNames(sessionOf(stack.get()).get()), Names{"root"});
}

/* Mode GENERATE: a key and a 28-day certificate named for the product; each 14-day renewal a new
   key and serial, told once; the identity kept while equal options are set; a new one after a
   switch to FIXED and back. */
TEST(CryX509StackTest, GeneratedIdentityAndItsRenewal)
{
    auto generate = optionsWith([](auto o) {
        cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_GENERATE);
        // Puts the generated certificate into the trust list, where its name and its replacement
        // at a renewal can be seen.
        cryX509StackOptionsSetTrustIdentity(o, PB_TRUE);
    });
    Stack stack = pb::adopt(cryX509StackCreate(generate.get(), nullptr));
    Session first = sessionOf(stack.get());
    auto cert = sessionCertificate(first.get());
    ASSERT_TRUE(cert);
    auto ident = pb::adopt(cryX509SessionIdentity(first.get()));
    EXPECT_TRUE(cryX509IdentityHasPrivateKey(ident.get()));
    EXPECT_EQ(trustedNames(first.get()), Names{pbtest::textOf(pbRuntimeVersionProductFriendlyName())});
    const std::string out = openssl(cert.get(), "-subject -dates -serial");
    EXPECT_NE(out.find("CN = " + pbtest::textOf(pbRuntimeVersionProductFriendlyName())), std::string::npos) << out;
    const time_t from = opensslDate(out, "notBefore"), until = opensslDate(out, "notAfter");
    // The span is 29 days while the end lies 28 days from now, so the validity begins about one
    // day before the certificate was made. Two seconds of rounding are allowed here, and a minute
    // for the time that has passed in the check after it.
    EXPECT_NEAR((double)(until - from), 29.0 * 86400, 2) << out;
    EXPECT_NEAR((double)(until - time(nullptr)), 28.0 * 86400, 60) << out;

    // Equal options: recomputed, the same identity, no change told.
    Counter identity;
    cryX509SessionIdentityChangedAddSignalable(first.get(), identity.signalable());
    setAndSettle(stack.get(), pb::adopt(cryX509StackOptionsCreateFrom(generate.get())).get());
    // The same address, not just equal content: the pass took over the existing certificate and
    // generated nothing.
    EXPECT_EQ(sessionCertificate(sessionOf(stack.get()).get()).get(), cert.get());
    EXPECT_EQ(identity.count(), 0);

    // Two renewals: two new keys and serials, each told once to the sessions of its time.
    std::set<std::string> serials{openssl(cert.get(), "-serial")};
    Session current = sessionOf(stack.get());
    for (int renewal = 0; renewal < 2; renewal++) {
        SCOPED_TRACE(renewal);
        Counter told;
        // On the session of the current period and before the clock moves, or the signal of this
        // renewal could be missed.
        cryX509SessionIdentityChangedAddSignalable(current.get(), told.signalable());
        // Fourteen days in milliseconds: 14 * 86,400 * 1,000.
        pb___TimestampDbgAdvance(1209600000);
        ASSERT_TRUE(pbtest::waitFor([&] { return told.count() == 1; }, "the identity update"));
        Session renewed = sessionOf(stack.get());
        auto renewedIdent = pb::adopt(cryX509SessionIdentity(renewed.get()));
        ASSERT_TRUE(renewedIdent);
        auto oldIdent = pb::adopt(cryX509SessionIdentity(current.get()));
        EXPECT_FALSE(cryPkeyPrivateEquals(pb::adopt(cryX509IdentityPrivateKey(renewedIdent.get())).get(),
                                          pb::adopt(cryX509IdentityPrivateKey(oldIdent.get())).get()));
        // insert() reports false for a serial that is in the set already, so this compares with
        // every earlier certificate and not just the last.
        EXPECT_TRUE(serials.insert(openssl(sessionCertificate(renewed.get()).get(), "-serial")).second);
        // The own certificate trusted is the new one.
        EXPECT_TRUE(cryX509CertificateEquals(
            pb::adopt(
                cryX509CertificatesCertificateAt(pb::adopt(cryX509SessionTrustedCertificates(renewed.get())).get(), 0))
                .get(),
            sessionCertificate(renewed.get()).get()));
        // The own certificate is part of the trust list, so replacing the identity changes the
        // trust as well.
        EXPECT_TRUE(cryX509SessionTrustChanged(current.get()));
        EXPECT_EQ(told.count(), 1);
        // The next round needs a session of this renewal, since the old one has been told and
        // hears no more.
        current = renewed;
    }
    // Two renewals have passed, but the session from before them was told of the first alone.
    EXPECT_EQ(identity.count(), 1);

    // FIXED and back: the timer went, so a new key at once.
    setAndSettle(stack.get(), pb::adopt(cryX509StackOptionsCreate()).get());
    EXPECT_FALSE(cryX509SessionHasIdentity(sessionOf(stack.get()).get()));
    // The original options object can be used again, because the default options are the committed
    // ones now and the wait by address still works.
    setAndSettle(stack.get(), generate.get());
    auto again = sessionCertificate(sessionOf(stack.get()).get());
    ASSERT_TRUE(again);
    // The fourth serial in the set: the first certificate, two renewals and this one all differ.
    EXPECT_TRUE(serials.insert(openssl(again.get(), "-serial")).second);
}

/* A failed generation leaves no identity; the retry an hour later makes one. */
TEST(CryX509StackTest, FailedGenerationRetriesAfterAnHour)
{
    auto generate =
        optionsWith([](auto o) { cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_GENERATE); });
    // Set before the stack is made, because the first generation runs in this thread during
    // creation. It is lifted right after, so that the retry can succeed. The switch names no stack
    // and must not stay on for other tests.
    cry___GenerateDbgSetFailure(PB_TRUE);
    Stack stack = pb::adopt(cryX509StackCreate(generate.get(), nullptr));
    cry___GenerateDbgSetFailure(PB_FALSE);
    Session without = sessionOf(stack.get());
    EXPECT_FALSE(cryX509SessionHasIdentity(without.get()));
    Counter told;
    cryX509SessionIdentityChangedAddSignalable(without.get(), told.signalable());
    // One hour in milliseconds: 60 * 60 * 1,000. The identity signal shows that the retry has run
    // and was committed.
    pb___TimestampDbgAdvance(3600000);
    ASSERT_TRUE(pbtest::waitFor([&] { return told.count() == 1; }, "the identity update"));
    EXPECT_TRUE(cryX509SessionHasIdentity(sessionOf(stack.get()).get()));
}

/* Mode VAULT: the item named by the identifier, as it is set and deleted; none without one. */
TEST(CryX509StackTest, VaultItemsReachNewSessions)
{
    // A new identifier, so that the items of this test do not meet those of another in the vault
    // they share.
    auto id = pb::adopt(pbIdentifierCreate());
    auto vault = optionsWith([&](auto o) {
        cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_VAULT);
        cryX509StackOptionsSetIdentityVaultIdentifier(o, id.get());
    });
    Stack stack = pb::adopt(cryX509StackCreate(vault.get(), nullptr));
    // In the same mode but with no identifier. It is checked after each vault change and must not
    // pick up an item that belongs to the other stack.
    Stack unnamed = pb::adopt(cryX509StackCreate(
        optionsWith([](auto o) { cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_VAULT); }).get(),
        nullptr));
    EXPECT_FALSE(cryX509SessionHasIdentity(sessionOf(stack.get()).get()));
    // The steps cover an item set where there was none, one replaced, one deleted, and one set
    // again after the deletion.
    const struct {
        const char *name;  // "" deletes the item
    } steps[] = {{"leaf"}, {"direct"}, {""}, {"leaf"}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        // Made and registered before the vault changes. Each step needs its own session, as the
        // one from the step before has already been told.
        Session before = sessionOf(stack.get());
        Counter told;
        cryX509SessionIdentityChangedAddSignalable(before.get(), told.signalable());
        const std::string name = s.name;
        if (name.empty())
            cryVaultDelItem(id.get());
        else
            cryVaultSetItem(pb::adopt(cryVaultItemCreateIdentity(id.get(), fixtureIdentity(name).get())).get());
        ASSERT_TRUE(pbtest::waitFor([&] { return told.count() == 1; }, "the identity update"));
        auto ident = pb::adopt(cryX509SessionIdentity(sessionOf(stack.get()).get()));
        if (name.empty())
            EXPECT_FALSE(ident);
        else
            EXPECT_TRUE(cryX509IdentityEquals(ident.get(), fixtureIdentity(name).get()));
        EXPECT_FALSE(cryX509SessionHasIdentity(sessionOf(unnamed.get()).get()));
    }
    // The vault outlives the stacks of this test, so the last item is taken out by hand.
    cryVaultDelItem(id.get());
}

/* Neither the stack's nor the session's trace shows a private key, also for a keyed identity in
   the options and a generated one. */
TEST(CryX509StackTest, TraceCarriesNoPrivateKey)
{
    // Before the stacks, so that the trace of their creation is searched too.
    trtest::RecordingBackend backend;
    auto keyed = optionsWith([](auto o) {
        cryX509StackOptionsSetIdentity(o, fixtureIdentity("leaf").get());
        cryX509StackOptionsSetTrustIdentity(o, PB_TRUE);
    });
    auto generate =
        optionsWith([](auto o) { cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_GENERATE); });
    std::vector<std::string> keyLines;
    {
        // The inner block releases both stacks and sessions before the lines are read, which
        // brings what they trace at their end into the search.
        Stack a = pb::adopt(cryX509StackCreate(keyed.get(), nullptr));
        Stack b = pb::adopt(cryX509StackCreate(generate.get(), nullptr));
        Session sa = sessionOf(a.get()), sb = sessionOf(b.get());
        for (cryX509Session *s : {sa.get(), sb.get()}) {
            auto ident = pb::adopt(cryX509SessionIdentity(s));
            auto key = pb::adopt(cryPkeyPrivateStore(pb::adopt(cryX509IdentityPrivateKey(ident.get())).get()));
            // Leaves out the first and last line, the markers of a PEM text. With five lines, i
            // runs over 1, 2 and 3. The markers are the same for every key of a kind and are
            // covered by the words PRIVATE KEY.
            for (PB_INT i = 1; i + 1 < pbStoreLength(key.get()); i++)
                keyLines.push_back(pbtest::textOf(pbStoreValueAt(key.get(), i)));
        }
        // Replaces the keyed identity by a generated one, so the trace also covers a change from
        // one private key to another.
        setAndSettle(a.get(), generate.get());
    }
    // Two hex digits per byte, as the trace can show text that way: P is 0x50 and becomes 50. The
    // bytes are read as unsigned char, since a negative char would give an index outside the
    // digits.
    auto hex = [](const std::string &text) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : text) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    const auto lines = backend.lines();
    // Finding no key proves something only if identities are traced at all. These two lines make
    // sure of that, and that a change of identity was among what was traced.
    EXPECT_FALSE(trtest::matching(lines, "cryIdentity").empty());
    EXPECT_FALSE(trtest::matching(lines, "identityChanged: true").empty());
    std::vector<std::string> forbidden{"privateKey", "PRIVATE KEY"};
    forbidden.insert(forbidden.end(), keyLines.begin(), keyLines.end());
    // Each word is looked for as plain text, in lower case hex and in upper case hex, because a
    // key written in any of these forms would be readable.
    for (const std::string &word : forbidden) {
        std::string lowerHex = hex(word), upperHex = lowerHex;
        for (char &c : upperHex) c = (char)toupper((unsigned char)c);
        for (const std::string &line : lines) {
            EXPECT_EQ(line.find(word), std::string::npos) << line;
            EXPECT_EQ(line.find(lowerHex), std::string::npos) << word;
            EXPECT_EQ(line.find(upperHex), std::string::npos) << word;
        }
    }
    // The search would find them: a line of the identity's certificate is there.
    auto certLines = pb::adopt(cryX509CertificateStore(crytest::fixtureCertificate("leaf").get()));
    // The value at 1 is the first line of encoded data after the opening marker, so it is specific
    // to this certificate.
    const std::string certLine = hex(pbtest::textOf(pbStoreValueAt(certLines.get(), 1)));
    std::string upperCertLine = certLine;
    for (char &c : upperCertLine) c = (char)toupper((unsigned char)c);
    bool found = false;
    for (const std::string &line : lines)
        found = found || line.find(certLine) != std::string::npos || line.find(upperCertLine) != std::string::npos;
    EXPECT_TRUE(found);
}

/* Eight threads make sessions while two set options and one changes the vault: each session's
   identity, list and store come from one commit. */
TEST(CryX509StackConcurrencyTest, SessionsComeFromOneCommit)
{
    auto id = pb::adopt(pbIdentifierCreate());
    const Names names{"leaf", "direct", "server", "plain"};
    std::vector<Options> variants;
    for (const std::string &name : names) {
        // The variants alternate: even indexes hold a FIXED identity with a trust list of the same
        // name, odd ones take the identity from the vault and trust it. Four names give eight
        // variants.
        variants.push_back(optionsWith([&](auto o) {
            cryX509StackOptionsSetIdentity(o, fixtureIdentity(name).get());
            cryX509StackOptionsSetTrustedCertificates(o, crytest::fixtureCertificates({name}).get());
        }));
        variants.push_back(optionsWith([&](auto o) {
            cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_VAULT);
            cryX509StackOptionsSetIdentityVaultIdentifier(o, id.get());
            cryX509StackOptionsSetTrustIdentity(o, PB_TRUE);
        }));
    }
    Stack stack = pb::adopt(cryX509StackCreate(variants[0].get(), nullptr));
    std::atomic<bool> stop{false};
    // The threads just count. The assertions on both numbers run in the test's own thread after
    // the joins.
    std::atomic<int> sessions{0}, bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                Session s = sessionOf(stack.get());
                // Everything below is read from one session. However many commits happen
                // meanwhile, the values have to agree with each other and with these options.
                auto options = pb::adopt(cryX509SessionOptions(s.get()));
                auto ident = pb::adopt(cryX509SessionIdentity(s.get()));
                auto certs = pb::adopt(cryX509SessionTrustedCertificates(s.get()));
                // Null while the vault has no item under the identifier. That is a valid state and
                // is judged by the rule for an empty list below.
                auto cert = ident ? pb::adopt(cryX509IdentityCertificate(ident.get())) : nullptr;
                bool ok;
                if (cryX509StackOptionsIdentityMode(options.get()) == CRY_X509_STACK_IDENTITY_MODE_FIXED) {
                    // Identity and list are compared with the options of the same session, so one
                    // taken from a neighbouring commit shows up as another name.
                    ok = cryX509IdentityEquals(ident.get(),
                                               pb::adopt(cryX509StackOptionsIdentity(options.get())).get()) &&
                         cryX509CertificatesEquals(
                             certs.get(), pb::adopt(cryX509StackOptionsTrustedCertificates(options.get())).get());
                } else {
                    // The vault's identity, trusted as the list's only certificate.
                    ok = cert ? cryX509CertificatesCertificatesLength(certs.get()) == 1 &&
                                    cryX509CertificateEquals(
                                        pb::adopt(cryX509CertificatesCertificateAt(certs.get(), 0)).get(), cert.get())
                              : cryX509CertificatesCertificatesLength(certs.get()) == 0;
                }
                X509_STORE *store = cry___X509SessionPeekOpensslX509Store(s.get());
                // A count is enough to tell a store from another commit when the lengths differ,
                // as between an empty list and a list of one, and it is cheap enough for a loop
                // that runs all the time.
                ok = ok && sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) ==
                               (int)cryX509CertificatesCertificatesLength(certs.get());
                if (!ok) bad++;
                sessions++;
            }
        });
    }
    for (int t = 0; t < 2; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; i++) {
                // Thread 0 takes the even variants 0, 2, 4, 6 and starts again, thread 1 the odd
                // ones: for t = 1, i = 3 gives 7 and i = 4 gives 9 % 8 = 1. The two thus keep
                // switching the stack between FIXED and VAULT.
                cryX509StackSetOptions(stack.get(), variants[(i * 2 + t) % variants.size()].get());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 40; i++) {
            // Every third round deletes. The start of the sequence is leaf, direct, deletion,
            // plain, leaf, deletion, so the stack sees items replaced as well as removed and set
            // again.
            if (i % 3 == 2)
                cryVaultDelItem(id.get());
            else
                cryVaultSetItem(
                    pb::adopt(cryVaultItemCreateIdentity(id.get(), fixtureIdentity(names[i % names.size()]).get()))
                        .get());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The threads from index 8 on are the two that set options and the one that changes the vault.
    // They are joined first, so the session makers run for as long as there are changes, and stop
    // is set after that.
    for (size_t t = 8; t < threads.size(); t++) threads[t].join();
    stop = true;
    for (int t = 0; t < 8; t++) threads[t].join();
    EXPECT_EQ(bad.load(), 0);
    // Guards against a pass in which the session makers hardly ran and so could not have met a
    // commit in progress.
    EXPECT_GT(sessions.load(), 100);
    cryVaultDelItem(id.get());
}

TEST(CryX509StackDeathTest, Misuse)
{
    // Argument checks, each before the stack is locked or anything made: a fork of this program
    // serves them.
    Stack stack = pb::adopt(cryX509StackCreate(pb::adopt(cryX509StackOptionsCreate()).get(), nullptr));
    // Valid arguments for the last case, where the check on the store has to be the one that stops
    // the call.
    auto o = pb::adopt(cryX509StackOptionsCreate());
    auto certs = pb::adopt(cryX509CertificatesCreate());
    auto signal = pb::adopt(pbSignalCreate());
    // The expression is the text that must appear in the output of the dying process. It ties each
    // case to its own check, so an abort for another reason does not pass.
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"null options", [] { cryX509StackCreate(nullptr, nullptr); }, "options"},
        {"null options set", [&] { cryX509StackSetOptions(stack.get(), nullptr); }, "options"},
        {"null stack", [] { cryX509SessionCreate(nullptr, nullptr); }, "stack"},
        {"null session", [] { cryX509SessionHasIdentity(nullptr); }, "session"},
        {"session imp without store",
         [&] {
             cry___X509SessionImpCreate(o.get(), nullptr, certs.get(), nullptr, nullptr, signal.get(), signal.get(),
                                        nullptr);
         },
         "x509Store"},
    };
    // EXPECT_DEATH runs the call in a child process, so the stack here is untouched and the loop
    // can go on. It matches the output as a regular expression, hence the escaping of the expected
    // text.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_x509_stack_test
