/* Certificate signing requests from `openssl req -new`: the block equals the DER `openssl req
   -outform DER` writes, the public key the one `openssl req -pubkey` prints, the key check holds
   for the request's own key only, requests store and restore, and what is no request gives null. */
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_public_key.h"
#include "cry/x509/cry_x509_csr.h"
#include "cry/x509/cry_x509_csr_private.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_x509_csr_test {

namespace {

using crytest::pemOfFile;

struct Request {
    const char *name;
    const char *key;
    // Goes unquoted into a shell script that itself stands in single quotes, so it may hold no
    // single quote, and a space begins the next argument.
    const char *extensions;  // -addext arguments of `openssl req -new`
};

// Each key kind comes once without and once with extensions. The two requests of a pair share
// their key and differ in subject and extensions.
constexpr Request kRequests[] = {
    {"rsa", "rsa", ""},
    {"rsa-ext", "rsa", "-addext subjectAltName=DNS:a.example,IP:192.0.2.1 -addext keyUsage=digitalSignature"},
    {"ec", "ec", ""},
    {"ec-ext", "ec", "-addext extendedKeyUsage=serverAuth,clientAuth -addext basicConstraints=CA:FALSE"},
    {"ed25519", "ed25519", ""},
    {"ed25519-ext", "ed25519", "-addext subjectAltName=DNS:b.example"},
};

class CryX509CsrTest : public ::testing::Test {
protected:
    /* Each key, each request with its DER and public key block, and a certificate of the RSA key. */
    static void SetUpTestSuite()
    {
        // Static and filled once for the suite, since the openssl runs are slow. The tests share
        // the directory and only read from it.
        dir_ = new std::string(crytest::tempDir("csr"));
        const std::string &d = *dir_;
        crytest::genpkey(d, "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
        crytest::genpkey(d, "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
        // Signs no request. It is a second key on the same curve, so the key check has to tell two
        // P-256 keys apart and not just two kinds of key.
        crytest::genpkey(d, "ec2", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
        crytest::genpkey(d, "ed25519", "-algorithm ED25519");
        // With set -e the first command that fails ends the script with its status. Without it sh
        // would return the status of the last command, and a failed request in the middle would go
        // unnoticed here.
        std::string script = "set -e; cd " + d + ";";
        for (const Request &r : kRequests) {
            const std::string name = r.name;
            // For {"ec", "ec", ""} this makes ec.csr with the key ec.pem and the subject /CN=ec,
            // then ec.der from that same ec.csr, then ec.pub with its public key. Both expected
            // files thus come from the request the tests read, not from a second signing, which
            // for ECDSA would give other bytes.
            script += " openssl req -new -key " + std::string(r.key) + ".pem -subj /CN=" + name + " " + r.extensions +
                      " -out " + name + ".csr;" + " openssl req -in " + name + ".csr -outform DER -out " + name +
                      ".der; openssl req -in " + name + ".csr -pubkey -noout > " + name + ".pub;";
        }
        script += " openssl req -x509 -new -key rsa.pem -subj /CN=cert -days 1 -out cert.pem";
        std::string out;
        EXPECT_TRUE(crytest::run("sh -c '" + script + "'", &out)) << out;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path(const std::string &name) { return *dir_ + "/" + name; }

    // Gives null both when the file cannot be read, which is recorded as a failure here, and when
    // the block is no request, which is left for the caller to assert.
    static pb::Ref<cryX509Csr> csr(const std::string &name)
    {
        auto pem = pemOfFile(path(name + ".csr"));
        EXPECT_TRUE(pem) << name;
        return pem ? pb::adopt(cryX509CsrTryCreateFromPem(pem.get())) : nullptr;
    }
    // Works as csr() does. A null must not go on to cryX509CsrCheckPrivateKey, which aborts on a
    // null key.
    static pb::Ref<cryPkeyPrivate> key(const std::string &name)
    {
        auto pem = pemOfFile(path(name + ".pem"));
        EXPECT_TRUE(pem) << name;
        return pem ? pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get())) : nullptr;
    }

    static std::string *dir_;
};

std::string *CryX509CsrTest::dir_ = nullptr;

TEST_F(CryX509CsrTest, RequestsReadAsOpensslWritesThem)
{
    for (const Request &r : kRequests) {
        SCOPED_TRACE(r.name);
        auto req = csr(r.name);
        ASSERT_TRUE(req);
        auto pem = pb::adopt(cryX509CsrPem(req.get()));
        EXPECT_EQ(pbtest::textOf(cryPemLabel(pem.get())), "CERTIFICATE REQUEST");
        // The .der file is openssl's conversion of the same .csr, so equal hex means that reading
        // the request and writing it again changed no byte.
        EXPECT_EQ(crytest::hexOf(cryPemData(pem.get())),
                  crytest::hex(crytest::bytes(crytest::readFile(path(std::string(r.name) + ".der"))).get()));

        auto pub = pb::adopt(cryX509CsrPublicKey(req.get()));
        ASSERT_TRUE(pub);
        auto printed = pemOfFile(path(std::string(r.name) + ".pub"));
        ASSERT_TRUE(printed);
        // The expected key takes another way in, through the public key reader and a block printed
        // by openssl, so a mistake in taking the key out of the request does not cancel itself
        // out.
        auto expected = pb::adopt(cryPkeyPublicTryCreateFromPem(printed.get()));
        ASSERT_TRUE(expected);
        EXPECT_TRUE(cryPkeyPublicEquals(pub.get(), expected.get()));

        // Only the request's own key fits, another of the same kind neither.
        for (const char *k : {"rsa", "ec", "ec2", "ed25519"})
            EXPECT_EQ(cryX509CsrCheckPrivateKey(req.get(), key(k).get()), std::string(k) == r.key) << k;

        auto store = pb::adopt(cryX509CsrStore(req.get()));
        auto back = pb::adopt(cryX509CsrTryRestore(store.get()));
        ASSERT_TRUE(back);
        EXPECT_TRUE(cryX509CsrEquals(back.get(), req.get()));
    }
    // Both requests hold the same RSA key, so equality has to look at more than the public key.
    EXPECT_FALSE(cryX509CsrEquals(csr("rsa").get(), csr("rsa-ext").get()));
}

TEST_F(CryX509CsrTest, WhatIsNoRequestGivesNull)
{
    auto damaged = pemOfFile(path("ec.csr"));
    ASSERT_TRUE(damaged);
    // Takes the last byte off the DER and puts the rest back under the unchanged label. The label
    // still names a request, so the refusal has to come from the content, whose outer length now
    // promises one byte more than there is.
    auto data = pb::adopt(cryPemData(damaged.get()));
    pbBufferDelTrailing(data.ptr(), 1);
    cryPemSetData(damaged.ptr(), data.get());
    struct Case {
        const char *what;
        pb::Ref<cryPem> pem;
    } cases[] = {
        {"certificate", pemOfFile(path("cert.pem"))},
        {"private key", pemOfFile(path("ec.pem"))},
        {"public key", pemOfFile(path("ec.pub"))},
        {"truncated request", damaged},
        {"empty block", pb::adopt(cryPemCreate())},
    };
    for (const Case &c : cases) {
        // A null block would trip the precondition of cryX509CsrTryCreateFromPem and abort the
        // test instead of showing a refusal.
        ASSERT_TRUE(c.pem) << c.what;
        EXPECT_FALSE(pb::adopt(cryX509CsrTryCreateFromPem(c.pem.get()))) << c.what;
    }
    auto empty = pb::adopt(pbStoreCreate());
    EXPECT_FALSE(pb::adopt(cryX509CsrTryRestore(empty.get())));
    // A well-formed store of a PEM block, but of a certificate: restoring has to look at what the
    // block holds and not just at the form of the store.
    auto certStore = pb::adopt(cryPemStore(pemOfFile(path("cert.pem")).get()));
    EXPECT_FALSE(pb::adopt(cryX509CsrTryRestore(certStore.get())));
}

TEST_F(CryX509CsrTest, BridgesKeepTheirOwnershipRules)
{
    auto req = csr("ec-ext");
    ASSERT_TRUE(req);
    // Peek lends the pointer: req stays the owner, so raw is not freed here and is valid only
    // while req lives.
    X509_REQ *raw = cry___X509CsrPeekOpensslX509Req(req.get());
    ASSERT_TRUE(raw);

    // Copy: a request of its own, equal; the caller's stays usable.
    auto copy = pb::adopt(cry___X509CsrTryCreateFromOpensslX509ReqCopy(raw));
    ASSERT_TRUE(copy);
    EXPECT_NE(cry___X509CsrPeekOpensslX509Req(copy.get()), raw);
    EXPECT_TRUE(cryX509CsrEquals(copy.get(), req.get()));

    // Use: the value holds the request given (the leak check sees none left).
    X509_REQ *dup = X509_REQ_dup(raw);
    ASSERT_TRUE(dup);
    // From this call on dup belongs to the value, so no X509_REQ_free follows.
    auto use = pb::adopt(cry___X509CsrTryCreateFromOpensslX509ReqUse(dup));
    ASSERT_TRUE(use);
    EXPECT_EQ(cry___X509CsrPeekOpensslX509Req(use.get()), dup);
    EXPECT_TRUE(cryX509CsrEquals(use.get(), req.get()));

    // A request libcrypto cannot write fails the Use and is still taken over.
    EXPECT_FALSE(pb::adopt(cry___X509CsrTryCreateFromOpensslX509ReqUse(X509_REQ_new())));
}

// A plain TEST outside the fixture, so the openssl script does not run for it. The one request it
// needs is built in memory.
TEST(CryX509CsrDeathTest, Preconditions)
{
    // A request of libcrypto's own making: an empty subject and a P-256 key.
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509_REQ *made = X509_REQ_new();
    // The public key has to be set before signing, because the signature covers it.
    ASSERT_EQ(X509_REQ_set_pubkey(made, key), 1);
    // X509_REQ_sign returns the size of the signature on success, not 1, hence the test for more
    // than zero.
    ASSERT_GT(X509_REQ_sign(made, key, EVP_sha256()), 0);
    // The request keeps its own hold on the public key, so the caller's reference can go here.
    EVP_PKEY_free(key);
    auto req = pb::adopt(cry___X509CsrTryCreateFromOpensslX509ReqUse(made));
    ASSERT_TRUE(req);
    // The expression is the text of the condition that fails. "check null request" passes two
    // nulls and expects "csr", which fixes that the request is checked before the key.
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"from null", [] { pb::adopt(cryX509CsrTryCreateFromPem(nullptr)); }, "pem"},
        {"restore null", [] { pb::adopt(cryX509CsrTryRestore(nullptr)); }, "store"},
        {"pem of null", [] { pb::adopt(cryX509CsrPem(nullptr)); }, "csr"},
        {"store of null", [] { pb::adopt(cryX509CsrStore(nullptr)); }, "csr"},
        {"public key of null", [] { pb::adopt(cryX509CsrPublicKey(nullptr)); }, "csr"},
        {"check null request", [] { (void)cryX509CsrCheckPrivateKey(nullptr, nullptr); }, "csr"},
        {"check null key", [&] { (void)cryX509CsrCheckPrivateKey(req.get(), nullptr); }, "privateKey"},
        {"use of null", [] { pb::adopt(cry___X509CsrTryCreateFromOpensslX509ReqUse(nullptr)); }, "req"},
        {"copy of null", [] { pb::adopt(cry___X509CsrTryCreateFromOpensslX509ReqCopy(nullptr)); }, "req"},
        {"peek of null", [] { (void)cry___X509CsrPeekOpensslX509Req(nullptr); }, "csr"},
    };
    // The line break after the expression pins its end, so "csr" does not match a longer condition
    // that merely starts with it. Each call runs in a child process, and its abort leaves the test
    // itself running.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), "Expression: " + pbtest::escape(c.expression) + "\n") << c.what;
}

}  // namespace

}  // namespace cry_x509_csr_test
