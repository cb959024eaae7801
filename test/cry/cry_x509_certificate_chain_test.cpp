/* Chain verification against `openssl verify -partial_chain -attime -show_chain` over chains the
   openssl command made (RSA root, P-256 intermediates and leaves): null exactly where openssl
   fails, else the chain it prints, in order; but for leaves that may not sign data, which openssl
   accepts without a purpose. And verifications on threads sharing one trusted list. */
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificate_chain_private.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509/cry_x509_openssl_private.h"
#include "cry/support/cry_test_support.h"
#include "pb/base/pb_time.h"
#include "support/pb_test_support.h"

namespace cry_x509_certificate_chain_test {

namespace {

using Names = std::vector<std::string>;

using crytest::fixturePath;

pb::Ref<cryX509Certificate> cert(const std::string &name) { return crytest::fixtureCertificate(name); }

pb::Ref<cryX509Certificates> list(const Names &names) { return crytest::fixtureCertificates(names); }

using crytest::commonNames;

/* What `openssl verify` says: the common names of the chain it shows, {"null"} when it fails. */
Names opensslChain(const std::string &leaf, const Names &trusted, const Names &extra, PB_INT at)
{
    Names names = crytest::opensslVerify(leaf, trusted, extra, at);
    return names.size() == 1 && names[0].rfind("error ", 0) == 0 ? Names{"null"} : names;
}

/* When the fixture was made: every certificate is valid from then on. */
PB_INT madeAt()
{
    static const PB_INT at = [] {
        auto x = cert("root");
        time_t t = 0;
        const ASN1_TIME *notBefore = X509_get0_notBefore(cry___X509CertificatePeekOpensslX509(x.get()));
        struct tm tm = {};
        EXPECT_EQ(ASN1_TIME_to_tm(notBefore, &tm), 1);
        t = timegm(&tm);
        return (PB_INT)t;
    }();
    return at;
}

constexpr PB_INT kDay = 86400;

pb::Ref<cryX509Certificates> verify(const std::string &leaf, cryX509Certificates *extra, const Names &trusted,
                                    pbTime *at)
{
    return pb::adopt(
        cry___X509CertificateChainTryVerifyCertificate(cert(leaf).get(), extra, list(trusted).get(), at));
}

pb::Ref<pbTime> timeAt(PB_INT seconds) { return pb::adopt(pbTimeTryCreateFromTimeT(seconds)); }

struct Case {
    const char *what;
    const char *leaf;
    Names trusted;
    Names extra;
    PB_INT offset;  // seconds after the fixture was made
};

const Case kCases[] = {
    {"direct", "direct", {"root"}, {}, kDay},
    {"via an intermediate", "leaf", {"root"}, {"stranger1", "inter", "stranger2", "notca"}, kDay},
    {"trusted intermediate, not self-signed", "leaf", {"inter"}, {}, kDay},
    {"trusted intermediate beside its root", "leaf", {"stranger1", "inter", "root"}, {}, kDay},
    {"trusted leaf", "leaf", {"leaf"}, {"inter"}, kDay},
    {"Ed25519 leaf", "edleaf", {"root"}, {"inter"}, kDay},
    {"expired leaf", "leaf", {"root"}, {"inter"}, 400 * kDay},
    {"not valid yet", "direct", {"root"}, {}, -kDay},
    {"CA:FALSE issuer", "undernotca", {"root"}, {"notca"}, kDay},
    {"path length 0 exceeded", "deep", {"root"}, {"sub", "inter0"}, kDay},
    {"path length 0 kept", "sub", {"root"}, {"inter0"}, kDay},
    {"foreign issuer key", "foreign", {"root"}, {"inter"}, kDay},
    {"missing intermediate", "leaf", {"root"}, {"stranger1", "stranger2"}, kDay},
    {"untrusted root among the extras", "leaf", {"stranger1"}, {"root", "inter"}, kDay},
    {"flipped signature byte", "flipped", {"root"}, {"inter"}, kDay},
};

class CryX509ChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The leaf with the last byte of its signature flipped.
        std::string der = crytest::readFile(fixturePath("leaf.der"));
        ASSERT_FALSE(der.empty());
        der.back() = (char)(der.back() ^ 0x01);
        crytest::writeFile(fixturePath("flipped.der"), der);
        std::string out;
        ASSERT_TRUE(crytest::run("openssl x509 -inform DER -in " + fixturePath("flipped.der") + " -out " +
                                     fixturePath("flipped.pem"),
                                 &out))
            << out;
    }
};

TEST_F(CryX509ChainTest, ChainsAreWhatOpensslBuilds)
{
    std::mt19937 shuffle(7);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const PB_INT at = madeAt() + c.offset;
        const Names expected = opensslChain(c.leaf, c.trusted, c.extra, at);
        Names extra = c.extra;
        std::shuffle(extra.begin(), extra.end(), shuffle);
        EXPECT_EQ(commonNames(verify(c.leaf, list(extra).get(), c.trusted, timeAt(at).get()).release()), expected);
    }
    // Each outcome is there at least once: the table tests both ways.
    EXPECT_EQ(opensslChain("leaf", {"root"}, {"inter"}, madeAt() + kDay), (Names{"leaf", "inter", "root"}));
    EXPECT_EQ(opensslChain("foreign", {"root"}, {"inter"}, madeAt() + kDay), Names{"null"});
}

TEST_F(CryX509ChainTest, EdgesOfTheArguments)
{
    auto at = timeAt(madeAt() + kDay);
    auto empty = pb::adopt(cryX509CertificatesCreate());
    // An empty extra list is no extra list.
    EXPECT_EQ(commonNames(verify("direct", empty.get(), {"root"}, at.get()).release()),
              (Names{"direct", "root"}));
    EXPECT_EQ(commonNames(verify("direct", nullptr, {"root"}, at.get()).release()), (Names{"direct", "root"}));
    EXPECT_EQ(commonNames(verify("leaf", empty.get(), {"root"}, at.get()).release()), Names{"null"});
    EXPECT_EQ(commonNames(verify("leaf", nullptr, {}, at.get()).release()), Names{"null"});
    // A time without time_t: no verification.
    auto far = pb::adopt(pbTimeCreateFrom(at.get()));
    pbTimeSetYear(far.ptr(), 3000000000);
    EXPECT_EQ(commonNames(verify("direct", nullptr, {"root"}, far.get()).release()), Names{"null"});
    // The chain's certificates are the given ones, the leaf itself first.
    auto leaf = cert("leaf");
    auto chain = pb::adopt(cry___X509CertificateChainTryVerifyCertificate(leaf.get(), list({"inter"}).get(),
                                                                          list({"root"}).get(), at.get()));
    ASSERT_TRUE(chain);
    EXPECT_TRUE(cryX509CertificatesEquals(chain.get(), list({"leaf", "inter", "root"}).get()));
}

/* The context a verification hands back still names the extra certificates, and they live as
   long as it does: the list is gone when it is read. */
TEST_F(CryX509ChainTest, ContextReadsItsExtraCertificatesAfterVerify)
{
    auto leaf = cert("leaf");
    const PB_INT at = madeAt() + kDay;
    cry::x509::Store store(cry___X509CertificatesCreateOpensslX509Store(list({"root"}).get()));
    bool verified = false;
    cry::x509::StoreCtx ctx = cry::x509::verify(store.get(), cry___X509CertificatePeekOpensslX509(leaf.get()),
                                                list({"stranger1", "inter"}).get(), &at, &verified);
    ASSERT_TRUE(ctx);
    EXPECT_TRUE(verified);
    STACK_OF(X509) *untrusted = X509_STORE_CTX_get0_untrusted(ctx.get());
    ASSERT_TRUE(untrusted);
    EXPECT_EQ(commonNames(cry___X509CertificatesTryCreateFromOpensslStackOfX509(untrusted)),
              (Names{"stranger1", "inter"}));
    EXPECT_EQ(commonNames(cry___X509CertificatesTryCreateFromOpensslStackOfX509(X509_STORE_CTX_get0_chain(ctx.get()))),
              (Names{"leaf", "inter", "root"}));
}

TEST_F(CryX509ChainTest, LeafMustBeFitToSignData)
{
    struct Usage {
        const char *leaf;
        bool signs;
    } leaves[] = {
        {"encipher", false}, {"server", false},  {"webpeer", false}, {"signdata", false}, {"codesign", true},
        {"anyeku", true},    {"leaf", true},     {"nonrep", true},   {"plain", true},
    };
    const PB_INT at = madeAt() + kDay;
    for (const Usage &u : leaves) {
        SCOPED_TRACE(u.leaf);
        // openssl verify asks for no purpose and accepts them all.
        const Names chain = {u.leaf, "inter", "root"};
        EXPECT_EQ(opensslChain(u.leaf, {"root"}, {"inter"}, at), chain);
        EXPECT_EQ(commonNames(verify(u.leaf, list({"inter"}).get(), {"root"}, timeAt(at).get()).release()),
                  u.signs ? chain : Names{"null"});
    }
}

TEST(CryX509ChainConcurrencyTest, ThreadsShareTrustAndIdentities)
{
    auto trusted = list({"stranger1", "root"});
    auto extra = list({"inter", "stranger2"});
    auto at = timeAt(madeAt() + kDay);
    auto leaf = cert("leaf");
    auto shared = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetCertificate(shared.ptr(), leaf.get());
    cryX509IdentitySetExtraCertificates(shared.ptr(), extra.get());
    auto expected = list({"leaf", "inter", "root"});
    auto other = cert("direct");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; i++) {
                auto ident = pb::retain(shared.get());
                auto c = pb::adopt(cryX509IdentityCertificate(ident.get()));
                auto e = pb::adopt(cryX509IdentityExtraCertificates(ident.get()));
                auto chain = pb::adopt(
                    cry___X509CertificateChainTryVerifyCertificate(c.get(), e.get(), trusted.get(), at.get()));
                if (!chain || !cryX509CertificatesEquals(chain.get(), expected.get())) failures++;
                // An edit of a shared identity copies it first.
                if ((i + t) % 2) cryX509IdentitySetCertificate(ident.ptr(), other.get());
                auto store = pb::adopt(cryX509IdentityStore(ident.get(), PB_FALSE));
                auto back = pb::adopt(cryX509IdentityRestore(store.get()));
                if (!cryX509IdentityEquals(back.get(), ident.get())) failures++;
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    auto still = pb::adopt(cryX509IdentityCertificate(shared.get()));
    EXPECT_TRUE(cryX509CertificateEquals(still.get(), leaf.get()));
}

TEST(CryX509ChainDeathTest, Preconditions)
{
    // Any certificate: the fixture's chains would cost seconds of openssl runs.
    auto c = crytest::someKeyAndCertificate().certificate;
    auto certs = pb::adopt(cryX509CertificatesCreate());
    auto tm = pb::adopt(pbTimeCreate());
    EXPECT_DEATH(pb::adopt(cry___X509CertificateChainTryVerifyCertificate(nullptr, nullptr, certs.get(), tm.get())),
                 "certificate");
    EXPECT_DEATH(pb::adopt(cry___X509CertificateChainTryVerifyCertificate(c.get(), nullptr, nullptr, tm.get())),
                 "trustedCertificates");
    EXPECT_DEATH(pb::adopt(cry___X509CertificateChainTryVerifyCertificate(c.get(), nullptr, certs.get(), nullptr)),
                 "tm");
}

}  // namespace

}  // namespace cry_x509_certificate_chain_test
