/* Generated keys, certificates and requests as python3-cryptography (test/cry/cry_generate_peer.py)
   and the openssl command read them: v3, the common name rule, issuer = subject, the validity
   window, the subject alternative name in ASCII form, the extended key usage in order and no other
   extension, self-verification; random serial numbers; refused names; every curve; the failure
   hook; the argument checks. */
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/generate/cry_generate_certificate.h"
#include "cry/generate/cry_generate_csr.h"
#include "cry/generate/cry_generate_ec_key_pair.h"
#include "cry/generate/cry_generate_private.h"
#include "cry/generate/cry_generate_rsa_key_pair.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/pkey/cry_pkey_ec_named_curve_private.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_csr_private.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_generate_test {

namespace {

using crytest::str;

pb::Ref<cryPkeyPrivate> p256() { return pb::adopt(cryTryGenerateEcKeyPair(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1)); }

pb::Ref<cryPkeyPrivate> rsa2048() { return pb::adopt(cryTryGenerateRsaKeyPair(2048)); }

std::string pemText(cryPem *adopted)
{
    auto pem = pb::adopt(adopted);
    return crytest::raw(pb::adopt(cryPemEncode(pem.get())).get());
}

pb::Ref<pbString> optional(const char *text) { return text ? str(text) : pb::Ref<pbString>(); }

struct Made {
    const char *what;
    bool rsa;
    const char *dnsName;
    const char *commonName;
    PB_INT days;
    int eku;  // 0 none, 1 clientAuth, 2 serverAuth, 3 both
    const char *cn;  // expected; null: a UUID
    const char *san;
    const char *extensions;
    const char *usages;
};

constexpr Made kMade[] = {
    {"dns only", false, "a.example", nullptr, 28, 0, "a.example", "a.example", "subjectAltName", ""},
    {"unicode dns", false, "bücher.example", nullptr, 28, 0, "bücher.example", "xn--bcher-kva.example",
     "subjectAltName", ""},
    {"both names", true, "host.example", "Friendly Name", 1, 0, "Friendly Name", "host.example", "subjectAltName", ""},
    {"common name only", false, nullptr, "Ünïcode CN", 36500, 0, "Ünïcode CN", "", "", ""},
    {"neither", false, nullptr, nullptr, 28, 0, nullptr, "", "", ""},
    {"days 0", false, "zero.example", nullptr, 0, 0, "zero.example", "zero.example", "subjectAltName", ""},
    {"client", false, nullptr, "c", 28, 1, "c", "", "extendedKeyUsage", "clientAuth"},
    {"server", true, "s.example", nullptr, 28, 2, "s.example", "s.example", "subjectAltName,extendedKeyUsage",
     "serverAuth"},
    {"both usages", false, "b.example", nullptr, 28, 3, "b.example", "b.example", "subjectAltName,extendedKeyUsage",
     "clientAuth,serverAuth"},
    {"64 characters", false, nullptr, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1, 0,
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "", "", ""},
};

const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

pb::Ref<cryX509Certificate> make(const Made &m)
{
    auto key = m.rsa ? rsa2048() : p256();
    auto dns = optional(m.dnsName);
    auto cn = optional(m.commonName);
    if (!m.eku) return pb::adopt(cryTryGenerateCertificate(key.get(), dns.get(), cn.get(), m.days));
    return pb::adopt(cryTryGenerateCertificateWithExtendedKeyUsage(key.get(), dns.get(), cn.get(), m.days,
                                                                   (m.eku & 1) != 0, (m.eku & 2) != 0));
}

TEST(CryGenerateTest, CertificatesAsPeersReadThem)
{
    const std::string dir = crytest::tempDir("generate");
    std::vector<std::string> files;
    const time_t before = time(nullptr);
    for (const Made &m : kMade) {
        auto cert = make(m);
        ASSERT_TRUE(cert) << m.what;
        const std::string file = dir + "/" + std::to_string(files.size()) + ".pem";
        crytest::writeFile(file, pemText(cryX509CertificatePem(cert.get())));
        files.push_back(file);
    }
    const time_t after = time(nullptr);

    size_t i = 0;
    pbtest::forEachPeerLine("test/cry/cry_generate_peer.py", files, (int)files.size(), [&](const auto &f) {
        const Made &m = kMade[i++];
        ASSERT_EQ(f.size(), 11u) << m.what;
        EXPECT_EQ(f[1], "v3") << m.what;
        EXPECT_LE(f[2].size(), 32u) << m.what;
        if (m.cn) EXPECT_EQ(f[3], m.cn) << m.what;
        else EXPECT_TRUE(std::regex_match(f[3], kUuid)) << m.what << ": " << f[3];
        EXPECT_EQ(f[4], "1") << m.what;
        const long notBefore = std::stol(f[5]), notAfter = std::stol(f[6]);
        EXPECT_GE(notBefore, before - 86400 - 2) << m.what;
        EXPECT_LE(notBefore, after - 86400 + 2) << m.what;
        EXPECT_GE(notAfter, before + m.days * 86400 - 2) << m.what;
        EXPECT_LE(notAfter, after + m.days * 86400 + 2) << m.what;
        EXPECT_EQ(f[7], m.extensions) << m.what;
        EXPECT_EQ(f[8], m.san) << m.what;
        EXPECT_EQ(f[9], m.usages) << m.what;
        EXPECT_EQ(f[10], "1") << m.what;
    });

    // The openssl command reads each and takes it as its own issuer.
    for (size_t k = 0; k < files.size(); k++) {
        const std::string &file = files[k];
        std::string out;
        EXPECT_TRUE(crytest::run("openssl x509 -noout -text -in " + file, &out)) << out;
        EXPECT_NE(out.find("Version: 3 (0x2)"), std::string::npos) << file;
        // Valid until now, the certificate of days 0 has expired when openssl looks.
        const std::string noTime = kMade[k].days == 0 ? "-no_check_time " : "";
        EXPECT_TRUE(crytest::run("openssl verify -partial_chain " + noTime + "-CAfile " + file + " " + file, &out))
            << out;
    }
}

TEST(CryGenerateTest, RequestsAsPeersReadThem)
{
    struct Case {
        const char *dnsName;
        const char *commonName;
        bool rsa;
        const char *cn;
        const char *extensions;
    } cases[] = {
        {"bücher.example", nullptr, false, "bücher.example", "subjectAltName"},
        {"h.example", "Named", true, "Named", "subjectAltName"},
        {nullptr, nullptr, false, nullptr, ""},
    };
    const std::string dir = crytest::tempDir("generate-csr");
    std::vector<std::string> files;
    for (const Case &c : cases) {
        auto key = c.rsa ? rsa2048() : p256();
        auto csr = pb::adopt(cryTryGenerateCsr(key.get(), optional(c.dnsName).get(), optional(c.commonName).get()));
        ASSERT_TRUE(csr);
        // The extension list is there even when empty.
        X509_REQ *req = cry___X509CsrPeekOpensslX509Req(csr.get());
        STACK_OF(X509_EXTENSION) *exts = X509_REQ_get_extensions(req);
        EXPECT_TRUE(exts);
        sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
        const std::string file = dir + "/" + std::to_string(files.size()) + ".csr";
        crytest::writeFile(file, pemText(cryX509CsrPem(csr.get())));
        files.push_back(file);
        std::string out;
        EXPECT_TRUE(crytest::run("openssl req -verify -noout -text -in " + file, &out)) << out;
        EXPECT_NE(out.find("Version: 1 (0x0)"), std::string::npos) << out;  // the default
    }
    size_t i = 0;
    pbtest::forEachPeerLine("test/cry/cry_generate_peer.py", files, (int)files.size(), [&](const auto &f) {
        const Case &c = cases[i++];
        ASSERT_EQ(f.size(), 11u);
        EXPECT_EQ(f[0], "csr");
        if (c.cn) EXPECT_EQ(f[3], c.cn);
        else EXPECT_TRUE(std::regex_match(f[3], kUuid)) << f[3];
        EXPECT_EQ(f[7], c.extensions);
        if (c.dnsName) EXPECT_EQ(f[8], std::string(c.dnsName) == "bücher.example" ? "xn--bcher-kva.example" : c.dnsName);
        EXPECT_EQ(f[10], "1");
    });
}

TEST(CryGenerateTest, RefusedNamesGiveNull)
{
    auto key = p256();
    const char *dnsNames[] = {"a.com,IP:1.2.3.4", "a b.com", "*.example", "", "a..example", "DNS:x.example"};
    for (const char *name : dnsNames) {
        auto dns = str(name);
        EXPECT_FALSE(pb::adopt(cryTryGenerateCertificate(key.get(), dns.get(), nullptr, 1))) << name;
        EXPECT_FALSE(pb::adopt(cryTryGenerateCertificateWithExtendedKeyUsage(key.get(), dns.get(), nullptr, 1,
                                                                             PB_TRUE, PB_FALSE)))
            << name;
        EXPECT_FALSE(pb::adopt(cryTryGenerateCsr(key.get(), dns.get(), nullptr))) << name;
    }
    // A common name longer than 64 characters or empty is refused by the name's bounds.
    for (const std::string &cn : {std::string(65, 'a'), std::string()}) {
        auto name = str(cn);
        EXPECT_FALSE(pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, name.get(), 1))) << cn.size();
        EXPECT_FALSE(pb::adopt(cryTryGenerateCsr(key.get(), nullptr, name.get()))) << cn.size();
    }
    // A DNS name longer than 64 characters is fine as long as a common name is given.
    const std::string longName = std::string(60, 'a') + ".example";
    EXPECT_TRUE(pb::adopt(cryTryGenerateCertificate(key.get(), str(longName).get(), str("short").get(), 1)));
}

TEST(CryGenerateTest, SerialNumbersAreDistinct)
{
    auto key = p256();
    std::set<std::string> serials;
    for (int i = 0; i < 1000; i++) {
        auto cert = pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, str("same").get(), 28));
        ASSERT_TRUE(cert);
        const ASN1_INTEGER *serial = X509_get0_serialNumber(cry___X509CertificatePeekOpensslX509(cert.get()));
        EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);  // positive
        EXPECT_LE(ASN1_STRING_length(serial), 16);
        EXPECT_GT(ASN1_STRING_length(serial), 0);
        serials.insert(std::string((const char *)ASN1_STRING_get0_data(serial), ASN1_STRING_length(serial)));
    }
    EXPECT_EQ(serials.size(), 1000u);
}

TEST(CryGenerateTest, EveryCurveAsOpensslMakesIt)
{
    for (cryPkeyEcNamedCurve curve = 0; CRY_PKEY_EC_NAMED_CURVE_OK(curve); curve++) {
        const std::string sn = pbtest::textOf(cry___PkeyEcNamedCurveToOpensslSn(curve));
        EVP_PKEY *raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", sn.c_str());
        auto key = pb::adopt(cryTryGenerateEcKeyPair(curve));
        EXPECT_EQ(static_cast<bool>(key), raw != nullptr) << sn;
        EXPECT_TRUE(key) << sn;
        if (key) EXPECT_EQ(EVP_PKEY_get_base_id(cry___PkeyPrivatePeekOpensslEvpPkey(key.get())), EVP_PKEY_EC) << sn;
        EVP_PKEY_free(raw);
    }
}

TEST(CryGenerateTest, RsaSizes)
{
    auto small = pb::adopt(cryTryGenerateRsaKeyPair(1024));
    ASSERT_TRUE(small);
    EXPECT_EQ(EVP_PKEY_get_bits(cry___PkeyPrivatePeekOpensslEvpPkey(small.get())), 1024);

    // 16384 bits pass the argument check: a child that is still generating after two seconds
    // has passed it and is killed, one that ended did so without a crash.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        cryPkeyPrivate *key = cryTryGenerateRsaKeyPair(16384);
        _exit(key ? 0 : 3);
    }
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; i++) {
        usleep(10000);
        ended = waitpid(pid, &status, WNOHANG);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

/* A generated key's block is made when first read; threads that read it at once all get the one
   block libcrypto writes for the key, and store, restore and compare see it too. */
TEST(CryGenerateTest, GeneratedKeysReadTheirBlockOnce)
{
    for (bool rsa : {false, true}) {
        auto key = rsa ? pb::adopt(cryTryGenerateRsaKeyPair(1024)) : p256();
        ASSERT_TRUE(key);
        BIO *bio = BIO_new(BIO_s_mem());
        ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(bio, cry___PkeyPrivatePeekOpensslEvpPkey(key.get()), nullptr, nullptr,
                                                0, nullptr, nullptr),
                  1);
        char *text = nullptr;
        const long length = BIO_get_mem_data(bio, &text);
        const std::string expected(text, (size_t)length);
        BIO_free(bio);

        std::vector<cryPem *> seen(8);
        std::vector<std::thread> threads;
        for (cryPem *&pem : seen) threads.emplace_back([&] { pem = cryPkeyPrivatePem(key.get()); });
        for (std::thread &thread : threads) thread.join();
        for (cryPem *pem : seen) {
            EXPECT_EQ(pem, seen[0]) << rsa;
            std::string text = pemText(pem);  // lines end in CR LF here
            text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
            EXPECT_EQ(text, expected) << rsa;
        }

        auto fresh = rsa ? pb::adopt(cryTryGenerateRsaKeyPair(1024)) : p256();
        auto again = pb::adopt(cryPkeyPrivateTryRestore(pb::adopt(cryPkeyPrivateStore(fresh.get())).get()));
        ASSERT_TRUE(again) << rsa;
        EXPECT_EQ(pbObjCompare(cryPkeyPrivateObj(again.get()), cryPkeyPrivateObj(fresh.get())), 0) << rsa;
        EXPECT_NE(pbObjCompare(cryPkeyPrivateObj(key.get()), cryPkeyPrivateObj(fresh.get())), 0) << rsa;
    }
}

TEST(CryGenerateTest, FailureHookNullsEveryGenerator)
{
    auto key = p256();
    cry___GenerateDbgSetFailure(PB_TRUE);
    EXPECT_FALSE(pb::adopt(cryTryGenerateRsaKeyPair(1024)));
    EXPECT_FALSE(pb::adopt(cryTryGenerateEcKeyPair(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1)));
    EXPECT_FALSE(pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, nullptr, 1)));
    EXPECT_FALSE(pb::adopt(cryTryGenerateCertificateWithExtendedKeyUsage(key.get(), nullptr, nullptr, 1, PB_TRUE,
                                                                         PB_TRUE)));
    EXPECT_FALSE(pb::adopt(cryTryGenerateCsr(key.get(), nullptr, nullptr)));
    cry___GenerateDbgSetFailure(PB_FALSE);
    EXPECT_TRUE(pb::adopt(cryTryGenerateEcKeyPair(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1)));
    EXPECT_TRUE(pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, nullptr, 1)));
    EXPECT_TRUE(pb::adopt(cryTryGenerateCsr(key.get(), nullptr, nullptr)));
}

TEST(CryGenerateDeathTest, Preconditions)
{
    auto key = p256();
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"rsa 1023", [] { pb::adopt(cryTryGenerateRsaKeyPair(1023)); }, "bits >= 1024 && bits <= 16384"},
        {"rsa 16385", [] { pb::adopt(cryTryGenerateRsaKeyPair(16385)); }, "bits >= 1024 && bits <= 16384"},
        {"curve -1", [] { pb::adopt(cryTryGenerateEcKeyPair(-1)); }, "CRY_PKEY_EC_NAMED_CURVE_OK( curve )"},
        {"curve 82", [] { pb::adopt(cryTryGenerateEcKeyPair(82)); }, "CRY_PKEY_EC_NAMED_CURVE_OK( curve )"},
        {"null key", [] { pb::adopt(cryTryGenerateCertificate(nullptr, nullptr, nullptr, 1)); }, "privateKey"},
        {"negative days", [&] { pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, nullptr, -1)); }, "days >= 0"},
        {"no usage",
         [&] {
             pb::adopt(cryTryGenerateCertificateWithExtendedKeyUsage(key.get(), nullptr, nullptr, 1, PB_FALSE, PB_FALSE));
         },
         "clientAuth || serverAuth"},
        {"usage null key",
         [] { pb::adopt(cryTryGenerateCertificateWithExtendedKeyUsage(nullptr, nullptr, nullptr, 1, PB_TRUE, PB_TRUE)); },
         "privateKey"},
        {"csr null key", [] { pb::adopt(cryTryGenerateCsr(nullptr, nullptr, nullptr)); }, "privateKey"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), "Expression: " + pbtest::escape(c.expression) + "\n") << c.what;
}

}  // namespace

}  // namespace cry_generate_test
