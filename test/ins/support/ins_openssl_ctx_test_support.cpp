/* The TLS and DTLS context tests' shared helpers. */
#include "ins/support/ins_openssl_ctx_test_support.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_stack_options.h"

namespace instest {

namespace {

// Makes a set of keys and certificates once per program, turns them into identities, sessions and
// options, and checks what creating a context writes to the trace. The file helpers go through
// identityFile(), so the first use of one of them makes the whole set. expectRefusals() joins the
// parts: it builds a session and options for each case, calls the given create function, and has
// streamTrace() pick that context's lines out of the recording. cipherNames() needs no more than
// an SSL_CTX.
const crytest::Pki &pki()
{
    // The object lives on the heap and is never deleted, so its destructor does not run and the
    // files stay usable until the program ends.
    static const crytest::Pki *made = [] {
        auto *p = new crytest::Pki("ins_openssl_ctx");
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        // The leaf key serves leaf.pem, client.pem and weakleaf.pem alike, so these differ in
        // issuer, subject and extensions but not in key.
        const std::string caKey = p->key("ca.key", ec), leafKey = p->key("leaf.key", ec);
        p->key("other.key", ec);
        // The small RSA key belongs to the issuer alone. weakleaf.pem itself carries the EC leaf
        // key, so a refusal of that chain is due to its CA and not to the leaf's key.
        const std::string weakKey = p->key("weak.key", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024");
        const std::string weak = p->selfSigned("weak", weakKey, "/CN=weak CA",
                                               "-addext basicConstraints=critical,CA:TRUE");
        p->signedBy("weakleaf", leafKey, "/CN=weak issuer", weak, weakKey, "9");
        const std::string ca =
            p->selfSigned("ca", caKey, "/CN=ins test CA", "-addext basicConstraints=critical,CA:TRUE");
        p->signedBy("leaf", leafKey, "/CN=localhost", ca, caKey, "7");
        // The section name has to match the last argument of signedBy(). With clientAuth as the
        // only extended usage, the certificate does not qualify for a server.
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
    // "leaf.key" becomes "leaf.key.pem", while "leaf.pem" stays as it is.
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
    // other.key is a well-formed key, so it loads without trouble and the mismatch shows only when
    // a context compares key and certificate.
    auto key = pb::adopt(
        cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(identityFile(matchingKey ? "leaf.key" : "other.key")).get()));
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
    // The mode is set to fixed even when no identity follows, so a null identity means a fixed
    // mode with nothing set. Trust works the same way below.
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
    // An empty function tests false, so without an edit the options keep their defaults.
    if (edit) edit(options.ptr());
    return options;
}

StreamTrace streamTrace(const trtest::RecordingBackend &rec, const std::string &title, size_t from)
{
    StreamTrace out;
    std::string idx;
    const std::vector<std::string> lines = rec.lines();
    for (size_t i = from; i < lines.size(); i++) {
        const std::string &line = lines[i];
        // The title must end the line and have a space before it, so a longer word with the same
        // ending does not match. The length test comes first because the subtraction would wrap on
        // a short line.
        if (line.rfind("streamStart ", 0) == 0 && line.size() > title.size() &&
            line.compare(line.size() - title.size() - 1, std::string::npos, " " + title) == 0) {
            // "streamStart " is 12 characters long, so the stream's index runs from there to the
            // next space. A later stream of the same title takes over idx, and its messages join
            // those already collected; streams tells the caller that this happened.
            idx = line.substr(12, line.find(' ', 12) - 12);
            out.streams++;
        }
        if (idx.empty()) continue;
        // "message " and the space after the index make 9 characters: for index 7 the text starts
        // at position 10. The space also keeps index 7 from matching index 71.
        if (line.rfind("message " + idx + " ", 0) == 0) out.messages.push_back(line.substr(9 + idx.size()));
        if (line == "setProperty " + idx + " trNotable=true") out.notable = true;
    }
    return out;
}

void expectRefusals(const std::string &title, const std::string &function,
                    const std::function<bool(cryX509Session *, insStackOptions *)> &tryCreate)
{
    awaitBuiltinStack();
    struct Case {
        const char *what;
        bool matchingKey;
        const char *cipherList;
        bool created;
        std::vector<std::string> lines;
    };
    const std::string call = "[" + function + "] ";
    // The mismatched key expects no cipher line at all, so the key check has to come before the
    // cipher list is looked at. libssl skips an unknown name as long as the list still yields a
    // cipher, which is why HIGH:NO-SUCH succeeds and NO-SUCH alone does not.
    const Case cases[] = {
        {"key of another pair", false, nullptr, false, {call + "SSL_CTX_check_private_key(): false"}},
        {"no name libssl knows",
         true,
         "NO-SUCH",
         false,
         {call + "insStackOptionsHasOpensslCipherList(): true", call + "ciphers: NO-SUCH",
          call + "SSL_CTX_set_cipher_list(): false"}},
        {"one name libssl knows",
         true,
         "HIGH:NO-SUCH",
         true,
         {call + "insStackOptionsHasOpensslCipherList(): true", call + "ciphers: HIGH:NO-SUCH"}},
        {"defaults", true, nullptr, true, {call + "ciphers: HIGH:!aNULL:!eNULL:@STRENGTH"}},
    };
    for (const Case &c : cases) {
        trtest::RecordingBackend rec(0);
        auto session = sessionOf(leafIdentity(c.matchingKey).get());
        auto options = optionsOf([&](insStackOptions **o) {
            if (c.cipherList) insStackOptionsSetOpensslCipherList(o, crytest::str(c.cipherList).get());
        });
        // Taken after the session and options exist, so only lines recorded from the create call
        // on are examined.
        const size_t from = rec.lines().size();
        EXPECT_EQ(tryCreate(session.get(), options.get()), c.created) << title << " " << c.what;
        const StreamTrace trace = streamTrace(rec, title, from);
        EXPECT_EQ(trace.streams, 1) << title << " " << c.what;
        EXPECT_EQ(trace.messages, c.lines) << title << " " << c.what;
        // A context that was created is still notable when a list was named: HIGH:NO-SUCH expects
        // true, the defaults expect false.
        EXPECT_EQ(trace.notable, !c.created || c.cipherList) << title << " " << c.what;
        /* Nothing left on the thread's queue for the next libssl call to mistake as its own. */
        EXPECT_EQ(ERR_peek_error(), 0u) << title << " " << c.what;
    }
}

std::string cipherNames(SSL_CTX *ctx)
{
    /* As `openssl ciphers -s -tls1_2` asks: an SSL object held to TLS 1.2. */
    SSL *ssl = SSL_new(ctx);
    SSL_set_min_proto_version(ssl, TLS1_2_VERSION);
    // Without the upper bound the list would also hold the TLS 1.3 suites.
    SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
    std::string out;
    // The caller owns this list but not the ciphers in it, so only the stack is freed. If libssl
    // returns null, the count is -1, the loop does not run and the result is empty.
    STACK_OF(SSL_CIPHER) *ciphers = SSL_get1_supported_ciphers(ssl);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); i++)
        out += (out.empty() ? "" : ":") + std::string(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
    sk_SSL_CIPHER_free(ciphers);
    SSL_free(ssl);
    return out;
}

}  // namespace instest
