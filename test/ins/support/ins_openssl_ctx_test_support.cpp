/* The TLS and DTLS context tests' shared helpers. */
#include "ins/support/ins_openssl_ctx_test_support.h"

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_stack.h"
#include "cry/x509/cry_x509_stack_options.h"

namespace instest {

namespace {

const crytest::Pki &pki()
{
    static const crytest::Pki *made = [] {
        auto *p = new crytest::Pki("ins_openssl_ctx");
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        const std::string caKey = p->key("ca.key", ec), leafKey = p->key("leaf.key", ec);
        p->key("other.key", ec);
        const std::string ca = p->selfSigned("ca", caKey, "/CN=ins test CA",
                                             "-addext basicConstraints=critical,CA:TRUE");
        p->signedBy("leaf", leafKey, "/CN=localhost", ca, caKey, "7");
        const std::string ext = p->write("client.ext", "[client]\nextendedKeyUsage=clientAuth\n");
        p->signedBy("client", leafKey, "/CN=client only", ca, caKey, "8", ext, "client");
        return p;
    }();
    return *made;
}

}  // namespace

std::string identityFile(const std::string &file)
{
    /* genpkey names its output name.pem. */
    const bool key = file.size() > 4 && file.compare(file.size() - 4, 4, ".key") == 0;
    return pki().path(key ? file + ".pem" : file);
}

pb::Ref<cryX509Certificate> certificate(const std::string &file)
{
    auto cert = crytest::certificateOfFile(identityFile(file));
    EXPECT_TRUE(cert) << file;
    return cert;
}

pb::Ref<cryX509Certificates> caList()
{
    auto list = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(list.ptr(), certificate("ca.pem").get());
    return list;
}

std::string pemText(const std::string &file) { return crytest::readFile(identityFile(file)); }

pb::Ref<cryX509Identity> leafIdentity(bool matchingKey, bool withExtra)
{
    auto ident = pb::adopt(cryX509IdentityCreate());
    auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(
        crytest::pemOfFile(identityFile(matchingKey ? "leaf.key" : "other.key")).get()));
    auto cert = certificate("leaf.pem");
    EXPECT_TRUE(key && cert);
    cryX509IdentitySetPrivateKey(ident.ptr(), key.get());
    cryX509IdentitySetCertificate(ident.ptr(), cert.get());
    if (withExtra) {
        cryX509IdentitySetExtraCertificates(ident.ptr(), caList().get());
    }
    return ident;
}

pb::Ref<cryX509Session> sessionOf(cryX509Identity *identity, cryX509Certificates *trusted)
{
    auto options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(options.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    if (identity) cryX509StackOptionsSetIdentity(options.ptr(), identity);
    cryX509StackOptionsSetTrustMode(options.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    if (trusted) cryX509StackOptionsSetTrustedCertificates(options.ptr(), trusted);
    auto stack = pb::adopt(cryX509StackCreate(options.get(), nullptr));
    return pb::adopt(cryX509SessionCreate(stack.get(), nullptr));
}

pb::Ref<insStackOptions> optionsOf(const OptionsEdit &edit)
{
    auto options = pb::adopt(insStackOptionsCreate());
    if (edit) edit(options.ptr());
    return options;
}

StreamTrace streamTrace(const trtest::RecordingBackend &rec, const std::string &title)
{
    StreamTrace out;
    std::string idx;
    for (const std::string &line : rec.lines()) {
        if (line.rfind("streamStart ", 0) == 0 && line.size() > title.size() &&
            line.compare(line.size() - title.size() - 1, std::string::npos, " " + title) == 0) {
            idx = line.substr(12, line.find(' ', 12) - 12);
            out.streams++;
        }
        if (idx.empty()) continue;
        if (line.rfind("message " + idx + " ", 0) == 0) out.messages.push_back(line.substr(9 + idx.size()));
        if (line == "setProperty " + idx + " trNotable=true") out.notable = true;
    }
    return out;
}

std::string cipherNames(SSL_CTX *ctx)
{
    std::string out;
    STACK_OF(SSL_CIPHER) *ciphers = SSL_CTX_get_ciphers(ctx);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); i++) {
        const SSL_CIPHER *c = sk_SSL_CIPHER_value(ciphers, i);
        if (std::string(SSL_CIPHER_get_version(c)) == "TLSv1.3") continue;
        out += (out.empty() ? "" : ":") + std::string(SSL_CIPHER_get_name(c));
    }
    return out;
}

}  // namespace instest
