/* Trust tokens and bundles under a test CA put in the anchor's place (cry_trust_certs.py's root):
   members and store form, signing and verification (tampering, chain, time), signatures the
   openssl command accepts, bundles Python reads, streams that fail, 256 MiB through a bundle in
   bounded memory; and the built-in anchor itself. */
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/trust/cry_trust_anchor_private.h"
#include "cry/trust/cry_trust_bundle.h"
#include "cry/trust/cry_trust_token.h"
#include "cry/x509/cry_x509_certificate_chain_private.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_store_encode.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/io/pb_byte_sink_internal.h"
#include "pb/io/pb_byte_source_internal.h"
#include "pb/io/pb_header.h"
#include "support/pb_test_support.h"

namespace cry_trust_test {

namespace {

using crytest::bytes;
using crytest::raw;
using crytest::str;

/* The chain of cry_trust_certs.py (valid from 2020 on), made once per program: a file's path. */
std::string trustPath(const std::string &file)
{
    // The first caller runs the script, and later calls reuse the directory. If the script fails,
    // the failure is reported in whichever test came first.
    static const std::string dir = [] {
        const std::string d = crytest::tempDir("trust-chain");
        std::string out;
        EXPECT_TRUE(crytest::run("/usr/bin/python3 " + crytest::sourcePath("test/cry/cry_trust_certs.py") + " " + d, &out))
            << out;
        return d;
    }();
    return dir + "/" + file;
}

// Takes the bare name of a certificate, as in leaf or root, and adds the directory and the
// extension.
pb::Ref<cryX509Certificate> trustCertificate(const std::string &name)
{
    auto cert = crytest::certificateOfFile(trustPath(name + ".pem"));
    EXPECT_TRUE(cert) << name;
    return cert;
}

// Takes a whole path, unlike trustCertificate. A file without a PEM block is reported and gives
// null.
pb::Ref<cryPkeyPrivate> keyOf(const std::string &path)
{
    auto pem = crytest::pemOfFile(path);
    EXPECT_TRUE(pem) << path;
    return pem ? pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get())) : nullptr;
}

/* A signer: its certificate, the chain it is given and its key. */
struct Signer {
    // The certificate that a token names as its signer; its public key has to belong to the
    // private key below.
    pb::Ref<cryX509Certificate> cert;
    // Certificates between the signer and the root, or null when the token is to carry none.
    pb::Ref<cryX509Certificates> extra;
    pb::Ref<cryPkeyPrivate> key;
};

/* A signer of the trust chain with the certificates named as its extra ones. */
Signer trustSigner(const std::string &name, const std::vector<std::string> &extra = {})
{
    auto list = pb::adopt(cryX509CertificatesCreate());
    for (const std::string &e : extra) cryX509CertificatesAppendCertificate(list.ptr(), trustCertificate(e).get());
    // Without names the member is null and not an empty list. The two differ: a token that was
    // given an empty list reports that it has extra certificates.
    return {trustCertificate(name), extra.empty() ? nullptr : list, keyOf(trustPath(name + ".key"))};
}

pb::Ref<pbTime> timeAt(PB_INT seconds) { return pb::adopt(pbTimeTryCreateFromTimeT(seconds)); }

// A negative count gives a time in the past.
pb::Ref<pbTime> nowShifted(PB_INT seconds)
{
    auto t = pb::adopt(pbTimeNow());
    pbTimeShiftSeconds(t.ptr(), seconds);
    return t;
}

// A store with the single entry origin, so that two calls with different values give metadata that
// differs in one place.
pb::Ref<pbStore> metaData(const std::string &value)
{
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "origin", -1, str(value).get());
    return store;
}

/* A token of the signer with metadata and a time (none when time is null), signed over data. */
pb::Ref<cryTrustToken> signedToken(const Signer &s, pbBuffer *data, pbTime *time,
                                   cryHashAlgorithm alg = CRY_HASH_ALGORITHM_SHA2_512)
{
    // The members go in before the signing because the signature covers them. Setting one to
    // another value afterwards makes the token fail to verify.
    auto token = pb::adopt(cryTrustTokenCreate());
    cryTrustTokenSetCertificate(token.ptr(), s.cert.get());
    if (s.extra) cryTrustTokenSetExtraCertificates(token.ptr(), s.extra.get());
    if (time) cryTrustTokenSetTime(token.ptr(), time);
    cryTrustTokenSetMetaData(token.ptr(), metaData("test").get());
    cryTrustTokenSetHashAlgorithm(token.ptr(), alg);
    EXPECT_TRUE(cryTrustTokenTrySignWithBuffer(token.ptr(), s.key.get(), data));
    return token;
}

bool verifies(cryTrustToken *token, pbBuffer *data) { return cryTrustTokenTryVerifyWithBuffer(token, data); }

/* The standard text of a store (adopted). */
std::string storeText(pbStore *adopted)
{
    // Takes over the caller's reference, so the result of a getter can be passed straight in. A
    // caller that still needs its store has to pass an extra reference.
    auto store = pb::adopt(adopted);
    return raw(pb::adopt(pbStoreEncodeHeaderless(store.get(), PB_STORE_ENCODING_HEADERLESS_STANDARD)).get());
}

/* The trust chain's root stands in for the anchor for the whole test. */
class CryTrustTest : public ::testing::Test {
protected:
    // The anchor is shared by the whole process. TearDown has to put the built-in one back, or the
    // tests that run later without this fixture would verify against the test root.
    void SetUp() override { cry___TrustAnchorDbgSet(trustCertificate("root").get()); }
    void TearDown() override { cry___TrustAnchorDbgSet(nullptr); }

    // The two signers cover both shapes of chain. The certificate of ec_ is reached through an
    // intermediate that the token has to carry, while that of rsa_ verifies directly below the
    // root.
    Signer ec_ = trustSigner("leaf", {"inter"});
    Signer rsa_ = trustSigner("direct");
    crytest::Buffer data_ = bytes("the data a token vouches for");
};

/* A source reading through a function (bytes, max) -> count, -1 for a failure, and a sink
   writing through one (bytes, count) -> ok; the functions outlive the streams. */
using ReadFn = std::function<PB_INT(uint8_t *, PB_INT)>;
using WriteFn = std::function<bool(const uint8_t *, PB_INT)>;

// The cast is unchecked: Fn must be the very type whose address was boxed, which is ReadFn for
// sourceOf and WriteFn for sinkOf.
template <class Fn>
Fn &fnOf(pbObj *closure)
{
    return *(Fn *)pb___BoxedPointerValue(pb___BoxedPointerFrom(closure));
}

// Turns the single return value of a ReadFn into the result and count of a byte source. On failure
// the count is left unwritten; zero is a good read that found no more data.
PB_BOOL fnRead(pbObj *closure, uint8_t *bytes, PB_INT max, PB_INT *count)
{
    const PB_INT n = fnOf<ReadFn>(closure)(bytes, max);
    if (n < 0) return false;
    *count = n;
    return true;
}

PB_BOOL fnWrite(pbObj *closure, const uint8_t *bytes, PB_INT count) { return fnOf<WriteFn>(closure)(bytes, count); }

// Nothing is buffered on this side, so flushing has nothing to do and succeeds.
PB_BOOL fnFlush(pbObj *) { return true; }

// The box holds the address of the function and no copy. The tests therefore keep each ReadFn in a
// named variable, and can change what it captured, such as a counter, between two uses.
pb::Ref<pbByteSource> sourceOf(ReadFn *read)
{
    auto closure = pb::adopt(pb___BoxedPointerCreate(read, nullptr));
    return pb::adopt(pb___ByteSourceCreate(fnRead, nullptr, pb___BoxedPointerObj(closure.get())));
}

pb::Ref<pbByteSink> sinkOf(WriteFn *write)
{
    auto closure = pb::adopt(pb___BoxedPointerCreate(write, nullptr));
    return pb::adopt(pb___ByteSinkCreate(fnWrite, fnFlush, pb___BoxedPointerObj(closure.get())));
}

// Needs no anchor and so no fixture: members are set, read and deleted, but nothing is verified.
TEST(CryTrustTokenTest, MembersAndDefaults)
{
    auto token = pb::adopt(cryTrustTokenCreate());
    EXPECT_FALSE(cryTrustTokenHasCertificate(token.get()));
    EXPECT_FALSE(cryTrustTokenHasExtraCertificates(token.get()));
    EXPECT_FALSE(cryTrustTokenHasTime(token.get()));
    EXPECT_FALSE(cryTrustTokenHasSignature(token.get()));
    EXPECT_EQ(cryTrustTokenHashAlgorithm(token.get()), CRY_HASH_ALGORITHM_SHA2_512);
    EXPECT_EQ(storeText(cryTrustTokenMetaData(token.get())), storeText(pbStoreCreate()));
    EXPECT_FALSE(pb::adopt(cryTrustTokenCertificate(token.get())));
    // A new token stores its metadata and algorithm only.
    EXPECT_EQ(storeText(cryTrustTokenStore(token.get())), "hashAlgorithm \"CRY_HASH_ALGORITHM_SHA2_512\"\nmetaData      {}\n");

    // Setters copy on write: the shared original keeps its members.
    auto copy = pb::retain(token.get());
    auto cert = trustCertificate("leaf");
    cryTrustTokenSetCertificate(copy.ptr(), cert.get());
    // An empty list still counts as present, as the check further down shows.
    cryTrustTokenSetExtraCertificates(copy.ptr(), pb::adopt(cryX509CertificatesCreate()).get());
    cryTrustTokenSetTimeNow(copy.ptr());
    cryTrustTokenSetSignature(copy.ptr(), bytes("sig").get());
    cryTrustTokenSetHashAlgorithm(copy.ptr(), CRY_HASH_ALGORITHM_SHA3_256);
    EXPECT_FALSE(cryTrustTokenHasCertificate(token.get()));
    EXPECT_TRUE(cryX509CertificateEquals(pb::adopt(cryTrustTokenCertificate(copy.get())).get(), cert.get()));
    EXPECT_TRUE(cryTrustTokenHasExtraCertificates(copy.get()));
    EXPECT_TRUE(cryTrustTokenHasTime(copy.get()));
    EXPECT_EQ(raw(pb::adopt(cryTrustTokenSignature(copy.get())).get()), "sig");
    EXPECT_EQ(cryTrustTokenHashAlgorithm(copy.get()), CRY_HASH_ALGORITHM_SHA3_256);

    cryTrustTokenDelCertificate(copy.ptr());
    cryTrustTokenDelExtraCertificates(copy.ptr());
    cryTrustTokenDelTime(copy.ptr());
    cryTrustTokenDelSignature(copy.ptr());
    EXPECT_FALSE(cryTrustTokenHasCertificate(copy.get()));
    EXPECT_FALSE(cryTrustTokenHasExtraCertificates(copy.get()));
    EXPECT_FALSE(cryTrustTokenHasTime(copy.get()));
    EXPECT_FALSE(cryTrustTokenHasSignature(copy.get()));
}

// A signed token must survive being written to a store and read back, still verifying. After that,
// one member of the store is spoiled at a time to see what the restored token makes of it.
TEST_F(CryTrustTest, StoreRestore)
{
    // This token has every optional member, so that all six keys appear in its store. The
    // algorithm is not the default, which lets the cases below tell a default from a stored value.
    auto token = signedToken(ec_, data_.get(), timeAt(1700000000).get(), CRY_HASH_ALGORITHM_SHA2_384);
    auto store = pb::adopt(cryTrustTokenStore(token.get()));
    std::vector<std::string> keys;
    // The addresses are collected and sorted, so that the test does not depend on their order in
    // the store.
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++) keys.push_back(pbtest::textOf(pbStoreAddressAt(store.get(), i)));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"certificate", "extraCertificates", "hashAlgorithm", "metaData",
                                              "signature", "time"}));
    auto label = pb::adopt(pbStoreStoreCstr(store.get(), "signature", -1));
    EXPECT_EQ(pbtest::textOf(pbStoreValueAt(label.get(), 0)), "-----BEGIN TOKEN SIGNATURE-----");

    auto back = pb::adopt(cryTrustTokenRestore(store.get()));
    // storeText consumes a reference. The extra one taken here leaves the store usable for the
    // cases below.
    EXPECT_EQ(storeText(cryTrustTokenStore(back.get())), storeText(pb::retain(store.get()).release()));
    EXPECT_TRUE(verifies(back.get(), data_.get()));

    // Members that do not read keep their defaults; the others are taken.
    struct Case {
        const char *what;
        // Works on a reference of its own, through its address, so that the next case starts from
        // the unspoiled store again.
        std::function<void(pbStore **)> change;
        // The stored algorithm is SHA2_384, so finding SHA2_512 after an unknown name shows that
        // the default was taken. The text 7 is not an error: it is read as the number of SHA3_256.
        std::function<bool(cryTrustToken *)> holds;
    } cases[] = {
        {"time text", [](pbStore **s) { pbStoreSetValueCstr(s, "time", -1, str("yesterday").get()); },
         [](cryTrustToken *t) { return !cryTrustTokenHasTime(t); }},
        {"algorithm name", [](pbStore **s) { pbStoreSetValueCstr(s, "hashAlgorithm", -1, str("CRC32").get()); },
         [](cryTrustToken *t) { return cryTrustTokenHashAlgorithm(t) == CRY_HASH_ALGORITHM_SHA2_512; }},
        {"algorithm number", [](pbStore **s) { pbStoreSetValueCstr(s, "hashAlgorithm", -1, str("7").get()); },
         [](cryTrustToken *t) { return cryTrustTokenHashAlgorithm(t) == CRY_HASH_ALGORITHM_SHA3_256; }},
        {"certificate", [](pbStore **s) { pbStoreSetStoreCstr(s, "certificate", -1, pb::adopt(pbStoreCreate()).get()); },
         [](cryTrustToken *t) { return !cryTrustTokenHasCertificate(t); }},
        {"signature label",
         [](pbStore **s) {
             // A complete PEM block whose label is SIGNATURE and not TOKEN SIGNATURE. The label
             // alone is enough for the signature to be left out.
             auto pem = pb::adopt(cryPemCreate());
             cryPemSetLabel(pem.ptr(), str("SIGNATURE").get());
             cryPemSetData(pem.ptr(), bytes("sig").get());
             pbStoreSetStoreCstr(s, "signature", -1, pb::adopt(cryPemStore(pem.get())).get());
         },
         [](cryTrustToken *t) { return !cryTrustTokenHasSignature(t); }},
        {"signature block", [](pbStore **s) { pbStoreSetStoreCstr(s, "signature", -1, pb::adopt(pbStoreCreate()).get()); },
         [](cryTrustToken *t) { return !cryTrustTokenHasSignature(t); }},
        {"metadata", [](pbStore **s) { pbStoreSetStoreCstr(s, "metaData", -1, metaData("other").get()); },
         [](cryTrustToken *t) {
             // The text is compared with that of a fresh store, whose reference release() hands
             // over to storeText.
             return storeText(cryTrustTokenMetaData(t)) == storeText(metaData("other").release());
         }},
    };
    for (const Case &c : cases) {
        auto changed = pb::retain(store.get());
        c.change(changed.ptr());
        auto restored = pb::adopt(cryTrustTokenRestore(changed.get()));
        EXPECT_TRUE(c.holds(restored.get())) << c.what;
        // Restoring goes on past a member that does not read: the certificate must be there in
        // each case but the one that spoils it.
        EXPECT_TRUE(cryTrustTokenHasCertificate(restored.get()) || strcmp(c.what, "certificate") == 0) << c.what;
    }
    auto empty = pb::adopt(cryTrustTokenRestore(pb::adopt(pbStoreCreate()).get()));
    // An empty store is no error; the result equals a newly created token.
    EXPECT_EQ(storeText(cryTrustTokenStore(empty.get())), storeText(cryTrustTokenStore(pb::adopt(cryTrustTokenCreate()).get())));
}

TEST_F(CryTrustTest, VerifiesWhatWasSigned)
{
    // Runs the same edits on an elliptic curve signer with an intermediate and on an RSA signer
    // without one.
    for (const Signer *s : {&ec_, &rsa_}) {
        // Without a time the certificates are checked as of now. The next check gives the token a
        // time a minute ago, which must be accepted as well.
        auto token = signedToken(*s, data_.get(), nullptr);
        EXPECT_TRUE(verifies(token.get(), data_.get()));
        EXPECT_TRUE(verifies(signedToken(*s, data_.get(), nowShifted(-60).get()).get(), data_.get()));

        // Each change after signing breaks the signature: data, metadata, time, algorithm.
        auto changed = bytes(raw(data_.get()));
        // Byte 3 is the space after the first word, so 0x20 becomes 0x21, an exclamation mark. The
        // buffer was built anew from the text, which leaves data_ as it was.
        pbBufferWriteByte(changed.ptr(), 3, pbBufferReadByte(changed.get(), 3) ^ 1);
        EXPECT_FALSE(verifies(token.get(), changed.get()));
        EXPECT_FALSE(verifies(token.get(), bytes("").get()));
        // The edits are chosen to be acceptable in themselves. An hour ago lies within the
        // validity, and adding the root does not harm the direct chain of rsa_, so what fails
        // there is the signature over the edited member.
        struct Edit {
            const char *what;
            std::function<void(cryTrustToken **)> edit;
        } edits[] = {
            {"metadata", [](cryTrustToken **t) { cryTrustTokenSetMetaData(t, metaData("changed").get()); }},
            {"time", [](cryTrustToken **t) { cryTrustTokenSetTime(t, nowShifted(-3600).get()); }},
            {"algorithm", [](cryTrustToken **t) { cryTrustTokenSetHashAlgorithm(t, CRY_HASH_ALGORITHM_SHA2_256); }},
            {"extra certificates", [](cryTrustToken **t) {
                 auto extra = pb::adopt(cryX509CertificatesCreate());
                 cryX509CertificatesAppendCertificate(extra.ptr(), trustCertificate("root").get());
                 cryTrustTokenSetExtraCertificates(t, extra.get());
             }},
            {"no signature", [](cryTrustToken **t) { cryTrustTokenDelSignature(t); }},
            {"no certificate", [](cryTrustToken **t) { cryTrustTokenDelCertificate(t); }},
            {"other signature", [](cryTrustToken **t) { cryTrustTokenSetSignature(t, bytes("0123").get()); }},
        };
        for (const Edit &e : edits) {
            // The edit copies on write, so the signed token stays intact for the next one.
            auto edited = pb::retain(token.get());
            e.edit(edited.ptr());
            EXPECT_FALSE(verifies(edited.get(), data_.get())) << e.what;
        }
    }
    // The intermediate is the token's to carry.
    auto missing = signedToken({ec_.cert, nullptr, ec_.key}, data_.get(), nullptr);
    EXPECT_FALSE(verifies(missing.get(), data_.get()));
    // A chain to another root, good below that one.
    auto stranger = signedToken(trustSigner("stranger"), data_.get(), nullptr);
    EXPECT_FALSE(verifies(stranger.get(), data_.get()));
    // The token is the same as in the refusal just above; changing the anchor is what makes it
    // good. The test root has to go back right after, as the checks below count on it.
    cry___TrustAnchorDbgSet(trustCertificate("strangerroot").get());
    EXPECT_TRUE(verifies(stranger.get(), data_.get()));
    cry___TrustAnchorDbgSet(trustCertificate("root").get());
    // The anchor's own certificate and key prove nothing.
    EXPECT_FALSE(verifies(signedToken(trustSigner("root"), data_.get(), nullptr).get(), data_.get()));
    // A leaf that may not sign data.
    EXPECT_FALSE(verifies(signedToken(trustSigner("encipher", {"inter"}), data_.get(), nullptr).get(), data_.get()));
}

// The time in a token decides at which moment the certificates must be valid. It may lie in the
// past but not ahead of now.
TEST_F(CryTrustTest, SigningTimeAgainstValidity)
{
    auto expired = trustSigner("expired");
    // Dated inside the validity of every certificate of the chain: the feature of backdating.
    auto dated = signedToken(expired, data_.get(), timeAt(1593561600).get());  // 2020-07-01
    EXPECT_TRUE(verifies(dated.get(), data_.get()));
    // With no time in the token the present counts, and by now this certificate has expired.
    EXPECT_FALSE(verifies(signedToken(expired, data_.get(), nullptr).get(), data_.get()));
    EXPECT_FALSE(verifies(signedToken(expired, data_.get(), timeAt(1640995200).get()).get(), data_.get()));  // 2022

    // A time ahead of now would lend a certificate that is not valid yet a validity it lacks.
    auto future = trustSigner("future");
    // One day of 86400 seconds, enough to reach the start of the certificate's validity.
    auto tomorrow = nowShifted(86400);
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), trustCertificate("root").get());
    // Checks the chain directly at that time. It must be good, so that the refusal of the token
    // below can be put down to its time lying ahead of now.
    auto chain = pb::adopt(
        cry___X509CertificateChainTryVerifyCertificate(future.cert.get(), nullptr, trusted.get(), tomorrow.get()));
    ASSERT_TRUE(chain) << "the certificate is valid tomorrow";
    EXPECT_FALSE(verifies(signedToken(future, data_.get(), tomorrow.get()).get(), data_.get()));
    // Without a time the present counts again, and the certificate is not valid yet.
    EXPECT_FALSE(verifies(signedToken(future, data_.get(), nullptr).get(), data_.get()));
    // A time ahead of now fails for a certificate valid now as well.
    EXPECT_FALSE(verifies(signedToken(ec_, data_.get(), nowShifted(3600).get()).get(), data_.get()));
}

// Rebuilds the signed bytes outside the token code and lets the openssl command check the
// signature over them. This pins down what a signature covers, so a change of the store form or of
// the order would show here.
TEST_F(CryTrustTest, OpensslAcceptsTheSignature)
{
    const std::string dir = crytest::tempDir("trust-dgst");
    // Indexed by the algorithm number, so the order has to follow the constants.
    const char *names[] = {"md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sha3-224", "sha3-256", "sha3-384",
                           "sha3-512"};
    struct Kind {
        const char *what;
        const Signer &signer;
    } kinds[] = {{"p256", ec_}, {"rsa", rsa_}};
    for (const Kind &k : kinds) {
        const std::string pubPath = dir + "/" + k.what + ".pub";
        // The command verifies with a bare public key and does not take a certificate, so the key
        // is extracted first.
        crytest::run("openssl x509 -in " + trustPath(std::string(k.what) == "rsa" ? "direct.pem" : "leaf.pem") +
                     " -pubkey -noout -out " + pubPath);
        for (cryHashAlgorithm alg = 0; alg <= CRY_HASH_ALGORITHM_SHA3_512; alg++) {
            // A few seconds in the past puts a time among the signed members without the risk of
            // its lying ahead of now.
            auto token = signedToken(k.signer, data_.get(), nowShifted(-5).get(), alg);
            EXPECT_TRUE(verifies(token.get(), data_.get())) << k.what << " " << names[alg];
            // What is signed: the token's legacy binary store form without signature, then the data.
            auto unsignedToken = pb::retain(token.get());
            // The signature cannot cover itself: it has to be removed before encoding, or the
            // bytes would not be those that were signed.
            cryTrustTokenDelSignature(unsignedToken.ptr());
            auto signedBytes = pb::adopt(
                pbStoreLegacyBinaryEncodeToBuffer(pb::adopt(cryTrustTokenStore(unsignedToken.get())).get()));
            pbBufferAppend(signedBytes.ptr(), data_.get());
            crytest::writeFile(dir + "/signed", raw(signedBytes.get()));
            crytest::writeFile(dir + "/sig", raw(pb::adopt(cryTrustTokenSignature(token.get())).get()));
            std::string out;
            EXPECT_TRUE(crytest::run("openssl dgst -" + std::string(names[alg]) + " -verify " + pubPath +
                                         " -signature " + dir + "/sig " + dir + "/signed",
                                     &out))
                << k.what << " " << names[alg] << ": " << out;
        }
    }
}

// A failed signing must leave the caller's token untouched. The second half follows how the data
// is read and shows that the same pieces are good for signing and for verifying.
TEST_F(CryTrustTest, SignFailuresLeaveTheToken)
{
    auto token = pb::adopt(cryTrustTokenCreate());
    cryTrustTokenSetCertificate(token.ptr(), ec_.cert.get());
    // Kept to compare the pointer later: signing works through the address of the token variable,
    // so a replaced object would show as another pointer.
    const cryTrustToken *before = token.get();
    // A key that cannot sign a digest: the signer's final gives null.
    EXPECT_FALSE(cryTrustTokenTrySignWithBuffer(token.ptr(), keyOf(trustPath("ed25519.key")).get(), data_.get()));
    // A source that fails after its first piece.
    int calls = 0;
    ReadFn failing = [&](uint8_t *b, PB_INT max) -> PB_INT {
        // The first call fills the whole request, which makes the reader ask again, and the second
        // call fails. A short first piece would have ended the data and hidden the failure.
        if (calls++) return -1;
        memset(b, 'x', (size_t)max);
        return max;
    };
    EXPECT_FALSE(cryTrustTokenTrySign(token.ptr(), ec_.key.get(), sourceOf(&failing).get()));
    // The reader stopped at the failure and did not try a third time.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(token.get(), before);
    EXPECT_FALSE(cryTrustTokenHasSignature(token.get()));

    // The data goes to the signer in pieces of at most 1000000 bytes, until a short read.
    std::vector<PB_INT> asked;
    PB_INT left = 2500000;
    ReadFn counted = [&](uint8_t *b, PB_INT max) -> PB_INT {
        asked.push_back(max);
        const PB_INT n = std::min(left, max);
        memset(b, 'y', (size_t)n);
        left -= n;
        return n;
    };
    ASSERT_TRUE(cryTrustTokenTrySign(token.ptr(), ec_.key.get(), sourceOf(&counted).get()));
    // Data of 2500000 bytes is read as 1000000, 1000000 and 500000. The third read is shorter than
    // asked, which marks the end, so there is no fourth.
    EXPECT_EQ(asked, (std::vector<PB_INT>{1000000, 1000000, 1000000}));
    // The intermediate is needed for verifying, and the signature covers it. The token therefore
    // has to be signed again after this.
    cryTrustTokenSetExtraCertificates(token.ptr(), ec_.extra.get());
    left = 2500000;
    ASSERT_TRUE(cryTrustTokenTrySign(token.ptr(), ec_.key.get(), sourceOf(&counted).get()));
    // The source was drained by the signing, so it is refilled to give the same bytes once more.
    left = 2500000;
    EXPECT_TRUE(cryTrustTokenTryVerify(token.get(), sourceOf(&counted).get()));
    calls = 0;
    // The token and its chain are good at this point, so the refusal comes from the source.
    // Resetting the counter lets it deliver one piece before it fails.
    EXPECT_FALSE(cryTrustTokenTryVerify(token.get(), sourceOf(&failing).get()));
}

/* Python's view of a bundle: the separator, the type line, the header store, the separator, and
   the SHA-256 of the data after it. */
constexpr const char kPythonBundleReader[] = R"(
import hashlib, sys
b = open(sys.argv[1], 'rb').read()
sep = b'=' * 72 + b'\n'
assert b.startswith(sep), b[:80]
line, rest = b[len(sep):].split(b'\n', 1)
assert line == b'CRY_TRUST_BUNDLE 0.2', line
store, data = rest.split(sep, 1)
text = store.decode('utf-8')
assert text.startswith('info '), text[:40]
assert '\ntoken ' in text and '-----BEGIN TOKEN SIGNATURE-----' in text, text
print(hashlib.sha256(data).hexdigest())
)";

// The SHA-256 of a buffer in the form that the Python script prints, made with libcrypto directly.
std::string sha256Hex(pbBuffer *buf)
{
    unsigned char md[32];
    unsigned int length = 0;
    EVP_Digest(pbBufferBacking(buf), (size_t)pbBufferLength(buf), md, &length, EVP_sha256(), nullptr);
    char hex[65];
    // 32 bytes give 64 digits and a closing zero, hence the 65 characters. Each call writes two
    // digits and a zero, which the next call overwrites.
    for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", md[i]);
    return hex;
}

TEST_F(CryTrustTest, BundlePackAndUnpack)
{
    std::string big;
    // Three million bytes are more than one piece of 1000000, so the streaming loops run several
    // times. The term i / 251 shifts the pattern, which otherwise would repeat every 256 bytes.
    for (int i = 0; i < 3000000; i++) big.push_back((char)(i * 7 + i / 251));
    const std::string dir = crytest::tempDir("trust-bundle");
    crytest::writeFile(dir + "/reader.py", kPythonBundleReader);
    for (const std::string &content : {std::string("some data"), big, std::string()}) {
        auto data = bytes(content);
        auto token = signedToken(ec_, data.get(), nullptr);
        // Packing appends to the buffer it is given, so what was there must still lead the result.
        auto bundle = bytes("kept ");
        ASSERT_TRUE(cryTrustBundleTryPackWithBuffer(token.get(), data.get(), bundle.ptr()));
        ASSERT_EQ(raw(bundle.get()).substr(0, 5), "kept ");
        // The prefix has to go before the bundle is used: the Python reader and the unpacking both
        // expect the header at the very start.
        pbBufferDelLeading(bundle.ptr(), 5);

        crytest::writeFile(dir + "/bundle", raw(bundle.get()));
        std::string out;
        EXPECT_TRUE(crytest::run("/usr/bin/python3 " + dir + "/reader.py " + dir + "/bundle", &out)) << out;
        EXPECT_EQ(out, sha256Hex(data.get()) + "\n");

        auto unpacked = bytes("before:");
        // The data is appended as well, behind what the buffer held, and the token comes back as
        // the return value.
        auto back = pb::adopt(cryTrustBundleTryUnpackWithBuffer(bundle.get(), unpacked.ptr()));
        ASSERT_TRUE(back);
        EXPECT_EQ(raw(unpacked.get()), "before:" + content);
        // Verifying is a step of its own after unpacking, which returns the token without checking
        // it against the data.
        EXPECT_TRUE(verifies(back.get(), data.get()));
        EXPECT_EQ(storeText(cryTrustTokenStore(back.get())), storeText(cryTrustTokenStore(token.get())));

        if (content.empty()) {
            // Only the header: the file header of the pb library, decoded whole.
            auto rest = pb::retain(bundle.get());
            // Decoding takes the header off the front of the buffer. With no data behind it,
            // nothing may be left.
            auto header = pb::adopt(pbHeaderTryDecode(rest.ptr(), nullptr));
            ASSERT_TRUE(header);
            EXPECT_EQ(pbBufferLength(rest.get()), 0);
            EXPECT_TRUE(pbHeaderIsType(header.get(), str("CRY_TRUST_BUNDLE").get()));
        }
    }
}

TEST_F(CryTrustTest, BundleFailures)
{
    auto token = signedToken(ec_, data_.get(), nullptr);
    auto bundle = pb::adopt(pbBufferCreate());
    ASSERT_TRUE(cryTrustBundleTryPackWithBuffer(token.get(), data_.get(), bundle.ptr()));

    // Another type, a store without a token, no header, a cut header: null, the buffer kept.
    auto otherType = pb::adopt(pbHeaderCreate(str("CRY_OTHER_BUNDLE").get()));
    // The store is that of a good token, so the type is the single thing wrong with this header.
    pbHeaderSetStore(otherType.ptr(), pb::adopt(cryTrustTokenStore(token.get())).get());
    auto other = pb::adopt(pbHeaderEncode(otherType.get()));
    pbBufferAppend(other.ptr(), data_.get());
    // The right type, but no token was put into the header's store.
    auto noToken = pb::adopt(pbHeaderCreate(str("CRY_TRUST_BUNDLE").get()));
    auto tokenless = pb::adopt(pbHeaderEncode(noToken.get()));
    pbBufferAppend(tokenless.ptr(), data_.get());
    struct Case {
        const char *what;
        pb::Ref<pbBuffer> bundle;
    } cases[] = {
        {"other type", other},
        {"no token", tokenless},
        {"no header", data_},
        {"cut header", bytes(raw(bundle.get()).substr(0, 100))},
        {"empty", bytes("")},
    };
    for (const Case &c : cases) {
        auto out = bytes("kept");
        EXPECT_FALSE(pb::adopt(cryTrustBundleTryUnpackWithBuffer(c.bundle.get(), out.ptr()))) << c.what;
        EXPECT_EQ(raw(out.get()), "kept") << c.what;
    }
    // Nothing reaches the data sink of a bundle of another type.
    PB_INT written = 0;
    WriteFn counting = [&](const uint8_t *, PB_INT n) {
        written += n;
        return true;
    };
    auto otherSource = pb::adopt(pbBufferByteSourceCreate(other.get()));
    EXPECT_FALSE(pb::adopt(cryTrustBundleTryUnpack(pb::adopt(pbBufferByteSourceByteSource(otherSource.get())).get(),
                                                   sinkOf(&counting).get())));
    EXPECT_EQ(written, 0);

    // A sink that fails, on the header or on the data; a source that fails.
    for (PB_INT failAt : {(PB_INT)0, (PB_INT)1}) {
        PB_INT writes = 0;
        // Fails exactly one write, the one whose number, counted from 0, is failAt. When packing,
        // write 0 is the header and write 1 the data.
        WriteFn failing = [&](const uint8_t *, PB_INT) { return writes++ != failAt; };
        auto source = pb::adopt(pbBufferByteSourceCreate(data_.get()));
        EXPECT_FALSE(cryTrustBundleTryPack(token.get(), pb::adopt(pbBufferByteSourceByteSource(source.get())).get(),
                                           sinkOf(&failing).get()))
            << failAt;
        auto bundleSource = pb::adopt(pbBufferByteSourceCreate(bundle.get()));
        writes = 0;
        // Unpacking writes the data alone to the sink, so its first write is already data. With
        // this short content a failure set for the second write might not come up.
        if (failAt == 0)
            EXPECT_FALSE(pb::adopt(cryTrustBundleTryUnpack(
                pb::adopt(pbBufferByteSourceByteSource(bundleSource.get())).get(), sinkOf(&failing).get())));
    }
    ReadFn broken = [](uint8_t *, PB_INT) -> PB_INT { return -1; };
    auto collected = pb::adopt(pbBufferByteSinkCreate());
    EXPECT_FALSE(cryTrustBundleTryPack(token.get(), sourceOf(&broken).get(),
                                       pb::adopt(pbBufferByteSinkByteSink(collected.get())).get()));
    // The bundle's source fails after the header, amid the data.
    std::string big(3000000, 'd');
    auto bigBundle = pb::adopt(pbBufferCreate());
    ASSERT_TRUE(cryTrustBundleTryPackWithBuffer(token.get(), bytes(big).get(), bigBundle.ptr()));
    const std::string whole = raw(bigBundle.get());
    size_t offset = 0;
    // Fails when it cannot fill a request completely. The bundle therefore ends in an error and
    // not in a short read, which would count as a regular end.
    ReadFn cutShort = [&](uint8_t *b, PB_INT max) -> PB_INT {
        if (whole.size() - offset < (size_t)max) return -1;
        memcpy(b, whole.data() + offset, (size_t)max);
        offset += (size_t)max;
        return max;
    };
    written = 0;
    EXPECT_FALSE(pb::adopt(cryTrustBundleTryUnpack(sourceOf(&cutShort).get(), sinkOf(&counting).get())));
    // Data had already reached the sink when unpacking failed. A caller that gets null must
    // discard what its sink has received.
    EXPECT_GT(written, 0) << "the failure came after the header";
}

// Resident memory of this process in bytes. The second number in statm counts pages, taken here as
// 4096 bytes each; the result is 0 if the file cannot be read.
long residentBytes()
{
    FILE *f = fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * 4096;
}

TEST_F(CryTrustTest, LargeBundleInBoundedMemory)
{
    constexpr PB_INT kTotal = (PB_INT)256 << 20;
    // This token is signed over data_ and not over the 256 MiB below. That is enough here, since
    // packing and unpacking carry the token without verifying it.
    auto token = signedToken(ec_, data_.get(), nullptr);
    // Measured after the fixture and the token are in place, so that the difference at the end
    // shows the growth from packing and unpacking, along with the tables made below.
    const long before = residentBytes();
    long peak = before;

    // Data made on the fly, hashed as it leaves; the bundle's header kept, its data hashed. The
    // pattern repeats every MiB: pieces are copied from one period, not made byte by byte.
    constexpr PB_INT kPeriod = (PB_INT)1 << 20;
    // Two periods long, so that a whole period can be copied from any start without wrapping: the
    // last start is 1048575, and 1048575 + 1048576 still lies within 2097152.
    std::vector<uint8_t> period((size_t)(2 * kPeriod));
    // Repeats exactly after 1 MiB: both the product with 131 and the shifted offset, which grows
    // by 256 over that distance, come back to the same value modulo 256. The shift makes
    // neighbouring blocks of 4096 bytes differ.
    for (PB_INT offset = 0; offset < 2 * kPeriod; offset++)
        period[(size_t)offset] = (uint8_t)(offset * 131 + (offset >> 12));
    // The pattern from offset on, n bytes of it, at b.
    auto pattern = [&](PB_INT offset, uint8_t *b, PB_INT n) {
        // Does nothing when n is 0. The bundle source relies on this, since while it is still
        // within the header it passes a negative offset together with a count of 0.
        for (PB_INT done = 0; done < n;) {
            const PB_INT piece = std::min(n - done, kPeriod);
            memcpy(b + done, &period[(size_t)((offset + done) % kPeriod)], (size_t)piece);
            done += piece;
        }
    };
    PB_INT produced = 0;
    ReadFn generate = [&](uint8_t *b, PB_INT max) -> PB_INT {
        // Once the total is reached this gives 0, which ends the data.
        const PB_INT n = std::min(max, kTotal - produced);
        pattern(produced, b, n);
        produced += n;
        peak = std::max(peak, residentBytes());
        return n;
    };
    EVP_MD_CTX *packed = EVP_MD_CTX_new();
    EVP_DigestInit_ex(packed, EVP_sha256(), nullptr);
    std::string header;
    WriteFn packSink = [&](const uint8_t *b, PB_INT n) {
        // Relies on the header arriving in one write ahead of the data. Everything after it goes
        // into the digest.
        if (header.empty()) header.assign((const char *)b, (size_t)n);  // the header sink's first write
        else EVP_DigestUpdate(packed, b, (size_t)n);
        return true;
    };
    ASSERT_TRUE(cryTrustBundleTryPack(token.get(), sourceOf(&generate).get(), sinkOf(&packSink).get()));
    EXPECT_EQ(produced, kTotal);

    // Counts the position in the whole bundle, header and data together.
    PB_INT offset = 0;
    ReadFn bundleSource = [&](uint8_t *b, PB_INT max) -> PB_INT {
        const PB_INT headerSize = (PB_INT)header.size();
        // With a header of 1000 bytes and a request for 4096 at offset 0, 1000 bytes come from the
        // header and 3096 from the pattern. At offset 4096 the difference is negative and is
        // raised to 0, so all of it comes from the pattern, starting at 3096.
        const PB_INT fromHeader = std::max((PB_INT)0, std::min(max, headerSize - offset));
        if (fromHeader) memcpy(b, header.data() + offset, (size_t)fromHeader);
        // Limited by the room left in the request and by the data left in the bundle. At the end
        // both parts are 0, and so is the returned count.
        const PB_INT fromData = std::min(max - fromHeader, headerSize + kTotal - offset - fromHeader);
        pattern(offset + fromHeader - headerSize, b + fromHeader, fromData);
        offset += fromHeader + fromData;
        return fromHeader + fromData;
    };
    EVP_MD_CTX *unpacked = EVP_MD_CTX_new();
    EVP_DigestInit_ex(unpacked, EVP_sha256(), nullptr);
    WriteFn dataSink = [&](const uint8_t *b, PB_INT n) {
        EVP_DigestUpdate(unpacked, b, (size_t)n);
        // Measured during the writes, while the buffers of the unpacking are still in use;
        // afterwards the peak could no longer be seen.
        peak = std::max(peak, residentBytes());
        return true;
    };
    auto back = pb::adopt(cryTrustBundleTryUnpack(sourceOf(&bundleSource).get(), sinkOf(&dataSink).get()));
    EXPECT_TRUE(back);
    unsigned char a[32], b[32];
    unsigned int la = 0, lb = 0;
    EVP_DigestFinal_ex(packed, a, &la);
    EVP_DigestFinal_ex(unpacked, b, &lb);
    EVP_MD_CTX_free(packed);
    EVP_MD_CTX_free(unpacked);
    // Equal digests show that the data arrived complete and in order, without holding either copy
    // in memory.
    EXPECT_EQ(std::string((char *)a, la), std::string((char *)b, lb));
    // At most 16 MiB of growth for 256 MiB of data. The two periods of the pattern, 2 MiB, are
    // part of that, but a copy of the whole content would far exceed it.
    EXPECT_LT(peak - before, 16L << 20);
}

TEST(CryTrustAnchorTest, BuiltInAnchorIsOneSelfSignedCa)
{
    const std::string chars = cry___TrustAnchorChars;
    EXPECT_EQ(chars.find("-----BEGIN CERTIFICATE-----|"), 0u);
    // The first BEGIN stands at index 5, behind five dashes. Searching from index 6 skips it, so a
    // hit would be a second block.
    EXPECT_EQ(chars.find("BEGIN", 6), std::string::npos) << "one block only";
    EXPECT_EQ(chars.find("PRIVATE"), std::string::npos);
    auto anchor = pb::adopt(cry___TrustAnchorCertificate());
    ASSERT_TRUE(anchor);
    // A borrowed pointer, good as long as anchor is held and not to be freed here.
    X509 *x509 = cry___X509CertificatePeekOpensslX509(anchor.get());
    // The value 1 stands for an X.509 version 3 certificate marked as a CA. Other values above 0
    // mean weaker signs of a CA, so the comparison is exact.
    EXPECT_EQ(X509_check_ca(x509), 1);
    EXPECT_EQ(X509_check_issued(x509, x509), X509_V_OK);
    // Needed besides the check before it, which compares names and extensions but does not verify
    // the signature.
    EXPECT_EQ(X509_verify(x509, X509_get0_pubkey(x509)), 1) << "self-signed";
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(x509)), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(x509)), 4096);

    // The hook replaces it and puts it back; a token of the fixture chain needs the hook.
    auto data = bytes("data");
    Signer ec = trustSigner("leaf", {"inter"});
    // Signing works without regard to the anchor, which matters for verifying alone. One token can
    // therefore be tried under the built-in anchor, the test root and the built-in anchor again.
    auto token = signedToken(ec, data.get(), nullptr);
    EXPECT_FALSE(verifies(token.get(), data.get()));
    cry___TrustAnchorDbgSet(trustCertificate("root").get());
    EXPECT_TRUE(verifies(token.get(), data.get()));
    // Null takes the replacement away. The comparison below shows that the same certificate as at
    // the start is back.
    cry___TrustAnchorDbgSet(nullptr);
    EXPECT_TRUE(cryX509CertificateEquals(pb::adopt(cry___TrustAnchorCertificate()).get(), anchor.get()));
    EXPECT_FALSE(verifies(token.get(), data.get()));
}

TEST(CryTrustDeathTest, Preconditions)
{
    auto token = pb::adopt(cryTrustTokenCreate());
    auto data = bytes("data");
    // A variable that exists but holds null, as opposed to a null address. The two are caught by
    // separate checks, such as bundle and *bundle when packing.
    pbBuffer *noBuffer = nullptr;
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"certificate", [&] { cryTrustTokenSetCertificate(token.ptr(), nullptr); }, "certificate"},
        {"extra", [&] { cryTrustTokenSetExtraCertificates(token.ptr(), nullptr); }, "certificates"},
        {"time", [&] { cryTrustTokenSetTime(token.ptr(), nullptr); }, "time"},
        {"metadata", [&] { cryTrustTokenSetMetaData(token.ptr(), nullptr); }, "metaData"},
        {"signature", [&] { cryTrustTokenSetSignature(token.ptr(), nullptr); }, "signature"},
        {"algorithm", [&] { cryTrustTokenSetHashAlgorithm(token.ptr(), 10); }, "CRY_HASH_ALGORITHM_OK( alg )"},
        {"variable", [&] { cryTrustTokenDelTime(nullptr); }, "token"},
        {"restore", [&] { pb::adopt(cryTrustTokenRestore(nullptr)); }, "store"},
        {"sign key", [&] { cryTrustTokenTrySignWithBuffer(token.ptr(), nullptr, data.get()); }, "privateKey"},
        {"verify data", [&] { cryTrustTokenTryVerifyWithBuffer(token.get(), nullptr); }, "data"},
        {"pack buffer variable", [&] { cryTrustBundleTryPackWithBuffer(token.get(), data.get(), nullptr); }, "bundle"},
        {"pack no buffer", [&] { cryTrustBundleTryPackWithBuffer(token.get(), data.get(), &noBuffer); }, "*bundle"},
        {"unpack no buffer", [&] { pb::adopt(cryTrustBundleTryUnpackWithBuffer(data.get(), &noBuffer)); }, "*data"},
    };
    // Each call dies in a child process, so the token shared by the cases stays as it was created.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_trust_test
