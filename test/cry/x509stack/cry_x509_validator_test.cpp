/* The certificate validator against `openssl verify -partial_chain -attime -show_chain` over the
   chain fixture (end or error, the error and depth of openssl's first report in the trace, the
   published chain in openssl's order), its SAN checks in one table, the forms for certificates
   the handshake already dealt with, and validators freed on threads before they end. */
#include <netinet/in.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_session_private.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_validator.h"
#include "cry/x509stack/cry_x509_validator_private.h"
#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace cry_x509_validator_test {

namespace {

using Names = std::vector<std::string>;
using crytest::str;

// The order of the input is kept, which matters wherever the list stands for a chain, with the
// leaf first.
pb::Ref<cryX509Certificates> listOf(const std::vector<pb::Ref<cryX509Certificate>> &certs)
{
    auto list = pb::adopt(cryX509CertificatesCreate());
    for (const auto &c : certs) cryX509CertificatesAppendCertificate(list.ptr(), c.get());
    return list;
}

pb::Ref<cryX509Sans> sansOf(const std::vector<std::string> &texts)
{
    auto sans = pb::adopt(cryX509SansCreate());
    for (const std::string &t : texts) {
        pb::Ref<cryX509San> san;
        if (t.rfind("IP:", 0) == 0)
            san = pb::adopt(cryX509SanCreateIpAddress(pb::adopt(inAddressTryCreateFromString(str(t.substr(3)).get())).get()));
        else
            san = pb::adopt(cryX509SanCreateDnsName(str(t.substr(4)).get()));
        cryX509SansSet(sans.ptr(), san.get());
    }
    return sans;
}

/* A stack trusting the certificates, with the trusted SANs and policy flags, and a session of
   its committed state. The stack lives as long as the session. */
pb::Ref<cryX509Session> sessionOf(cryX509Certificates *trusted, cryX509Sans *trustedSans = nullptr, PB_INT flags = 0)
{
    // The options must be complete before the stack is created, since the wait below compares the
    // session's options with this very object by pointer.
    auto options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetTrustMode(options.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    cryX509StackOptionsSetTrustedCertificates(options.ptr(), trusted);
    if (trustedSans) cryX509StackOptionsSetTrustedSans(options.ptr(), trustedSans);
    cryX509StackOptionsSetPolicyFlags(options.ptr(), flags);
    auto stack = pb::adopt(cryX509StackCreate(options.get(), nullptr));
    pb::Ref<cryX509Session> session;
    // The stack takes up its options asynchronously, so a session made too early would carry other
    // ones. New sessions are made until one reports the same options object. On a timeout the
    // failure is recorded, but the last session is still returned and the test goes on.
    EXPECT_TRUE(pbtest::waitFor(
        [&] {
            session = pb::adopt(cryX509SessionCreate(stack.get(), nullptr));
            return pb::adopt(cryX509SessionOptions(session.get())).get() == options.get();
        },
        "the options committed"));
    return session;
}

/* Waits for the end; "end" or "error". */
std::string outcome(cryX509Validator *validator)
{
    // Whether there was an error is settled once the validator has ended, so the wait has to come
    // before the error is read. Callers can then read the chain, the end reason and the recorded
    // trace without waiting again.
    EXPECT_TRUE(pbtest::waitFor([&] { return cryX509ValidatorEnd(validator) != 0; }, "the validator's end"));
    return cryX509ValidatorError(validator) ? "error" : "end";
}

using crytest::commonNames;
using crytest::opensslVerify;

/* The validator's view in the same form: the published chain, or the error of its trace. */
Names validatorVerify(const trtest::RecordingBackend &rec, cryX509Validator *validator)
{
    // commonNames takes over the reference it is given, so the chain goes in without pb::adopt.
    if (outcome(validator) == "end") return commonNames(cryX509ValidatorCertificateChain(validator));
    // Returns at the first line that parses, because openssl's first report is what the other side
    // of the comparison holds. A line with "(error 20 at depth 0)" becomes "error 20 at 0". Lines
    // without such numbers are skipped.
    for (const std::string &line : trtest::matching(rec.lines(), "X509_verify_cert(): failed")) {
        int error = 0, depth = 0;
        const size_t at = line.find("(error ");
        if (at != std::string::npos && sscanf(line.c_str() + at, "(error %d at depth %d)", &error, &depth) == 2)
            return {"error " + std::to_string(error) + " at " + std::to_string(depth)};
    }
    // Differs from any "error N at D" result, so a validator that failed without a readable report
    // shows up as a mismatch.
    return {"error without report"};
}

// Takes an absolute time in seconds since 1970, the same form that opensslVerify receives, so that
// both judge validity at the same instant.
pb::Ref<cryX509Policy> policyAt(PB_INT at)
{
    auto policy = pb::adopt(cryX509PolicyCreate());
    cryX509PolicySetTime(policy.ptr(), pb::adopt(pbTimeTryCreateFromTimeT(at)).get());
    return policy;
}

PB_INT now() { return (PB_INT)time(nullptr); }

// Each case is decided twice, by the validator and by the openssl command, and no expected result
// is written down. The table gives only the inputs; the case names tell what each one is meant to
// provoke.
TEST(CryX509ValidatorTest, MatchesOpensslVerify)
{
    const PB_INT day = 86400;
    struct Case {
        const char *what;
        std::string leaf;
        Names trusted, extra;
        // Computed once when the table is built. Reading the clock separately for the validator
        // and for openssl could give them different seconds.
        PB_INT at;
    } cases[] = {
        {"root, intermediate, leaf", "leaf", {"root"}, {"inter"}, now() + day},
        {"leaf signed by the root", "direct", {"root"}, {}, now() + day},
        {"expired", "leaf", {"root"}, {"inter"}, now() + 400 * day},
        {"not yet valid", "leaf", {"root"}, {"inter"}, now() - 2 * day},
        {"CA:FALSE issuer", "undernotca", {"root"}, {"notca"}, now() + day},
        {"foreign key", "foreign", {"root"}, {"inter"}, now() + day},
        {"missing intermediate", "leaf", {"root"}, {}, now() + day},
        {"trusted intermediate", "leaf", {"inter"}, {}, now() + day},
        {"other root", "stranger2", {"root"}, {"stranger1"}, now() + day},
        {"deep chain", "deep", {"root"}, {"sub", "inter0"}, now() + 30 * day},
        {"extras in any order", "deep", {"root"}, {"inter0", "sub"}, now() + 30 * day},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto session = sessionOf(crytest::fixtureCertificates(c.trusted).get());
        // The recorder has to exist before the validator, because the creation arguments checked
        // below are traced as the validator is created.
        trtest::RecordingBackend rec(0);
        auto validator = pb::adopt(cryX509ValidatorCreate(session.get(), policyAt(c.at).get(),
                                                          crytest::fixtureCertificate(c.leaf).get(),
                                                          crytest::fixtureCertificates(c.extra).get(), nullptr));
        EXPECT_EQ(validatorVerify(rec, validator.get()), opensslVerify(c.leaf, c.trusted, c.extra, c.at));
        // Safe to read here because validatorVerify above has already waited for the end. A chain
        // must be present exactly when there was no error.
        const bool ended = cryX509ValidatorError(validator.get()) == 0;
        EXPECT_EQ(cryX509ValidatorHasCertificateChain(validator.get()) != 0, ended);
        // The outcome is traced exactly once, with the value that fits how the validator ended.
        EXPECT_EQ(trtest::matching(rec.lines(), ended ? "crySuccess=true" : "crySuccess=false").size(), 1u);
        // With a backend to take them, the creation arguments, and the chain once there is one.
        for (const char *property : {" cryPolicy=", " cryEffectivePolicyFlags=", " cryCertificate=",
                                     " cryCertificateInfo=", " cryExtraCertificates="})
            EXPECT_EQ(trtest::matching(rec.lines(), property).size(), 1u) << property;
        // The "=" closes the property name, so " cryCertificateChain=" does not also count the
        // line of " cryCertificateChainSubjects=". A failed validator must trace neither of them.
        for (const char *property : {" cryCertificateChain=", " cryCertificateChainSubjects="})
            EXPECT_EQ(trtest::matching(rec.lines(), property).size(), ended ? 1u : 0u) << property;
    }
}

// A time can be valid as a policy time and still not be usable for the verification, which needs a
// time_t. The validator must then end with an error of its own kind and not verify at some other
// time.
TEST(CryX509ValidatorTest, PolicyTimeWithoutTimeT)
{
    auto session = sessionOf(crytest::fixtureCertificates({"root"}).get());
    auto policy = pb::adopt(cryX509PolicyCreate());
    // The second before 1970, whose time_t is the system's failure value.
    auto lastBefore1970 = pb::adopt(pbTimeTryCreateFromSystemTime(1969, 12, 31, 23, 59, 59));
    // The time object itself can be created; the failure under test comes later, in the validator.
    ASSERT_TRUE(lastBefore1970);
    cryX509PolicySetTime(policy.ptr(), lastBefore1970.get());
    auto validator = pb::adopt(
        cryX509ValidatorCreate(session.get(), policy.get(), crytest::fixtureCertificate("direct").get(), nullptr, nullptr));
    EXPECT_EQ(outcome(validator.get()), "error");
    // The outcome alone would prove little, since a certificate checked at a date before its
    // validity ends with "error" too. The reason tells the two apart.
    EXPECT_EQ(cry___X509ValidatorEndReason(validator.get()), CRY___X509_VALIDATOR_END_REASON_POLICY_TIME);
}

/* Self-signed certificates naming SANs, each trusted by itself. */
class CryX509ValidatorSansTest : public ::testing::Test {
protected:
    // The name also becomes the common name, which is what commonNames reports for the chain. The
    // certificate is its own issuer, so trusting it is enough for the verification to succeed.
    static pb::Ref<cryX509Certificate> named(const std::string &name, const std::string &sans)
    {
        // One Pki serves all tests of the process and is set up at the first call.
        static crytest::Pki pki("validator-sans");
        const std::string key = pki.key(name, "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
        // Empty SANs leave the extension out altogether, which gives a certificate without SANs
        // and not one with an empty list.
        const std::string more = sans.empty() ? "" : "-addext subjectAltName=" + sans;
        return crytest::certificateOfFile(pki.selfSigned(name, key, "/CN=" + name, more));
    }
};

TEST_F(CryX509ValidatorSansTest, TrustedAndAcceptableSans)
{
    // The case names below call these flag 1 (validation), flag 2 (subject checks) and flag 4
    // (wildcards).
    const PB_INT kValidation = CRY_X509_POLICY_FLAG_DISABLE_VALIDATION;
    const PB_INT kSubject = CRY_X509_POLICY_FLAG_DISABLE_SUBJECT_CHECKS;
    const PB_INT kWildcard = CRY_X509_POLICY_FLAG_DISABLE_WILDCARD_PROCESSING;
    const PB_INT kLenient = CRY_X509_POLICY_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS;
    auto plain = named("plain", "DNS:a.example,IP:192.0.2.1");
    auto wild = named("wild", "DNS:*.w.example");
    auto none = named("none", "");
    struct Case {
        const char *what;
        pb::Ref<cryX509Certificate> cert;
        std::vector<std::string> trusted, acceptable;
        // The flags can come from the session or from the policy, and the cases set them in either
        // place: "lenient address" has the flag in the policy, "lenient flag of the session" has
        // it in the session, and both must pass.
        PB_INT sessionFlags, policyFlags;
        const char *lenient;
        const char *expected;  // the validator's outcome
        bool checkSans;        // cryX509ValidatorCheckSans over the acceptable SANs
    } cases[] = {
        {"no constraints", plain, {}, {}, 0, 0, nullptr, "end", false},
        {"trusted match", plain, {"DNS:a.example"}, {}, 0, 0, nullptr, "end", false},
        {"trusted mismatch", plain, {"DNS:b.example"}, {}, 0, 0, nullptr, "error", false},
        {"trusted, no SANs", none, {"DNS:a.example"}, {}, 0, 0, nullptr, "error", false},
        {"trusted despite flag 1", plain, {"DNS:b.example"}, {}, kValidation, 0, nullptr, "error", true},
        {"trusted despite flag 2", plain, {"DNS:b.example"}, {}, 0, kSubject, nullptr, "error", true},
        {"acceptable match", plain, {}, {"IP:192.0.2.1"}, 0, 0, nullptr, "end", true},
        {"acceptable mismatch", plain, {}, {"DNS:b.example"}, 0, 0, nullptr, "error", false},
        {"acceptable, no SANs", none, {}, {"DNS:a.example"}, 0, 0, nullptr, "error", false},
        {"flag 1 passes acceptable", plain, {}, {"DNS:b.example"}, 0, kValidation, nullptr, "end", true},
        {"flag 2 passes acceptable", plain, {}, {"DNS:b.example"}, kSubject, 0, nullptr, "end", true},
        {"wildcard", wild, {}, {"DNS:x.w.example"}, 0, 0, nullptr, "end", true},
        {"flag 4 off wildcards", wild, {}, {"DNS:x.w.example"}, 0, kWildcard, nullptr, "error", false},
        {"flag 4 on trusted SANs", wild, {"DNS:x.w.example"}, {}, kWildcard, 0, nullptr, "error", false},
        {"lenient address", none, {}, {"IP:198.51.100.7"}, 0, kLenient, "198.51.100.7", "end", true},
        {"lenient other address", none, {}, {"IP:198.51.100.7"}, 0, kLenient, "198.51.100.8", "error", false},
        {"lenient without flag", none, {}, {"IP:198.51.100.7"}, 0, 0, "198.51.100.7", "error", false},
        {"lenient flag of the session", none, {}, {"IP:198.51.100.7"}, kLenient, 0, "198.51.100.7", "end", true},
        {"lenient, two acceptable", none, {}, {"IP:198.51.100.7", "DNS:a.example"}, 0, kLenient, "198.51.100.7",
         "error", false},
        {"lenient, a name", none, {}, {"DNS:a.example"}, 0, kLenient, "198.51.100.7", "error", false},
        {"lenient ignores the certificate", plain, {}, {"IP:198.51.100.7"}, 0, kLenient, "198.51.100.7", "end", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each certificate is trusted by itself, so the verification passes and the SANs alone
        // decide the outcome.
        auto session = sessionOf(listOf({c.cert}).get(), sansOf(c.trusted).get(), c.sessionFlags);
        auto policy = pb::adopt(cryX509PolicyCreate());
        cryX509PolicySetFlags(policy.ptr(), c.policyFlags);
        // Without acceptable SANs the policy is left untouched, so the case has no such
        // constraint.
        if (!c.acceptable.empty()) cryX509PolicySetAcceptableSans(policy.ptr(), sansOf(c.acceptable).get());
        if (c.lenient)
            cryX509PolicySetLenientSubjectChecksIpAddress(
                policy.ptr(), pb::adopt(inAddressTryCreateFromString(str(c.lenient).get())).get());
        auto validator = pb::adopt(cryX509ValidatorCreate(session.get(), policy.get(), c.cert.get(), nullptr, nullptr));
        EXPECT_EQ(outcome(validator.get()), c.expected);
        // Calls the check directly, also with an empty set, where the result differs from the
        // outcome: "no constraints" ends well, yet checking against an empty set is false because
        // nothing in it can match. With flag 1 or 2 the check is true even for the empty set, as
        // in "trusted despite flag 1", although the validator itself ended with an error over the
        // trusted SANs.
        EXPECT_EQ(cryX509ValidatorCheckSans(validator.get(), sansOf(c.acceptable).get()) != 0, c.checkSans);
    }
}

/* The state machine: where each form of the validator starts and what it meets, the states it
   goes through, as its driver traces them, and why it ended. */
TEST_F(CryX509ValidatorSansTest, StatesByEntryAndEvent)
{
    // The three ways to create a validator enter the machine at different states: kCreate at
    // Initial, kWithChain at Chain and kPreValidated at Sans. The later the entry, the fewer
    // transitions are expected.
    enum Entry { kCreate, kWithChain, kPreValidated };
    const PB_INT day = 86400;
    auto plain = named("plain", "DNS:a.example");
    struct Case {
        const char *what;
        Entry entry;
        // Empty stands for the self-signed "plain" certificate; any other value names a
        // certificate of the fixture.
        std::string leaf;
        Names trusted, extra;
        std::vector<std::string> trustedSans, acceptableSans;
        PB_INT flags;
        // The complete list of transitions in order, so an extra or a missing step fails the case.
        // "not verified" lacks the intermediate and goes straight from Initial to Error, without
        // passing Chain or Sans.
        std::vector<std::string> path;
        PB_INT reason;
    } cases[] = {
        {"verified", kCreate, "leaf", {"root"}, {"inter"}, {}, {}, 0,
         {"Initial -> Chain", "Chain -> Sans", "Sans -> End"}, CRY___X509_VALIDATOR_END_REASON_NONE},
        {"not verified", kCreate, "leaf", {"root"}, {}, {}, {}, 0,
         {"Initial -> Error"}, CRY___X509_VALIDATOR_END_REASON_VERIFY},
        {"validation disabled", kCreate, "", {}, {}, {}, {}, CRY_X509_POLICY_FLAG_DISABLE_VALIDATION,
         {"Initial -> Chain", "Chain -> Sans", "Sans -> End"}, CRY___X509_VALIDATOR_END_REASON_NONE},
        {"not trusted SANs", kCreate, "", {}, {}, {"DNS:b.example"}, {}, CRY_X509_POLICY_FLAG_DISABLE_VALIDATION,
         {"Initial -> Chain", "Chain -> Sans", "Sans -> Error"}, CRY___X509_VALIDATOR_END_REASON_TRUSTED_SANS},
        {"not acceptable SANs", kCreate, "", {"plain"}, {}, {}, {"DNS:b.example"}, 0,
         {"Initial -> Chain", "Chain -> Sans", "Sans -> Error"}, CRY___X509_VALIDATOR_END_REASON_ACCEPTABLE_SANS},
        {"given chain", kWithChain, "", {}, {}, {}, {}, 0,
         {"Chain -> Sans", "Sans -> End"}, CRY___X509_VALIDATOR_END_REASON_NONE},
        {"pre-validated", kPreValidated, "", {}, {}, {}, {}, 0,
         {"Sans -> End"}, CRY___X509_VALIDATOR_END_REASON_NONE},
        {"pre-validated, not acceptable", kPreValidated, "", {}, {}, {}, {"DNS:b.example"}, 0,
         {"Sans -> Error"}, CRY___X509_VALIDATOR_END_REASON_ACCEPTABLE_SANS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto leaf = c.leaf.empty() ? plain : crytest::fixtureCertificate(c.leaf);
        // "plain" is made by this test class and is not taken from the fixture, so this one name
        // is handled apart. An empty list trusts nothing.
        auto trusted = c.trusted == Names{"plain"} ? listOf({plain}) : crytest::fixtureCertificates(c.trusted);
        // The trusted SANs are passed even when empty; an empty set puts no constraint on the
        // certificate, as the "verified" case shows.
        auto session = sessionOf(trusted.get(), sansOf(c.trustedSans).get());
        auto policy = policyAt(now() + day);
        cryX509PolicySetFlags(policy.ptr(), c.flags);
        if (!c.acceptableSans.empty()) cryX509PolicySetAcceptableSans(policy.ptr(), sansOf(c.acceptableSans).get());
        // Created after the session and before the validator, so the recording covers the
        // validator from its first transition, which can happen during creation.
        trtest::RecordingBackend rec(0);
        pb::Ref<cryX509Validator> validator;
        if (c.entry == kCreate)
            validator = pb::adopt(cryX509ValidatorCreate(session.get(), policy.get(), leaf.get(),
                                                         crytest::fixtureCertificates(c.extra).get(), nullptr));
        else if (c.entry == kWithChain)
            validator = pb::adopt(cry___X509ValidatorCreateWithCertificateChain(session.get(), policy.get(),
                                                                                listOf({leaf}).get(), nullptr));
        else
            validator = pb::adopt(cry___X509ValidatorCreatePreValidated(session.get(), policy.get(), leaf.get(), nullptr));
        // The expected outcome follows from the reason, so the table does not need both.
        const bool error = c.reason != CRY___X509_VALIDATOR_END_REASON_NONE;
        EXPECT_EQ(outcome(validator.get()), error ? "error" : "end");
        // Read after outcome has waited for the end; before that the last transition could still
        // be absent from the trace.
        EXPECT_EQ(trtest::transitions(rec.lines(), "cry___X509ValidatorImpState"), c.path);
        EXPECT_EQ(cry___X509ValidatorEndReason(validator.get()), c.reason);
    }
}

// The flag drops the chain verification and the check of the acceptable SANs, but the trusted SANs
// of the session still apply. The same policy and certificate are used twice, with a session whose
// trusted SANs match and one whose do not.
TEST_F(CryX509ValidatorSansTest, ValidationDisabledStillChecksTrustedSans)
{
    auto plain = named("plain", "DNS:a.example,IP:192.0.2.1");
    auto policy = pb::adopt(cryX509PolicyCreate());
    cryX509PolicySetFlags(policy.ptr(), CRY_X509_POLICY_FLAG_DISABLE_VALIDATION);
    // Nothing trusted: the chain is the certificate alone.
    auto session = sessionOf(listOf({}).get(), sansOf({"DNS:a.example"}).get());
    auto validator = pb::adopt(cryX509ValidatorCreate(session.get(), policy.get(), plain.get(), nullptr, nullptr));
    EXPECT_EQ(outcome(validator.get()), "end");
    EXPECT_EQ(commonNames(cryX509ValidatorCertificateChain(validator.get())), Names{"plain"});
    auto strict = sessionOf(listOf({}).get(), sansOf({"DNS:b.example"}).get());
    auto refused = pb::adopt(cryX509ValidatorCreate(strict.get(), policy.get(), plain.get(), nullptr, nullptr));
    EXPECT_EQ(outcome(refused.get()), "error");
    // The machine does reach the Chain state before the SANs are refused, but a chain must not be
    // published for a validator that ended with an error.
    EXPECT_FALSE(cryX509ValidatorHasCertificateChain(refused.get()));
}

// Skipping the verification does not skip the SANs. The trusted SANs of the session and the
// acceptable SANs of the policy are tried one at a time, so that each refusal has a single cause.
TEST_F(CryX509ValidatorSansTest, PreValidatedStillChecksSans)
{
    auto b = named("bname", "DNS:b.example");
    auto policy = pb::adopt(cryX509PolicyCreate());
    // A resumed session's peer names nothing the trusted SANs allow.
    auto strict = sessionOf(listOf({}).get(), sansOf({"DNS:a.example"}).get());
    auto refused = pb::adopt(cry___X509ValidatorCreatePreValidated(strict.get(), policy.get(), b.get(), nullptr));
    EXPECT_EQ(outcome(refused.get()), "error");
    // A second reference to the same policy. The setter below must change only what this reference
    // stands for, since the last part of the test uses the first one as a policy without
    // acceptable SANs.
    auto acceptable = pb::retain(policy.get());
    cryX509PolicySetAcceptableSans(acceptable.ptr(), sansOf({"DNS:a.example"}).get());
    // Trusts no certificate and names no SANs, so in the next check the acceptable SANs are the
    // sole ground for refusal.
    auto open = sessionOf(listOf({}).get());
    auto alsoRefused = pb::adopt(cry___X509ValidatorCreatePreValidated(open.get(), acceptable.get(), b.get(), nullptr));
    EXPECT_EQ(outcome(alsoRefused.get()), "error");
    // Without constraints it ends at once, without a chain; nothing is verified.
    auto ok = pb::adopt(cry___X509ValidatorCreatePreValidated(open.get(), policy.get(), b.get(), nullptr));
    EXPECT_EQ(outcome(ok.get()), "end");
    EXPECT_FALSE(cryX509ValidatorHasCertificateChain(ok.get()));
}

TEST(CryX509ValidatorTest, GivenChainIsPublishedUnchanged)
{
    // Not what the session trusts: the chain is taken as libssl verified it.
    auto session = sessionOf(crytest::fixtureCertificates({"stranger1"}).get());
    // The leaf comes first: the validator takes the first certificate of the list as the one it is
    // about, which is checked below.
    auto chain = crytest::fixtureCertificates({"leaf", "inter", "root"});
    auto policy = pb::adopt(cryX509PolicyCreate());
    auto validator = pb::adopt(cry___X509ValidatorCreateWithCertificateChain(session.get(), policy.get(), chain.get(), nullptr));
    EXPECT_EQ(outcome(validator.get()), "end");
    auto published = pb::adopt(cryX509ValidatorCertificateChain(validator.get()));
    // Compares the contents, so the order and number of the certificates must be the same as in
    // the given chain.
    EXPECT_TRUE(cryX509CertificatesEquals(published.get(), chain.get()));
    EXPECT_TRUE(cryX509CertificateEquals(pb::adopt(cryX509ValidatorCertificate(validator.get())).get(),
                                         crytest::fixtureCertificate("leaf").get()));
    // A given chain leaves no extra certificates; the getter still returns a list, an empty one.
    EXPECT_EQ(cryX509CertificatesCertificatesLength(pb::adopt(cryX509ValidatorExtraCertificates(validator.get())).get()), 0);
}

/* A TLS server on loopback over the session's store, `openssl s_client` presenting the leaf and
   its intermediate: the chain libssl verified is the chain the validator publishes. */
TEST(CryX509ValidatorTest, LibsslVerifiedChainIsPublishedUnchanged)
{
    auto session = sessionOf(crytest::fixtureCertificates({"root"}).get());
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_TRUE(ctx);
    // The server's own certificate just has to let the handshake run. The chain under test is the
    // one the client presents.
    ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, crytest::fixturePath("direct.pem").c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, crytest::fixturePath("direct.key").c_str(), SSL_FILETYPE_PEM), 1);
    X509_STORE *store = cry___X509SessionPeekOpensslX509Store(session.get());
    // The session keeps its own reference to the store, and SSL_CTX_set_cert_store takes one over,
    // which SSL_CTX_free later drops. Without this extra reference the store would be released
    // while the session still uses it.
    ASSERT_EQ(X509_STORE_up_ref(store), 1);
    SSL_CTX_set_cert_store(ctx, store);
    // A client that presents no certificate must fail the handshake; with SSL_VERIFY_PEER alone it
    // would be accepted and there would be no chain to compare.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so the system picks a free one and getsockname below tells which. This
    // keeps parallel runs from colliding.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, (sockaddr *)&address, sizeof address), 0);
    // Listening begins before the client starts, so its connection is queued even if it comes
    // before accept4.
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, (sockaddr *)&address, &length), 0);
    std::string clientOut;
    // The client needs its own thread because accept4 and SSL_accept block here until it has done
    // its part. Its empty input lets s_client finish after the handshake instead of waiting for
    // more to send.
    std::thread client([&] {
        crytest::run("openssl s_client -connect 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                         " -cert " + crytest::fixturePath("leaf.pem") + " -key " + crytest::fixturePath("leaf.key") +
                         " -cert_chain " + crytest::fixturePath("inter.pem") + " < /dev/null",
                     &clientOut);
    });
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(fd, 0);
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    const int accepted = SSL_accept(ssl);
    pb::Ref<cryX509Certificates> verified;
    // The chain from SSL_get0_verified_chain belongs to the connection, so it is turned into a
    // list of our own before SSL_free.
    if (accepted == 1) verified = pb::adopt(cry___X509CertificatesTryCreateFromOpensslStackOfX509(SSL_get0_verified_chain(ssl)));
    SSL_shutdown(ssl);
    SSL_free(ssl);
    close(fd);
    client.join();
    close(listener);
    SSL_CTX_free(ctx);
    // Checked after the join, because the client thread writes clientOut and its text is complete
    // only then.
    ASSERT_EQ(accepted, 1) << clientOut;
    ASSERT_TRUE(verified);
    // commonNames takes over a reference, so it gets one of its own and verified stays usable
    // below. The server's certificate is not part of this chain.
    EXPECT_EQ(commonNames(pb::retain(verified.get()).release()), (Names{"leaf", "inter", "root"}));

    auto policy = pb::adopt(cryX509PolicyCreate());
    auto validator =
        pb::adopt(cry___X509ValidatorCreateWithCertificateChain(session.get(), policy.get(), verified.get(), nullptr));
    EXPECT_EQ(outcome(validator.get()), "end");
    // Compares pointers, which is stricter than equal contents: the validator must hand out the
    // list it was given and not build another.
    EXPECT_EQ(pb::adopt(cryX509ValidatorCertificateChain(validator.get())).get(), verified.get()) << "the same list";
}

/* Counts the end signals of one validator, and those that came after it was freed. */
struct Watch {
    // Atomic like the counters, since the test thread sets it while a signal may be running on
    // another thread.
    std::atomic<bool> freed{false};
    std::atomic<int> signals{0};
    std::atomic<int> late{0};
    // Reached through the boxed address of the Watch, so the Watch must stay in place and outlive
    // any signal that could still come.
    static void fire(pbObj *argument)
    {
        auto *w = static_cast<Watch *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(argument)));
        w->signals++;
        // A signal that runs while the validator is being freed is counted in signals and not as
        // late, because freed is set after the release has returned.
        if (w->freed) w->late++;
    }
    /* Kept here: a signal fires only a signalable that is still held. */
    pbSignalable *signalable()
    {
        auto self = pb::adopt(pb___BoxedPointerCreate(this, nullptr));
        // The box carries no ownership of the Watch. The signal function gets the box back as its
        // argument and unwraps it.
        held = pb::adopt(pbSignalableCreateWithSignalFunc(fire, pb___BoxedPointerObj(self.get())));
        return held.get();
    }
    pb::Ref<pbSignalable> held;
};

TEST(CryX509ValidatorConcurrencyTest, FreedBeforeTheEndNeverSignals)
{
    auto session = sessionOf(crytest::fixtureCertificates({"root"}).get());
    auto policy = pb::adopt(cryX509PolicyCreate());
    auto leaf = crytest::fixtureCertificate("leaf");
    auto extra = crytest::fixtureCertificates({"inter"});
    // kEach has to be even. The final loop tells kept from freed by the parity of the overall
    // index, and t * kEach + i has the parity of i only then: thread 2 with i = 5 uses index 205,
    // and both are odd.
    constexpr int kThreads = 8, kEach = 100;
    // Sized in full before the threads start, as the signalables hold the addresses of the
    // elements. Each thread uses its own range, so no lock is needed.
    std::vector<Watch> watches(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            std::vector<pb::Ref<cryX509Validator>> kept;
            for (int i = 0; i < kEach; i++) {
                Watch &w = watches[(size_t)(t * kEach + i)];
                auto v = pb::adopt(cryX509ValidatorCreate(session.get(), policy.get(), leaf.get(), extra.get(), nullptr));
                // The validator may already have ended by now. The test counts on a signal in that
                // case too, since each kept one must have signalled exactly once.
                cryX509ValidatorEndAddSignalable(v.get(), w.signalable());
                if (i % 2) {
                    // The copied reference keeps the validator alive after v goes out of scope, so
                    // the odd ones run to their end.
                    kept.push_back(v);
                    continue;
                }
                // The order matters: setting freed before the release would count a signal that
                // rightly came before it as late.
                v.reset();
                w.freed = true;
            }
            // Waits for the kept validators before the vector goes and frees them, otherwise they
            // too could be freed before their end.
            for (const auto &v : kept) EXPECT_EQ(outcome(v.get()), "end");
        });
    }
    for (auto &t : threads) t.join();
    // The kept ones signalled once each; give stray processes of the freed ones time to run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (size_t i = 0; i < watches.size(); i++) {
        // Freed validators may have ended before their release, so one signal is allowed for them
        // below, but none after the release.
        EXPECT_EQ(watches[i].late.load(), 0) << i;
        if (i % 2) EXPECT_EQ(watches[i].signals.load(), 1) << i;
        else EXPECT_LE(watches[i].signals.load(), 1) << i;
    }
}

TEST(CryX509ValidatorDeathTest, Preconditions)
{
    // Any certificate: the fixture's chains would cost seconds of openssl runs.
    auto leaf = crytest::someKeyAndCertificate().certificate;
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), leaf.get());
    auto session = sessionOf(trusted.get());
    auto policy = pb::adopt(cryX509PolicyCreate());
    auto empty = pb::adopt(cryX509CertificatesCreate());
    // Needed for the last case, which calls a method on a valid validator with null SANs.
    auto validator = pb::adopt(cryX509ValidatorCreate(session.get(), policy.get(), leaf.get(), nullptr, nullptr));
    struct Case {
        const char *what;
        // Wrapped in functions so that the failing call runs inside EXPECT_DEATH and not while the
        // table is built.
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"session", [&] { pb::adopt(cryX509ValidatorCreate(nullptr, policy.get(), leaf.get(), nullptr, nullptr)); }, "sess"},
        {"policy", [&] { pb::adopt(cryX509ValidatorCreate(session.get(), nullptr, leaf.get(), nullptr, nullptr)); }, "policy"},
        {"certificate", [&] { pb::adopt(cryX509ValidatorCreate(session.get(), policy.get(), nullptr, nullptr, nullptr)); },
         "certificate"},
        {"empty chain",
         [&] { pb::adopt(cry___X509ValidatorCreateWithCertificateChain(session.get(), policy.get(), empty.get(), nullptr)); },
         "cryX509CertificatesCertificatesLength( chain ) > 0"},
        {"sans", [&] { cryX509ValidatorCheckSans(validator.get(), nullptr); }, "sans"},
    };
    // EXPECT_DEATH runs the call in a child process, so the objects here survive for the next
    // case. The expected text is matched as a regular expression, hence the escape: the
    // parentheses in the "empty chain" expression would otherwise form a group.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_x509_validator_test
