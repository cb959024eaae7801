/* Certificates and certificate lists: certificates the openssl command makes (RSA, P-256,
   Ed25519; self-signed and CA-signed) against its DER, fingerprints and public keys; the key
   check; the readers' refusals; CRL distribution points against python3-cryptography
   (test/cry/cry_x509_certificate_peer.py); seeded list edits on shared variables against a model;
   store forms; the libcrypto stack and store bridges; sharing between threads. */
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/base/cry_pem_vector.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509/cry_x509_crl_distribution.h"
#include "cry/x509/cry_x509_info.h"
#include "cry/x509/cry_x509_info_private.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "support/pb_test_support.h"

namespace cry_x509_certificate_test {

namespace {

using Cert = pb::Ref<cryX509Certificate>;
using Certs = pb::Ref<cryX509Certificates>;
using crytest::Pki;

// Indexed by the cryHashAlgorithm value itself, so the order must follow the enumeration from 0 to
// CRY_HASH_ALGORITHM_SHA3_512. The ten names cover 0 to 9, and the death test below takes 10 as
// the first value out of range.
const char *const kDigestOptions[] = {"md5",    "sha1",     "sha224",   "sha256",   "sha384",
                                      "sha512", "sha3-224", "sha3-256", "sha3-384", "sha3-512"};

// The name becomes part of the file names and subjects in SetUpTestSuite; genpkeyArgs goes
// unchanged to Pki::key.
struct KeyKind {
    const char *name;
    const char *genpkeyArgs;
};

// The positions matter: entry 1 also supplies the key kind of the CA, and SetUpTestSuite walks all
// three in this order, which fixes the indexes the tests use for the certificates.
const KeyKind kKinds[] = {{"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
                          {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"},
                          {"ed25519", "-algorithm ED25519"}};

/* One certificate of the fixture: its file, the key file it belongs to and the key's kind. */
struct Made {
    std::string file;
    std::string key;
    int kind;
};

// The key pairs and certificates are made once for the whole suite and shared through static
// members, as each costs an openssl run. Every kind adds its self-signed certificate, then its
// CA-signed one, so made holds RSA at 0 and 1, P-256 at 2 and 3, Ed25519 at 4 and 5. Even indexes
// are self-signed, odd ones are leaves of the CA, and the tests rely on that.
class CryX509CertificateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pki = new Pki("cry-x509-certificate");
        // The CA comes first because each leaf in the loop is signed with its key and certificate.
        // It is kept apart in caKey and caCert and is not an entry of made.
        caKey = pki->key("ca-key", kKinds[1].genpkeyArgs);
        caCert = pki->selfSigned("ca", caKey, "/C=DE/O=Test CA/CN=Test Root");
        made = new std::vector<Made>;
        for (int k = 0; k < 3; k++) {
            const std::string name = kKinds[k].name;
            const std::string key = pki->key(name + "-key", kKinds[k].genpkeyArgs);
            // Both certificates of a kind are made over the same key. A private key therefore fits
            // two entries, which the key check has to allow for.
            made->push_back({pki->selfSigned(name + "-self", key, "/CN=" + name + " self"), key, k});
            made->push_back({pki->signedBy(name + "-leaf", key, "/O=Test/CN=" + name + " leaf", caCert, caKey,
                                           std::to_string(100 + k)),
                             key, k});
        }
    }

    static void TearDownTestSuite()
    {
        delete made;
        delete pki;
    }

    // Takes an index into made, with the even and odd meaning described at the class. Pool indexes
    // from poolOf mean the same certificates.
    static Cert certificate(size_t i) { return crytest::certificateOfFile((*made)[i].file); }
    static pb::Ref<cryPkeyPrivate> privateKey(const std::string &file)
    {
        return pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(file).get()));
    }

    // Plain pointers, valid from SetUpTestSuite to TearDownTestSuite only. Nothing outside a test
    // of this fixture may use them.
    static Pki *pki;
    static std::string caKey, caCert;
    static std::vector<Made> *made;
};

Pki *CryX509CertificateTest::pki;
std::string CryX509CertificateTest::caKey, CryX509CertificateTest::caCert;
std::vector<Made> *CryX509CertificateTest::made;

/* "sha1 Fingerprint=AB:CD:..." as lower-case hexadecimal without colons. */
std::string fingerprintOfCommand(const std::string &out)
{
    std::string hex;
    // Starting after the first '=' matters, since the label "sha1 Fingerprint" has hexadecimal
    // digits of its own, such as a, 1, F and e. From there colons and the line end are dropped:
    // "sha1 Fingerprint=AB:CD" gives "abcd". The casts keep the character functions defined for a
    // char with a negative value.
    for (size_t i = out.find('=') + 1; i < out.size(); i++)
        if (std::isxdigit((unsigned char)out[i])) hex += (char)std::tolower((unsigned char)out[i]);
    return hex;
}

// Takes each of the six certificates through the same steps: DER and label, fingerprints, public
// key, key check, store form. The reference for the first three is what the openssl command writes
// for the same file.
TEST_F(CryX509CertificateTest, MatchesOpensslCommand)
{
    for (size_t i = 0; i < made->size(); i++) {
        const Made &m = (*made)[i];
        SCOPED_TRACE(m.file);
        Cert cert = certificate(i);
        ASSERT_TRUE(cert);
        // The command writes the DER beside the certificate, and those bytes must equal the data
        // of our PEM exactly, not just decode to an equal certificate.
        pki->openssl("x509 -in " + m.file + " -outform DER -out " + m.file + ".der");
        const std::string der = crytest::readFile(m.file + ".der");
        auto pem = pb::adopt(cryX509CertificatePem(cert.get()));
        EXPECT_EQ(crytest::raw(pb::adopt(cryPemData(pem.get())).get()), der);
        EXPECT_EQ(pbtest::textOf(cryPemLabel(pem.get())), "CERTIFICATE");

        // The same certificate read from its DER is the same value, with the same fingerprints.
        auto fromDer = pb::adopt(cryX509CertificateTryCreateFromDer(crytest::bytes(der).get()));
        ASSERT_TRUE(fromDer);
        EXPECT_TRUE(cryX509CertificateEquals(fromDer.get(), cert.get()));
        // The upper bound is included, so every entry of kDigestOptions is used once. A new
        // algorithm after SHA3_512 needs both a new name in that table and a new bound here.
        for (cryHashAlgorithm alg = 0; alg <= CRY_HASH_ALGORITHM_SHA3_512; alg++) {
            SCOPED_TRACE(kDigestOptions[alg]);
            const std::string want = fingerprintOfCommand(
                pki->openssl("x509 -in " + m.file + " -noout -fingerprint -" + std::string(kDigestOptions[alg])));
            auto print = pb::adopt(cryX509CertificateTryFingerprint(cert.get(), alg));
            EXPECT_EQ(crytest::hex(print.get()), want);
            // The fingerprint's length is in bytes and the digest size in bits, hence the factor:
            // 32 bytes for sha256 make 256.
            EXPECT_EQ(pbBufferLength(print.get()) * 8, cryHashAlgorithmDigestSizeBits(alg));
            EXPECT_EQ(crytest::hexOf(cryX509CertificateTryFingerprint(fromDer.get(), alg)), want);
        }

        // The public key is compared as a PEM block with the one openssl extracts, so its encoding
        // is tested along with the key.
        pki->openssl("x509 -in " + m.file + " -noout -pubkey -out " + m.file + ".pub");
        auto publicKey = pb::adopt(cryX509CertificatePublicKey(cert.get()));
        ASSERT_TRUE(publicKey);
        EXPECT_EQ(crytest::blockText(pb::adopt(cryPkeyPublicPem(publicKey.get())).get()),
                  crytest::blockText(crytest::pemOfFile(m.file + ".pub").get()));

        // The key check: its own key only, not another key of any kind.
        for (const Made &other : *made) {
            // The key comparison is what skips the partner certificate over the same key. For
            // entry 0 the partner is entry 1, which leaves entries 2 to 5 and so two foreign keys,
            // each tried twice.
            if (&other == &m || other.key == m.key) continue;
            EXPECT_FALSE(cryX509CertificateCheckPrivateKey(cert.get(), privateKey(other.key).get())) << other.key;
        }
        EXPECT_TRUE(cryX509CertificateCheckPrivateKey(cert.get(), privateKey(m.key).get()));
        // A refused key may leave entries in libcrypto's error queue, which belongs to the thread
        // and outlives the step. ReadersRefuseWhatIsNoCertificate expects that queue to be empty
        // after its own calls.
        ERR_clear_error();

        auto store = pb::adopt(cryX509CertificateStore(cert.get()));
        auto back = pb::adopt(cryX509CertificateTryRestore(store.get()));
        ASSERT_TRUE(back);
        EXPECT_TRUE(cryX509CertificateEquals(back.get(), cert.get()));
        // The store form of a certificate is that of its PEM, line for line, so either can be the
        // reference for the other.
        EXPECT_EQ(pbtest::storeText(store.get()), pbtest::storeText(pb::adopt(cryPemStore(pem.get())).get()));
        // The lines are kept with the value: an edit of one caller's store is not the next caller's.
        pbStoreAppendValueInt(store.ptr(), 1);
        EXPECT_EQ(pbtest::storeText(pb::adopt(cryX509CertificateStore(cert.get())).get()),
                  pbtest::storeText(pb::adopt(cryPemStore(pem.get())).get()));
    }
}

TEST_F(CryX509CertificateTest, ReadersRefuseWhatIsNoCertificate)
{
    // The bytes of the first certificate, the RSA self-signed one. They are the source for the
    // shortened and the lengthened inputs below.
    const std::string der = crytest::raw(pb::adopt(cryPemData(pb::adopt(cryX509CertificatePem(certificate(0).get())).get())).get());
    // The request is written under a bare name and read back through pki->path, so the command has
    // to run in the directory that path resolves against.
    pki->openssl("req -new -key " + (*made)[0].key + " -subj /CN=req -out req.pem");
    struct Case {
        const char *name;
        pb::Ref<cryPem> pem;
    } pems[] = {
        {"private key", crytest::pemOfFile((*made)[0].key)},
        {"request", crytest::pemOfFile(pki->path("req.pem"))},
        {"certificate label, other data", pb::adopt(cryPemTryDecode(crytest::bytes(
                                              "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n").get()))},
    };
    for (const Case &c : pems) {
        // The block itself must have been read as PEM. Without this check a null PEM would never
        // reach the certificate reader, and it is that reader's refusal that is tested.
        ASSERT_TRUE(c.pem) << c.name;
        EXPECT_FALSE(pb::adopt(cryX509CertificateTryCreateFromPem(c.pem.get()))) << c.name;
        // Only the DER reader is held to an empty error queue here. What the PEM reader may leave
        // is cleared, so that the DER checks further down start from a clean queue.
        ERR_clear_error();
    }

    // DER: nothing or a part gives null and leaves libcrypto's error queue empty; bytes after a
    // whole certificate are ignored and not kept.
    for (const std::string &bytes : {std::string(), der.substr(0, der.size() / 2), der.substr(0, der.size() - 1),
                                     std::string("\x30\x03\x02\x01\x01", 5)}) {
        EXPECT_FALSE(pb::adopt(cryX509CertificateTryCreateFromDer(crytest::bytes(bytes).get()))) << bytes.size();
        EXPECT_EQ(ERR_peek_error(), 0u) << bytes.size();
    }
    // Equality with the original shows that the extra bytes neither spoil the reading nor become
    // part of the value.
    auto trailing = pb::adopt(cryX509CertificateTryCreateFromDer(crytest::bytes(der + "trailing").get()));
    ASSERT_TRUE(trailing);
    EXPECT_TRUE(cryX509CertificateEquals(trailing.get(), certificate(0).get()));

    // An empty store is a value to refuse with null, not a broken precondition.
    auto plain = pb::adopt(pbStoreCreate());
    EXPECT_FALSE(pb::adopt(cryX509CertificateTryRestore(plain.get())));
}

/* Our view of a certificate's distribution points in the peer's form. */
std::string pointsText(cryX509Certificate *cert)
{
    // Points are joined by ";". Each gives its URIs separated by spaces, then ">", then its
    // issuers separated by "|" or "-" when it has none. Two points might read "u1 u2>/CN=A;u3>-".
    // The peer script must print exactly this form, as the texts are compared whole.
    auto points = pb::adopt(cryX509CertificateRevocationListDistribution(cert));
    if (!points) return "null";
    std::string out;
    for (PB_INT i = 0; i < pbVectorLength(points.get()); i++) {
        cryX509CrlDistribution *point = cryX509CrlDistributionFrom(pbVectorBacking(points.get())[i]);
        auto uris = pb::adopt(cryX509CrlDistributionUris(point));
        out += i ? ";" : "";
        for (PB_INT u = 0; u < pbVectorLength(uris.get()); u++)
            out += (u ? " " : "") + pbtest::textOf(pbStringFrom(pbVectorObjAt(uris.get(), u)));
        auto issuers = pb::adopt(cryX509CrlDistributionIssuers(point));
        // Two ways to ask the same question must agree: the flag is true exactly when the issuers
        // vector is not null.
        EXPECT_EQ(cryX509CrlDistributionHasIssuers(point), (bool)issuers);
        out += ">";
        if (!issuers) out += "-";
        // The null test belongs in the loop condition, because issuers is null for a point without
        // them and its length must not be asked for then.
        for (PB_INT n = 0; issuers && n < pbVectorLength(issuers.get()); n++)
            out += (n ? "|" : "") + pbtest::textOf(pbStringFrom(pbVectorObjAt(issuers.get(), n)));
    }
    return out;
}

TEST_F(CryX509CertificateTest, DistributionPointsMatchPython)
{
    // Each section asked for below is one certificate's set of extensions; the point_ and name_
    // sections are only referred to by them. The mixed section puts points with and without URIs,
    // several issuers and names of other types side by side, so both filtering and order show.
    const std::string extFile = pki->write("cdp.cnf", R"([none]
basicConstraints = CA:FALSE
[plain]
crlDistributionPoints = URI:http://crl.example.com/a.crl
[twoUrisOneIssuer]
crlDistributionPoints = point_two
[issuerOnly]
crlDistributionPoints = point_issuer
[relative]
crlDistributionPoints = point_relative
[mixed]
crlDistributionPoints = point_relative, URI:ldap://ldap.example.com/cn=CA?crl, point_issuer, point_two, point_mixed
[point_two]
fullname = URI:http://crl.example.com/1.crl, URI:http://backup.example.org/1.crl
CRLissuer = dirName:name_ca
[point_issuer]
CRLissuer = dirName:name_ca
[point_relative]
relativename = name_relative
[point_mixed]
fullname = DNS:crl.example.net, URI:https://crl.example.net/x, email:crl@example.net
CRLissuer = dirName:name_other, URI:http://issuer.example.com/, dirName:name_ca
reasons = keyCompromise, CACompromise
[name_ca]
C = DE
O = Example CA
CN = CRL Signer
[name_other]
DC = example
OU = Revocation
CN = Other Signer
[name_relative]
CN = Relative Point
)");
    // The order is that of files, and the fixed checks at the end pick by index: 0 is none, 2 is
    // twoUrisOneIssuer, 3 is issuerOnly.
    const char *sections[] = {"none", "plain", "twoUrisOneIssuer", "issuerOnly", "relative", "mixed"};
    std::vector<std::string> files;
    // One key, the P-256 one, serves all six certificates, since only their extensions matter
    // here.
    const std::string key = (*made)[2].key;
    for (int i = 0; i < (int)std::size(sections); i++)
        files.push_back(pki->signedBy(std::string("cdp-") + sections[i], key, "/CN=cdp", caCert, caKey,
                                      std::to_string(200 + i), extFile, sections[i]));
    // The first argument selects what the peer does, the rest are the files. It has to answer with
    // one line for each file in the order given, because the answers are matched by position.
    std::vector<std::string> args = {"points"};
    args.insert(args.end(), files.begin(), files.end());
    int line = 0;
    pbtest::forEachPeerLine("test/cry/cry_x509_certificate_peer.py", args, (int)files.size(), [&](const auto &f) {
        SCOPED_TRACE(sections[line]);
        ASSERT_EQ(f.size(), 1u);
        // The counter moves on only here, after the trace above has read the section name for the
        // same position.
        Cert cert = crytest::certificateOfFile(files[line++]);
        ASSERT_TRUE(cert);
        EXPECT_EQ(pointsText(cert.get()), f[0]);
    });
    // The cases the peer's view must show, so that the comparison has something to compare.
    EXPECT_EQ(pointsText(crytest::certificateOfFile(files[2]).get()),
              "http://crl.example.com/1.crl http://backup.example.org/1.crl>/C=DE/O=Example CA/CN=CRL Signer");
    // A point that names only an issuer gives no entry, and a certificate left without entries
    // gives null. The result is the same as for the none section, which has no extension at all.
    EXPECT_EQ(pointsText(crytest::certificateOfFile(files[3]).get()), "null");
    EXPECT_EQ(pointsText(crytest::certificateOfFile(files[0]).get()), "null");
}

/* The certificates of a list as pool indexes; -1 for one not in the pool. */
std::vector<int> indexesOf(cryX509Certificates *certs, const std::vector<Cert> &pool)
{
    std::vector<int> out;
    for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(certs); i++) {
        Cert cert = pb::adopt(cryX509CertificatesCertificateAt(certs, i));
        int found = -1;
        // Identity is tried over the whole pool before equality. Most lists hold the pool's own
        // objects, so the comparison of values is needed only for certificates that were decoded
        // again, as after a restore. Each loop stops at its first match.
        for (size_t k = 0; k < pool.size() && found < 0; k++)
            if (cert.get() == pool[k].get()) found = (int)k;
        for (size_t k = 0; k < pool.size() && found < 0; k++)
            if (cryX509CertificateEquals(cert.get(), pool[k].get())) found = (int)k;
        // A certificate not found goes in as -1, which no model contains, so the comparison of the
        // vectors fails at its position.
        out.push_back(found);
    }
    return out;
}

// Keeps the order of made, so index k in the pool and index k in made are the same certificate.
std::vector<Cert> poolOf(const std::vector<Made> &made)
{
    std::vector<Cert> pool;
    for (const Made &m : made) pool.push_back(crytest::certificateOfFile(m.file));
    return pool;
}

/* Seeded edits on three variables that share lists (assigned, copied with CreateFrom, inserted
   into themselves), each against a model of indexes: an edit through one variable never shows
   through another. */
TEST_F(CryX509CertificateTest, ListEditsFollowTheModel)
{
    const std::vector<Cert> pool = poolOf(*made);
    std::vector<Certs> vars;
    std::vector<std::vector<int>> models(3);
    for (int v = 0; v < 3; v++) vars.push_back(pb::adopt(cryX509CertificatesCreate()));
    // The fixed seed gives the same edits on every run, so the step number in a failure message is
    // enough to find it again.
    std::mt19937 rng(20261214);
    for (int step = 0; step < 2000; step++) {
        // v is the variable edited and w the one read from. They are the same in about a third of
        // the steps, which is how a list comes to be inserted into itself.
        const int v = (int)(rng() % 3), w = (int)(rng() % 3);
        const int c = (int)(rng() % pool.size());
        std::vector<int> &m = models[v];
        Certs &list = vars[v];
        const PB_INT length = (PB_INT)m.size();
        // Thirteen values, 0 to 12. The cases name 0 to 11, and 12 falls to the default, the
        // restore.
        const int op = (int)(rng() % 13);
        SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
        switch (op) {
        // Assigning the reference makes both variables share one list. The model is copied, so a
        // later edit of either must separate the lists to stay in step with it.
        case 0: list = vars[w]; m = models[w]; break;
        case 1: list = pb::adopt(cryX509CertificatesCreateFrom(vars[w].get())); m = models[w]; break;
        case 2: cryX509CertificatesAppendCertificate(list.ptr(), pool[c].get()); m.push_back(c); break;
        case 3: cryX509CertificatesPrependCertificate(list.ptr(), pool[c].get()); m.insert(m.begin(), c); break;
        case 4: {
            // One more than the length, as inserting at the end is allowed. For an empty list this
            // leaves position 0 only.
            const PB_INT at = (PB_INT)(rng() % (length + 1));
            cryX509CertificatesInsertCertificate(list.ptr(), at, pool[c].get());
            m.insert(m.begin() + at, c);
            break;
        }
        case 5:
            // An empty list has no position to replace, and the remainder by a length of 0 would
            // be undefined.
            if (length == 0) break;
            {
                const PB_INT at = (PB_INT)(rng() % length);
                cryX509CertificatesSetCertificateAt(list.ptr(), at, pool[c].get());
                m[at] = c;
            }
            break;
        case 6:
            if (length == 0) break;
            {
                const PB_INT at = (PB_INT)(rng() % length);
                cryX509CertificatesDelCertificateAt(list.ptr(), at);
                m.erase(m.begin() + at);
            }
            break;
        case 7:
            if (rng() % 4 != 0) break;  // keep the lists growing
            cryX509CertificatesClearCertificates(list.ptr());
            m.clear();
            break;
        case 8: {
            const PB_INT at = (PB_INT)(rng() % (length + 1));
            // A copy of the model, because with v equal to w the insert below would otherwise read
            // from the vector it is changing, which std::vector does not allow.
            const std::vector<int> source = models[w];
            // Holds a second reference to the source list for the length of the call, so in a
            // self-insert the edited list is a shared one. The append and prepend cases pass the
            // variable's own pointer without it, which covers the other situation.
            Certs from = vars[w];
            cryX509CertificatesInsert(list.ptr(), at, from.get());
            m.insert(m.begin() + at, source.begin(), source.end());
            break;
        }
        case 9: {
            const std::vector<int> source = models[w];
            cryX509CertificatesAppend(list.ptr(), vars[w].get());
            m.insert(m.end(), source.begin(), source.end());
            break;
        }
        case 10: {
            const std::vector<int> source = models[w];
            cryX509CertificatesPrepend(list.ptr(), vars[w].get());
            m.insert(m.begin(), source.begin(), source.end());
            break;
        }
        case 11: {
            // The whole content travels as a vector and replaces what the target had, so the model
            // is assigned and not extended.
            auto vector = pb::adopt(cryX509CertificatesCertificatesVector(vars[w].get()));
            cryX509CertificatesSetCertificatesVector(list.ptr(), vector.get());
            m = models[w];
            break;
        }
        default: {
            if (rng() % 8 != 0) break;  // a restore decodes every certificate again
            auto restored = pb::adopt(cryX509CertificatesRestore(pb::adopt(cryX509CertificatesStore(list.get())).get()));
            EXPECT_TRUE(cryX509CertificatesEquals(restored.get(), list.get()));
            // From here on the variable holds newly decoded certificates, equal to the pool's but
            // other objects. They can spread to the other variables, and indexesOf then finds them
            // by value.
            list = restored;
            break;
        }
        }
        // Self-inserts double a list, so without a bound the lengths would run away. A list of 24
        // appended to itself has 48 and loses its first 24 here, in the list and the model alike.
        while (m.size() > 24) {  // bounded, so a step stays cheap
            cryX509CertificatesDelCertificateAt(list.ptr(), 0);
            m.erase(m.begin());
        }
        // All three variables are compared after each step, not only the edited one. That is what
        // reveals an edit showing through a shared list, and it stops at the first step that goes
        // wrong.
        for (int k = 0; k < 3; k++) ASSERT_EQ(indexesOf(vars[k].get(), pool), models[k]) << "variable " << k;
    }
}

TEST_F(CryX509CertificateTest, ListStoreRestoreAndPemVectors)
{
    const std::vector<Cert> pool = poolOf(*made);
    auto list = pb::adopt(cryX509CertificatesCreate());
    // Index 0 appears twice on purpose: a list keeps duplicates, and they have to survive the
    // store and the restore in their places.
    for (int k : {3, 0, 5, 0}) cryX509CertificatesAppendCertificate(list.ptr(), pool[k].get());
    auto store = pb::adopt(cryX509CertificatesStore(list.get()));
    ASSERT_EQ(pbStoreLength(store.get()), 4);
    // Each element of the store is the certificate's own store form. Element 1 is checked, which
    // is pool certificate 0.
    EXPECT_EQ(pbtest::storeText(pb::adopt(pbStoreStoreAt(store.get(), 1)).get()),
              pbtest::storeText(pb::adopt(cryX509CertificateStore(pool[0].get())).get()));
    auto back = pb::adopt(cryX509CertificatesRestore(store.get()));
    EXPECT_EQ(indexesOf(back.get(), pool), (std::vector<int>{3, 0, 5, 0}));

    // A plain value, a PEM store that does not decode, a good certificate: one certificate.
    auto mixed = pb::adopt(pbStoreCreateArray());
    pbStoreAppendValue(mixed.ptr(), crytest::str("plain").get());
    auto broken = pb::adopt(pbStoreCreateArray());
    pbStoreAppendValue(broken.ptr(), crytest::str("-----BEGIN CERTIFICATE-----").get());
    pbStoreAppendValue(broken.ptr(), crytest::str("AAAA").get());
    pbStoreAppendValue(broken.ptr(), crytest::str("-----END CERTIFICATE-----").get());
    pbStoreAppendStore(mixed.ptr(), broken.get());
    pbStoreAppendStore(mixed.ptr(), pb::adopt(cryX509CertificateStore(pool[4].get())).get());
    // Restoring a list passes over elements it cannot read and keeps the rest. Reading from PEM
    // blocks, tested next, is strict: there one bad block costs the whole list.
    EXPECT_EQ(indexesOf(pb::adopt(cryX509CertificatesRestore(mixed.get())).get(), pool), (std::vector<int>{4}));
    ERR_clear_error();

    // PEM blocks: in order; one block that is no certificate fails the whole list.
    auto pems = pb::adopt(pbVectorCreate());
    // The adopted PEM is released at the end of the statement, so the vector's own hold on it is
    // what keeps it alive for the reads below.
    for (int k : {1, 2}) pbVectorAppendObj(pems.ptr(), cryPemObj(pb::adopt(cryX509CertificatePem(pool[k].get())).get()));
    EXPECT_EQ(indexesOf(pb::adopt(cryX509CertificatesTryCreateFromPemVector(pems.get())).get(), pool),
              (std::vector<int>{1, 2}));
    // The private key goes between the two good blocks, giving certificate 1, key, certificate 2.
    // Good blocks before or after it do not rescue the result.
    pbVectorInsertObj(pems.ptr(), 1, cryPemObj(crytest::pemOfFile((*made)[0].key).get()));
    EXPECT_FALSE(pb::adopt(cryX509CertificatesTryCreateFromPemVector(pems.get())));
    ERR_clear_error();
    auto empty = pb::adopt(pbVectorCreate());
    // No blocks are no failure: the result is an empty list, not null, and it equals a newly
    // created one.
    auto none = pb::adopt(cryX509CertificatesTryCreateFromPemVector(empty.get()));
    ASSERT_TRUE(none);
    EXPECT_EQ(cryX509CertificatesCertificatesLength(none.get()), 0);
    EXPECT_TRUE(cryX509CertificatesEquals(none.get(), pb::adopt(cryX509CertificatesCreate()).get()));
}

/* The information is the certificate's fields; the list's subjects are those texts in list order,
   each as openssl prints the subject in the name form the information uses. */
TEST_F(CryX509CertificateTest, InformationAndListSubjects)
{
    // These options set the form the information uses, with the parts in reverse order and
    // separated by a comma and a space. The subject given as /O=Test/CN=rsa leaf is thus expected
    // as "CN=rsa leaf, O=Test".
    const char *nameOpt = "esc_2253,esc_ctrl,use_quote,utf8,dump_nostr,dump_der,sep_comma_plus_space,dn_rev";
    auto list = pb::adopt(cryX509CertificatesCreate());
    std::vector<std::string> want;
    // Leaves and a self-signed certificate, out of order and with index 1 twice, so a list that
    // sorted or merged its subjects would fail.
    for (size_t i : {1u, 0u, 5u, 1u}) {
        Cert cert = certificate(i);
        auto info = pb::adopt(cryX509CertificateInfo(cert.get()));
        // The same information built straight from the certificate's X509. Comparing the store
        // texts compares all that the store form holds.
        auto direct = pb::adopt(cry___X509InfoCreateFromOpensslX509(cry___X509CertificatePeekOpensslX509(cert.get())));
        EXPECT_EQ(pbtest::storeText(pb::adopt(cryX509InfoStore(info.get())).get()),
                  pbtest::storeText(pb::adopt(cryX509InfoStore(direct.get())).get()));
        std::string subject = pki->openssl("x509 -in " + (*made)[i].file + " -noout -subject -nameopt " + nameOpt);
        // Cuts at the first '=', the one after the label, so those inside the name stay. The two
        // loops below strip the spaces and the line end the command prints around it.
        subject = subject.substr(subject.find('=') + 1);
        while (!subject.empty() && (subject.back() == '\n' || subject.back() == ' ')) subject.pop_back();
        while (!subject.empty() && subject.front() == ' ') subject.erase(0, 1);
        want.push_back(subject);
        cryX509CertificatesAppendCertificate(list.ptr(), cert.get());
    }
    auto subjects = pb::adopt(cry___X509CertificatesStoreSubjects(list.get()));
    ASSERT_EQ(pbStoreLength(subjects.get()), 4);
    for (PB_INT i = 0; i < 4; i++)
        EXPECT_EQ(pbtest::textOf(pbStoreValueAt(subjects.get(), i)), want[(size_t)i]) << i;
    EXPECT_EQ(pbStoreLength(pb::adopt(cry___X509CertificatesStoreSubjects(pb::adopt(cryX509CertificatesCreate()).get())).get()), 0);
}

// Releases the certificates along with the stack. Every pointer pushed must therefore bring a
// reference of its own.
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
struct StoreFree {
    void operator()(X509_STORE *store) const { X509_STORE_free(store); }
};

/* Whether the store verifies the leaf (with the untrusted certificates given). */
bool verifies(X509_STORE *store, X509 *leaf)
{
    // The last argument of the init call is null, so no untrusted certificates are offered: the
    // leaf must be issued directly by a certificate in the store, or be in it.
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    EXPECT_EQ(X509_STORE_CTX_init(ctx, store, leaf, nullptr), 1);
    // Compared with 1 because X509_verify_cert can also return a negative value on an error, which
    // would count as true by itself.
    const bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    ERR_clear_error();
    return ok;
}

TEST_F(CryX509CertificateTest, OpensslBridges)
{
    const std::vector<Cert> pool = poolOf(*made);
    // The stack's order, kept; each certificate shares the stack's X509 and leaves it to the stack.
    std::unique_ptr<STACK_OF(X509), StackFree> stack(sk_X509_new_null());
    for (int k : {1, 4, 0, 1}) {
        X509 *x509 = cry___X509CertificatePeekOpensslX509(pool[k].get());
        // Peek lends the certificate's X509 without a reference, and the stack gives one back for
        // each entry when it is freed. Index 1 is pushed twice and so needs two.
        X509_up_ref(x509);
        sk_X509_push(stack.get(), x509);
    }
    auto list = pb::adopt(cry___X509CertificatesTryCreateFromOpensslStackOfX509(stack.get()));
    ASSERT_TRUE(list);
    EXPECT_EQ(indexesOf(list.get(), pool), (std::vector<int>{1, 4, 0, 1}));
    // The pointers are compared, not the values: the list must share the very X509 objects of the
    // stack.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(cry___X509CertificatePeekOpensslX509(pb::adopt(cryX509CertificatesCertificateAt(list.get(), i)).get()),
                  sk_X509_value(stack.get(), i));
    std::unique_ptr<STACK_OF(X509), StackFree> empty(sk_X509_new_null());
    auto none = pb::adopt(cry___X509CertificatesTryCreateFromOpensslStackOfX509(empty.get()));
    ASSERT_TRUE(none);
    EXPECT_EQ(cryX509CertificatesCertificatesLength(none.get()), 0);

    // Use takes the caller's X509 over, UpRef and Copy leave it; Copy holds another X509.
    X509 *x509 = X509_dup(cry___X509CertificatePeekOpensslX509(pool[2].get()));
    auto used = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509Use(x509));
    ASSERT_TRUE(used);
    EXPECT_EQ(cry___X509CertificatePeekOpensslX509(used.get()), x509);
    auto upRef = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(x509));
    auto copy = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509Copy(x509));
    // Drops the owner that took x509 over. The object now lives on only through the reference
    // upRef took, which the pointer comparison and the equality check below depend on.
    used.reset();
    ASSERT_TRUE(upRef && copy);
    EXPECT_EQ(cry___X509CertificatePeekOpensslX509(upRef.get()), x509);
    EXPECT_NE(cry___X509CertificatePeekOpensslX509(copy.get()), x509);
    EXPECT_TRUE(cryX509CertificateEquals(upRef.get(), pool[2].get()));
    EXPECT_TRUE(cryX509CertificateEquals(copy.get(), pool[2].get()));
    // A certificate without a subject key still writes and reads (an empty X509 does not).
    EXPECT_FALSE(pb::adopt(cry___X509CertificateTryCreateFromOpensslX509Use(X509_new())));
    ERR_clear_error();

    // The store: the CA (twice, which libcrypto takes) verifies the CA-signed leaves only.
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    Cert ca = crytest::certificateOfFile(caCert);
    cryX509CertificatesAppendCertificate(trusted.ptr(), ca.get());
    cryX509CertificatesAppendCertificate(trusted.ptr(), ca.get());
    std::unique_ptr<X509_STORE, StoreFree> store(cry___X509CertificatesCreateOpensslX509Store(trusted.get()));
    ASSERT_TRUE(store);
    // Entries 1 and 5 are leaves of the CA. Entry 0 is self-signed and not in the store, so it
    // must fail; a store that accepted everything would show there.
    EXPECT_TRUE(verifies(store.get(), cry___X509CertificatePeekOpensslX509(pool[1].get())));
    EXPECT_TRUE(verifies(store.get(), cry___X509CertificatePeekOpensslX509(pool[5].get())));
    EXPECT_FALSE(verifies(store.get(), cry___X509CertificatePeekOpensslX509(pool[0].get())));
    std::unique_ptr<X509_STORE, StoreFree> emptyStore(
        cry___X509CertificatesCreateOpensslX509Store(pb::adopt(cryX509CertificatesCreate()).get()));
    // The same leaf that passed above now fails, as an empty list gives a usable store that trusts
    // nothing.
    EXPECT_FALSE(verifies(emptyStore.get(), cry___X509CertificatePeekOpensslX509(pool[1].get())));
}

/* Eight threads read one set of certificates, and the lines each keeps, and edit their own
   copies of one shared list. */
TEST_F(CryX509CertificateTest, SharedBetweenThreadsConcurrency)
{
    const std::vector<Cert> pool = poolOf(*made);
    auto shared = pb::adopt(cryX509CertificatesCreate());
    for (const Cert &cert : pool) cryX509CertificatesAppendCertificate(shared.ptr(), cert.get());
    std::vector<std::string> prints;
    std::vector<std::string> lines;
    for (const Cert &cert : pool) {
        prints.push_back(crytest::hexOf(cryX509CertificateTryFingerprint(cert.get(), CRY_HASH_ALGORITHM_SHA2_256)));
        // Made from the PEM and not with cryX509CertificateStore. That call would create the lines
        // the certificate keeps before the threads start, and there would be no race left to test.
        lines.push_back(pbtest::storeText(pb::adopt(cryPemStore(pb::adopt(cryX509CertificatePem(cert.get())).get())).get()));
    }
    // One counter for each thread, written by that thread alone and read after the joins, so no
    // lock is needed.
    std::vector<int> failures(8);
    std::vector<std::thread> threads;
    // The thread number is captured by value, since t goes on changing while the threads run;
    // everything else is shared by reference.
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; round++) {
                Certs mine = shared;
                // One certificate out and one in, so the length must be that of the pool again.
                // With six certificates, thread 3 in round 5 deletes index 2. The shared list must
                // not notice, which is checked after the joins.
                cryX509CertificatesDelCertificateAt(mine.ptr(), (t + round) % (PB_INT)pool.size());
                cryX509CertificatesAppendCertificate(mine.ptr(), pool[t % pool.size()].get());
                if (cryX509CertificatesCertificatesLength(mine.get()) != (PB_INT)pool.size()) failures[t]++;
                // The index depends on the round alone, so threads in the same round work on the
                // same certificate.
                Cert cert = pb::adopt(cryX509CertificatesCertificateAt(shared.get(), round % (PB_INT)pool.size()));
                if (crytest::hexOf(cryX509CertificateTryFingerprint(cert.get(), CRY_HASH_ALGORITHM_SHA2_256)) !=
                    prints[round % pool.size()])
                    failures[t]++;
                auto key = pb::adopt(cryX509CertificatePublicKey(cert.get()));
                if (!key) failures[t]++;
                // The first rounds race to make the lines each value keeps.
                if (pbtest::storeText(pb::adopt(cryX509CertificateStore(cert.get())).get()) != lines[round % pool.size()])
                    failures[t]++;
            }
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    // None of the 400 delete and append pairs reached the shared list: it still has the pool's
    // certificates in their order.
    EXPECT_EQ(indexesOf(shared.get(), pool), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

/* Any certificate serves: the suite's own would cost seconds of openssl runs in a suite of its own. */
TEST(CryX509CertificateDeathTest, Preconditions)
{
    Cert cert = crytest::someKeyAndCertificate().certificate;
    auto list = pb::adopt(cryX509CertificatesCreate());
    // A vector holding a string is a proper vector with the wrong kind of element, which serves
    // for both sort checks below.
    auto strings = pb::adopt(pbVectorCreate());
    pbVectorAppendString(strings.ptr(), crytest::str("x").get());
    // 10 and -1 lie just outside the accepted range of 0 to 9. The expected text is a regular
    // expression, so the parentheses of the condition are escaped.
    EXPECT_DEATH((void)cryX509CertificateTryFingerprint(cert.get(), 10), "CRY_HASH_ALGORITHM_OK\\( alg \\)");
    EXPECT_DEATH((void)cryX509CertificateTryFingerprint(cert.get(), -1), "CRY_HASH_ALGORITHM_OK\\( alg \\)");
    EXPECT_DEATH((void)cryX509CertificateTryCreateFromPem(nullptr), "pem");
    EXPECT_DEATH((void)cryX509CertificateCheckPrivateKey(cert.get(), nullptr), "privateKey");
    EXPECT_DEATH((void)cry___X509CertificateTryCreateFromOpensslX509Use(nullptr), "x509");
    EXPECT_DEATH((void)cryX509CertificatesTryCreateFromPemVector(strings.get()),
                 "pbVectorContainsOnly\\( pv, cryPemSort\\(\\) \\)");
    EXPECT_DEATH(cryX509CertificatesSetCertificatesVector(list.ptr(), strings.get()),
                 "pbVectorContainsOnly\\( vec, cryX509CertificateSort\\(\\) \\)");
    // For an empty list index 0 is already out of range. Each death statement runs in a child
    // process, so the list is the same for the statements that follow.
    EXPECT_DEATH((void)cryX509CertificatesCertificateAt(list.get(), 0), "idx");
    EXPECT_DEATH(cryX509CertificatesDelCertificateAt(list.ptr(), -1), "idx");
    EXPECT_DEATH(cryX509CertificatesAppendCertificate(list.ptr(), nullptr), "cert");
    EXPECT_DEATH(cryX509CrlDistributionCreate(nullptr, nullptr), "uris");
}

}  // namespace

}  // namespace cry_x509_certificate_test
