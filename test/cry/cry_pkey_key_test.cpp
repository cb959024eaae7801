/* Private and public keys: what `openssl genpkey`, `openssl pkey -traditional` and `openssl
   pkcs8` write reads, the canonical blocks equal the DER that `openssl pkcs8 -nocrypt` and `openssl pkey -pubout` write, keys store and
   restore, the bridges to libcrypto keys keep their ownership rules, an encrypted block gives
   null at once in a child without terminal whose standard input stays silent, and one whose key
   derivation is over the work limit gives null before it runs. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/pkey/cry_pkey_public_key.h"
#include "cry/pkey/cry_pkey_public_key_private.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_pkey_key_test {

namespace {

using crytest::pemOfFile;

class CryPkeyKeyTest : public ::testing::Test {
protected:
    /* Keys of several kinds, each with its PKCS#8 DER (`openssl pkcs8 -nocrypt`), public DER and block (`openssl pkey -pubout`),
       its traditional forms and encrypted PKCS#8 blocks. */
    static void SetUpTestSuite()
    {
        dir_ = new std::string(crytest::tempDir("keys"));
        const std::string &d = *dir_;
        crytest::genpkey(d, "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
        crytest::genpkey(d, "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:prime256v1");
        crytest::genpkey(d, "ed25519", "-algorithm ED25519");
        crytest::genpkey(d, "x25519", "-algorithm X25519");
        crytest::genpkey(d, "rsapss", "-algorithm RSA-PSS");
        std::string script = "set -e; cd " + d +
                             "; for k in rsa ec ed25519 x25519 rsapss; do"
                             " openssl pkcs8 -topk8 -nocrypt -in $k.pem -outform DER -out $k.der;"
                             " openssl pkey -in $k.pem -pubout -outform DER -out $k.pub.der;"
                             " openssl pkey -in $k.pem -pubout -out $k.pub.pem; done;"
                             " openssl pkey -in rsa.pem -traditional -out rsa.trad.pem;"
                             " openssl pkey -in ec.pem -traditional -out ec.trad.pem;"
                             " openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:x -in rsa.pem -out rsa.enc.pem;"
                             " openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass: -in ec.pem -out ec.enc-empty.pem;"
                             " openssl pkcs8 -topk8 -v2 aes-256-cbc -iter 100000 -passout pass: -in ec.pem"
                             " -out ec.enc-100000.pem;"
                             " openssl pkcs8 -topk8 -scrypt -passout pass: -in ec.pem -out ec.enc-scrypt.pem;"
                             " openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES -passout pass: -in ec.pem -out ec.enc-3des.pem";
        std::string out;
        EXPECT_TRUE(crytest::run("sh -c '" + script + "'", &out)) << out;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path(const std::string &name) { return *dir_ + "/" + name; }

    static pb::Ref<cryPkeyPrivate> privateKey(const std::string &file)
    {
        auto pem = pemOfFile(path(file));
        EXPECT_TRUE(pem) << file;
        return pem ? pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get())) : nullptr;
    }
    static pb::Ref<cryPkeyPublic> publicKey(const std::string &file)
    {
        auto pem = pemOfFile(path(file));
        EXPECT_TRUE(pem) << file;
        return pem ? pb::adopt(cryPkeyPublicTryCreateFromPem(pem.get())) : nullptr;
    }

    static std::string *dir_;
};

std::string *CryPkeyKeyTest::dir_ = nullptr;

std::string labelOf(cryPem *adopted)
{
    auto pem = pb::adopt(adopted);
    return pbtest::textOf(cryPemLabel(pem.get()));
}

std::string dataOf(cryPem *adopted)
{
    auto pem = pb::adopt(adopted);
    return crytest::hexOf(cryPemData(pem.get()));
}

TEST_F(CryPkeyKeyTest, CanonicalBlocksAreWhatOpensslWrites)
{
    struct Case {
        const char *file;
        const char *key;  // the key it holds: the files of openssl pkey's DER forms
    } cases[] = {
        {"rsa.pem", "rsa"},         {"rsa.trad.pem", "rsa"},  {"ec.pem", "ec"},         {"ec.trad.pem", "ec"},
        {"ed25519.pem", "ed25519"}, {"x25519.pem", "x25519"}, {"rsapss.pem", "rsapss"}, {"ec.enc-empty.pem", "ec"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string key = c.key;
        auto priv = privateKey(c.file);
        ASSERT_TRUE(priv);
        EXPECT_EQ(labelOf(cryPkeyPrivatePem(priv.get())), "PRIVATE KEY");
        EXPECT_EQ(dataOf(cryPkeyPrivatePem(priv.get())),
                  crytest::hex(crytest::bytes(crytest::readFile(path(key + ".der"))).get()));
        // The same key in another form compares equal.
        auto first = privateKey(key + ".pem");
        EXPECT_TRUE(cryPkeyPrivateEquals(priv.get(), first.get()));

        auto pub = pb::adopt(cryPkeyPrivatePublicKey(priv.get()));
        ASSERT_TRUE(pub);
        EXPECT_EQ(labelOf(cryPkeyPublicPem(pub.get())), "PUBLIC KEY");
        EXPECT_EQ(dataOf(cryPkeyPublicPem(pub.get())),
                  crytest::hex(crytest::bytes(crytest::readFile(path(key + ".pub.der"))).get()));
        auto read = publicKey(key + ".pub.pem");
        ASSERT_TRUE(read);
        EXPECT_TRUE(cryPkeyPublicEquals(pub.get(), read.get()));

        auto privStore = pb::adopt(cryPkeyPrivateStore(priv.get()));
        auto privBack = pb::adopt(cryPkeyPrivateTryRestore(privStore.get()));
        ASSERT_TRUE(privBack);
        EXPECT_TRUE(cryPkeyPrivateEquals(privBack.get(), priv.get()));
        auto pubStore = pb::adopt(cryPkeyPublicStore(pub.get()));
        auto pubBack = pb::adopt(cryPkeyPublicTryRestore(pubStore.get()));
        ASSERT_TRUE(pubBack);
        EXPECT_TRUE(cryPkeyPublicEquals(pubBack.get(), pub.get()));
    }
    // Different keys differ.
    EXPECT_FALSE(cryPkeyPrivateEquals(privateKey("rsa.pem").get(), privateKey("ec.pem").get()));
}

/* A block of another label with the data of a file's block. */
pb::Ref<cryPem> relabelled(pb::Ref<cryPem> pem, const char *label)
{
    cryPemSetLabel(pem.ptr(), crytest::str(label).get());
    return pem;
}

TEST_F(CryPkeyKeyTest, WhatIsNoKeyOfTheKindGivesNull)
{
    auto garbage = relabelled(pemOfFile(path("rsa.pem")), "PRIVATE KEY");
    cryPemSetData(garbage.ptr(), crytest::bytes("\x30\x03\x02\x01\x00").get());
    struct Case {
        const char *what;
        pb::Ref<cryPem> pem;
        bool asPrivate;
    } cases[] = {
        {"encrypted", pemOfFile(path("rsa.enc.pem")), true},
        {"public block as private", pemOfFile(path("rsa.pub.pem")), true},
        {"private block as public", pemOfFile(path("ec.pem")), false},
        {"traditional block as public", pemOfFile(path("rsa.trad.pem")), false},
        {"public key labelled CERTIFICATE", relabelled(pemOfFile(path("ec.pub.pem")), "CERTIFICATE"), false},
        {"private key labelled CERTIFICATE", relabelled(pemOfFile(path("ec.pem")), "CERTIFICATE"), true},
        {"not a key", garbage, true},
        {"empty block", pb::adopt(cryPemCreate()), true},
        {"empty block as public", pb::adopt(cryPemCreate()), false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.pem) << c.what;
        if (c.asPrivate)
            EXPECT_FALSE(pb::adopt(cryPkeyPrivateTryCreateFromPem(c.pem.get()))) << c.what;
        else
            EXPECT_FALSE(pb::adopt(cryPkeyPublicTryCreateFromPem(c.pem.get()))) << c.what;
    }
    auto empty = pb::adopt(pbStoreCreate());
    EXPECT_FALSE(pb::adopt(cryPkeyPrivateTryRestore(empty.get())));
    EXPECT_FALSE(pb::adopt(cryPkeyPublicTryRestore(empty.get())));
}

/* Keys under the empty password, which libcrypto tries and which opens them: within the limit
   they read, over it (the fixtures, made once by openssl) they give null, by restore as well. */
TEST_F(CryPkeyKeyTest, DerivationsOverTheWorkLimitGiveNull)
{
    struct Case {
        std::string file;
        bool reads;
    } cases[] = {
        {path("ec.enc-100000.pem"), true},
        {path("ec.enc-scrypt.pem"), true},
        {path("ec.enc-3des.pem"), true},
        {crytest::sourcePath("test/data/cry/pkcs8-pbkdf2-2000001.pem"), false},
        {crytest::sourcePath("test/data/cry/pkcs8-scrypt-16384-8-16.pem"), false},
        {crytest::sourcePath("test/data/cry/pkcs8-sha1-3des-2000001.pem"), false},
    };
    auto ec = privateKey("ec.pem");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        auto pem = pemOfFile(c.file);
        ASSERT_TRUE(pem);
        ERR_clear_error();
        auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get()));
        auto restored = pb::adopt(cryPkeyPrivateTryRestore(pb::adopt(cryPemStore(pem.get())).get()));
        EXPECT_EQ((bool)key, c.reads);
        EXPECT_EQ((bool)restored, c.reads);
        if (c.reads) {
            EXPECT_TRUE(cryPkeyPrivateEquals(key.get(), ec.get()));
        } else {
            EXPECT_EQ(ERR_peek_error(), 0u);
        }
    }
}

bool signs(EVP_PKEY *pkey)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char sig[256];
    size_t length = sizeof sig;
    const bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
                    EVP_DigestSign(ctx, sig, &length, (const unsigned char *)"data", 4) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

TEST_F(CryPkeyKeyTest, BridgesKeepTheirOwnershipRules)
{
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_TRUE(pkey);

    // UpRef: the object's release leaves the caller's key whole.
    auto upRef = pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUpRef(pkey));
    ASSERT_TRUE(upRef);
    EXPECT_EQ(cry___PkeyPrivatePeekOpensslEvpPkey(upRef.get()), pkey);
    auto pubUpRef = pb::adopt(cry___PkeyPublicTryCreateFromOpensslEvpPkeyUpRef(pkey));
    ASSERT_TRUE(pubUpRef);
    EXPECT_EQ(cry___PkeyPublicPeekOpensslEvpPkey(pubUpRef.get()), pkey);
    upRef.reset();
    pubUpRef.reset();
    EXPECT_TRUE(signs(pkey));

    // Copy: a key of its own, equal.
    auto copy = pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyCopy(pkey));
    ASSERT_TRUE(copy);
    EXPECT_NE(cry___PkeyPrivatePeekOpensslEvpPkey(copy.get()), pkey);
    auto pubCopy = pb::adopt(cry___PkeyPublicTryCreateFromOpensslEvpPkeyCopy(pkey));
    ASSERT_TRUE(pubCopy);
    EXPECT_NE(cry___PkeyPublicPeekOpensslEvpPkey(pubCopy.get()), pkey);

    // Use: the object holds the caller's reference (the leak check sees none left).
    auto use = pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUse(pkey));
    ASSERT_TRUE(use);
    EXPECT_TRUE(cryPkeyPrivateEquals(use.get(), copy.get()));
    auto pub = pb::adopt(cryPkeyPrivatePublicKey(use.get()));
    EXPECT_TRUE(cryPkeyPublicEquals(pub.get(), pubCopy.get()));

    // A public key has no PKCS#8 form: Use fails and still takes the key over.
    EVP_PKEY *publicOnly = EVP_PKEY_dup(cry___PkeyPublicPeekOpensslEvpPkey(pub.get()));
    ASSERT_TRUE(publicOnly);
    EXPECT_FALSE(pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUse(publicOnly)));
}

/* Runs in the child only: no controlling terminal, and a standard input that never ends. */
TEST(CryPkeyKeyChild, DISABLED_EncryptedBlockGivesNullAtOnce)
{
    ASSERT_NE(setsid(), -1);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    const char *file = getenv("CRY_TEST_ENCRYPTED_KEY");
    ASSERT_TRUE(file);
    auto pem = pemOfFile(file);
    ASSERT_TRUE(pem);
    // A prompt would wait on the silent input (libcrypto catches signals while it prompts): a
    // watchdog ends the child then.
    std::mutex mutex;
    std::condition_variable done;
    bool read = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::milliseconds(pbtest::waitBoundMs), [&] { return read; })) _exit(3);
    });
    EXPECT_FALSE(pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get())));
    {
        std::lock_guard<std::mutex> lock(mutex);
        read = true;
    }
    done.notify_one();
    watchdog.join();
    std::printf("encrypted key refused\n");
}

TEST_F(CryPkeyKeyTest, EncryptedBlockNeverPrompts)
{
    std::string out;
    EXPECT_TRUE(crytest::runSelf("CryPkeyKeyChild.DISABLED_EncryptedBlockGivesNullAtOnce",
                                 "CRY_TEST_ENCRYPTED_KEY=" + path("rsa.enc.pem"), &out))
        << out;
    EXPECT_NE(out.find("encrypted key refused"), std::string::npos) << out;
}

TEST(CryPkeyKeyDeathTest, Preconditions)
{
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"private from null", [] { pb::adopt(cryPkeyPrivateTryCreateFromPem(nullptr)); }, "pem"},
        {"public from null", [] { pb::adopt(cryPkeyPublicTryCreateFromPem(nullptr)); }, "pem"},
        {"pem of null", [] { pb::adopt(cryPkeyPrivatePem(nullptr)); }, "key"},
        {"public key of null", [] { pb::adopt(cryPkeyPrivatePublicKey(nullptr)); }, "key"},
        {"info of null", [] { pb::adopt(cryPkeyPublicInfo(nullptr)); }, "key"},
        {"use of null", [] { pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUse(nullptr)); }, "pkey"},
        {"up-ref of null", [] { pb::adopt(cry___PkeyPublicTryCreateFromOpensslEvpPkeyUpRef(nullptr)); }, "pkey"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_pkey_key_test
