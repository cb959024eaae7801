/* CRLs from python3-cryptography (test/cry/cry_x509_crl_peer.py: two CAs, 10^4 serials over 64
   bits, duplicates, removeFromCRL, an indirect CRL) and one without nextUpdate made with
   libcrypto here: the serial set, times and issuer against the peer and the openssl command; the
   by-certificate answer against libcrypto's lookup and `openssl verify -crl_check`; a fresh CRL
   asked by eight threads at once; distribution points' missing store form. */
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bn/bn_int.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_crl.h"
#include "cry/x509/cry_x509_crl_distribution.h"
#include "cry/x509/cry_x509_crl_private.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "support/pb_test_support.h"

namespace cry_x509_crl_test {

namespace {

using Crl = pb::Ref<cryX509Crl>;
using Cert = pb::Ref<cryX509Certificate>;
using crytest::Pki;

// The name options of the name decoder.
constexpr const char *kNameOpt = "esc_2253,esc_ctrl,use_quote,utf8,dump_nostr,dump_der,sep_comma_plus_space,dn_rev";
// A day after the peer's CRLs were issued, so that `openssl verify` does not read the clock.
constexpr const char *kVerifyTime = "1767398400";

// Holds one "cert" line of the peer, in field order. The ca field is also the stem of the issuing
// CA's file, so "caA" leads to caA.pem, and serial is hexadecimal text that serialOf can parse.
struct PeerCert {
    std::string name, ca, serial;
};
// Both times are kept as text and compared directly with fieldsOf, so they use its form of six
// unpadded numbers, such as "2026 1 3 0 0 0". The serials stay a vector so that duplicates remain
// countable; the tests turn them into a set where membership matters.
struct PeerCrl {
    std::string name, ca, thisUpdate, nextUpdate;
    std::vector<std::string> serials;
};

// Empty text gives no pieces rather than one empty piece, so a CRL without entries gets an empty
// serial list. Otherwise empty pieces are kept: "a,,b" gives "a", "" and "b". For the last piece
// at is npos, and substr cuts the oversized count at the end of the text.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> out;
    if (text.empty()) return out;
    for (size_t from = 0;;) {
        const size_t at = text.find(sep, from);
        out.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

// Takes over the caller's reference, so a getter's result can be passed straight in. A null time
// becomes the word "null", which lets a missing nextUpdate be compared like any other value.
std::string fieldsOf(pbTime *adopted)
{
    auto tm = pb::adopt(adopted);
    if (!tm) return "null";
    return std::to_string(pbTimeYear(tm.get())) + " " + std::to_string(pbTimeMonth(tm.get())) + " " +
           std::to_string(pbTimeDay(tm.get())) + " " + std::to_string(pbTimeHour(tm.get())) + " " +
           std::to_string(pbTimeMinute(tm.get())) + " " + std::to_string(pbTimeSecond(tm.get()));
}

/* Lower-case hexadecimal without leading zeros, as Python's "%x" prints. */
std::string hexOf(bnInt *serial)
{
    // The library's text may carry leading zeros that the peer's does not: "00ab" becomes "ab".
    // Text of zeros alone has no first non-zero digit and is mapped to "0" instead of an empty
    // string.
    std::string hex = pbtest::textOf(bnIntConvertToHexadecimalString(serial, PB_FALSE));
    const size_t first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

pb::Ref<bnInt> serialOf(const std::string &hex) { return pb::adopt(bnIntTryCreateFromHexadecimalString(crytest::str(hex).get())); }

// Copies the CRL's dictionary of revoked serials into a set of hexadecimal strings, the form in
// which the peer lists them. Each serial is expected to be stored as both key and value, which is
// checked on the way.
std::set<std::string> setOf(cryX509Crl *crl)
{
    auto dict = pb::adopt(cryX509CrlRevokedSerials(crl));
    std::set<std::string> out;
    for (PB_INT i = 0; i < pbDictLength(dict.get()); i++) {
        EXPECT_EQ(dict->items[i].key, dict->items[i].val);
        out.insert(hexOf(bnIntFrom(dict->items[i].key)));
    }
    return out;
}

class CryX509CrlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory has to exist before the peer runs, because the peer is given its path and
        // the tests then read the PEM files from there.
        pki = new Pki("cry-x509-crl");
        certs = new std::vector<PeerCert>;
        crls = new std::vector<PeerCrl>;
        pbtest::forEachPeerLine("test/cry/cry_x509_crl_peer.py", {"make", pki->path(""), "20261214"}, 17,
                                [&](const std::vector<std::string> &f) {
                                    // The first field is a tag that selects the record type; lines
                                    // with another tag are ignored here. The order in which the
                                    // CRLs are printed is kept, and two tests rely on "big" being
                                    // the first.
                                    if (f[0] == "cert") certs->push_back({f[1], f[2], f[3]});
                                    if (f[0] == "crl") crls->push_back({f[1], f[2], f[3], f[4], split(f[5], ',')});
                                });
    }

    static void TearDownTestSuite()
    {
        delete crls;
        delete certs;
        delete pki;
    }

    // Reads and parses the file anew on each call, so the caller gets a value that has not been
    // asked anything yet. The lookup and thread tests depend on that. The result is null if the
    // file cannot be read as PEM or the block is not a CRL.
    static Crl crl(const std::string &name)
    {
        auto pem = crytest::pemOfFile(pki->path(name + ".pem"));
        return pem ? pb::adopt(cryX509CrlTryCreateFromPem(pem.get())) : Crl();
    }
    static Cert cert(const std::string &name) { return crytest::certificateOfFile(pki->path(name + ".pem")); }

    // These three are created once for the suite and shared by its tests, which only read the two
    // lists. Running the peer for each test would repeat the generation of all keys and CRLs.
    static Pki *pki;
    static std::vector<PeerCert> *certs;
    static std::vector<PeerCrl> *crls;
};

Pki *CryX509CrlTest::pki;
std::vector<PeerCert> *CryX509CrlTest::certs;
std::vector<PeerCrl> *CryX509CrlTest::crls;

TEST_F(CryX509CrlTest, SerialsTimesAndIssuerMatchThePeer)
{
    ASSERT_EQ(crls->size(), 5u);
    ASSERT_EQ(certs->size(), 10u);
    for (const PeerCrl &p : *crls) {
        SCOPED_TRACE(p.name);
        Crl value = crl(p.name);
        ASSERT_TRUE(value);
        // The peer repeats some serials, while the CRL's dictionary holds each once, so the list
        // is reduced to a set before comparing.
        const std::set<std::string> listed(p.serials.begin(), p.serials.end());
        EXPECT_EQ(setOf(value.get()), listed);
        for (const std::string &serial : listed) EXPECT_TRUE(cryX509CrlRevokedBySerial(value.get(), serialOf(serial).get())) << serial;
        // The expected answer is taken from the peer's list rather than fixed to false, so a probe
        // stays right even if a CRL happens to list it.
        for (const char *absent : {"0", "1", "1000", "ffffffffffffffffffffffffffffffffffffffffff"})
            EXPECT_EQ(cryX509CrlRevokedBySerial(value.get(), serialOf(absent).get()), listed.count(absent) > 0) << absent;
        EXPECT_EQ(fieldsOf(cryX509CrlLastUpdate(value.get())), p.thisUpdate);
        EXPECT_EQ(fieldsOf(cryX509CrlNextUpdate(value.get())), p.nextUpdate);
        // The command must print the name with the same options as the name decoder, or equal
        // names would differ as text.
        std::string issuer = pki->openssl("crl -in " + p.name + ".pem -noout -issuer -nameopt " + kNameOpt);
        ASSERT_EQ(issuer.rfind("issuer=", 0), 0u) << issuer;
        // Cuts the 7 characters of "issuer=" and the final newline, 8 in all. For "issuer=CN=x\n"
        // the length is 12, so 4 characters from position 7 remain: "CN=x". The assertion before
        // it guarantees that the prefix is there to cut.
        issuer = issuer.substr(7, issuer.size() - 8);
        EXPECT_EQ(pbtest::textOf(cryX509CrlIssuer(value.get())), issuer);

        auto store = pb::adopt(cryX509CrlStore(value.get()));
        auto back = pb::adopt(cryX509CrlTryRestore(store.get()));
        ASSERT_TRUE(back);
        EXPECT_TRUE(cryX509CrlEquals(back.get(), value.get()));
        auto pem = pb::adopt(cryX509CrlPem(value.get()));
        EXPECT_EQ(pbtest::textOf(cryPemLabel(pem.get())), "X509 CRL");
        // Compares the block with the one in the peer's file, so parsing and writing back must not
        // change the encoding, which the signature covers.
        EXPECT_EQ(crytest::blockText(pem.get()), crytest::blockText(crytest::pemOfFile(pki->path(p.name + ".pem")).get()));
    }
    // What the set must hold for the comparison to mean anything: 10^4 entries, duplicates
    // among them, serials beyond 64 bits and on either side of 2^64.
    const PeerCrl &big = (*crls)[0];
    ASSERT_EQ(big.name, "big");
    EXPECT_EQ(big.serials.size(), 10000u);
    // Fewer distinct serials than listed entries proves that the list contains duplicates.
    EXPECT_LT(setOf(crl("big").get()).size(), 10000u);
    // This is 2^64, the first value that does not fit 64 bits; cut to 64 bits it would become 0.
    // The next line asks for 2^64 - 1, the last one that fits.
    EXPECT_TRUE(cryX509CrlRevokedBySerial(crl("big").get(), serialOf("10000000000000000").get()));
    EXPECT_TRUE(cryX509CrlRevokedBySerial(crl("big").get(), serialOf("ffffffffffffffff").get()));
    EXPECT_TRUE(setOf(crl("empty").get()).empty());
}

/* By certificate: exactly where libcrypto's lookup gives 1, over every certificate and CRL of
   both CAs, each asked of a fresh value first; the cases that tell it from a serial look-up. */
TEST_F(CryX509CrlTest, ByCertificateFollowsLibcryptoLookup)
{
    std::map<std::string, bool> ours;
    for (const PeerCrl &p : *crls)
        for (const PeerCert &c : *certs) {
            SCOPED_TRACE(p.name + " " + c.name);
            // A new value for each pair makes the by-certificate question the first one asked, so
            // the answer cannot lean on a serial set built by an earlier call.
            Crl value = crl(p.name);
            Cert leaf = cert(c.name);
            ASSERT_TRUE(value && leaf);
            const bool revoked = cryX509CrlRevokedByCertificate(value.get(), leaf.get());
            X509_REVOKED *entry = nullptr;
            // libcrypto returns 0 for no entry, 1 for a revoked certificate and 2 for an entry
            // with reason removeFromCRL. Comparing with 1 therefore counts the last case as not
            // revoked. The entry it hands out still belongs to the CRL and is not freed.
            EXPECT_EQ(revoked, X509_CRL_get0_by_cert(cry___X509CrlPeekOpensslX509Crl(value.get()), &entry,
                                                     cry___X509CertificatePeekOpensslX509(leaf.get())) == 1);
            ours[p.name + " " + c.name] = revoked;
        }
    // Each pair is a key of the map filled above, the CRL name and the certificate name separated
    // by a space. Rows where revoked and bySerial differ are those where the serial is listed but
    // the entry does not revoke this certificate.
    const struct {
        const char *pair;
        bool revoked;
        bool bySerial;
    } cases[] = {
        {"direct-caA leafA0", true, true},    // its CA's CRL
        {"direct-caB leafA1", false, true},   // another CA's CRL that lists its serial
        {"direct-caA leafA2", false, true},   // reason removeFromCRL
        {"direct-caA sharedA", true, true},   // a serial both CAs issued: the CRL's own CA's
        {"direct-caA sharedB", false, true},  // ... not the other one's
        {"indirect leafB3", true, true},      // an indirect entry naming the certificate's CA
        {"indirect leafA0", false, true},     // an entry after one naming another CA belongs to that CA
        {"indirect leafA3", true, true},      // an entry of the CRL's own CA
        {"empty leafB0", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ours.at(c.pair), c.revoked) << c.pair;
        // Splits at the first space: for "direct-caB leafA1" the CRL name has 10 characters and
        // the certificate name starts at position 11.
        const std::string crlName = std::string(c.pair).substr(0, std::string(c.pair).find(' '));
        const std::string certName = std::string(c.pair).substr(crlName.size() + 1);
        // Stays null only if no certificate has the name, and then the map lookup above has
        // already thrown for the unknown pair.
        pb::Ref<bnInt> serial;
        for (const PeerCert &p : *certs)
            if (p.name == certName) serial = serialOf(p.serial);
        EXPECT_EQ(cryX509CrlRevokedBySerial(crl(crlName).get(), serial.get()), c.bySerial) << c.pair;
    }

    // `openssl verify -crl_check` with each direct CRL of the certificate's own CA: error 23
    // (certificate revoked) exactly where ours is true.
    for (const PeerCrl &p : *crls) {
        // openssl handles indirect CRLs only with -extended_crl, which is not passed below, so its
        // verdict could not be compared.
        if (p.name == "indirect") continue;
        for (const PeerCert &c : *certs) {
            // Only the certificate's own CA is given as CAfile. With a CRL of another CA the
            // command would complain about a missing CRL, which is neither of the two verdicts
            // checked.
            if (c.ca != p.ca) continue;
            SCOPED_TRACE(p.name + " " + c.name);
            std::string out;
            // The exit status is not checked, since a revoked certificate makes the command fail
            // as expected. The verdict is read from the output, and the fixed time keeps it
            // independent of today's date.
            crytest::run("cd " + pki->path("") + " && openssl verify -attime " + kVerifyTime + " -crl_check -CAfile " +
                             c.ca + ".pem -CRLfile " + p.name + ".pem " + c.name + ".pem",
                         &out);
            const bool revoked = ours.at(p.name + " " + c.name);
            // Together with the next check this demands exactly one verdict: output with neither
            // error 23 nor OK, for example after a missing file, fails whichever answer is
            // expected.
            EXPECT_EQ(out.find("error 23 ") != std::string::npos, revoked) << out;
            EXPECT_EQ(out.find(": OK") != std::string::npos, !revoked) << out;
        }
    }
}

struct X509CrlFree {
    void operator()(X509_CRL *crl) const { X509_CRL_free(crl); }
};

/* A CRL of caA made with libcrypto: no nextUpdate, one entry with a 72-bit serial. */
X509_CRL *crlWithoutNextUpdate(Pki *pki)
{
    Cert ca = crytest::certificateOfFile(pki->path("caA.pem"));
    auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(pki->path("caA-key.pem")).get()));
    X509_CRL *crl = X509_CRL_new();
    X509_CRL_set_version(crl, X509_CRL_VERSION_2);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(cry___X509CertificatePeekOpensslX509(ca.get())));
    // The same second as kVerifyTime, 2026-01-03 00:00:00 UTC, which the test below expects back
    // as "2026 1 3 0 0 0".
    ASN1_TIME *now = ASN1_TIME_set(nullptr, 1767398400);
    X509_CRL_set1_lastUpdate(crl, now);
    X509_REVOKED *entry = X509_REVOKED_new();
    BIGNUM *bn = nullptr;
    // 18 hexadecimal digits of 4 bits make the 72 bits, so the serial cannot pass through a 64-bit
    // integer intact.
    BN_hex2bn(&bn, "abcdef0123456789ab");
    ASN1_INTEGER *serial = BN_to_ASN1_INTEGER(bn, nullptr);
    X509_REVOKED_set_serialNumber(entry, serial);
    X509_REVOKED_set_revocationDate(entry, now);
    // The CRL takes ownership of the entry, so it is missing from the frees below. The serial and
    // the time were copied by their setters and are still ours to free.
    X509_CRL_add0_revoked(crl, entry);
    // Sorting changes the order of the entries, which is part of the signed data, so it has to
    // come before signing.
    X509_CRL_sort(crl);
    EXPECT_GT(X509_CRL_sign(crl, cry___PkeyPrivatePeekOpensslEvpPkey(key.get()), EVP_sha256()), 0);
    ASN1_INTEGER_free(serial);
    BN_free(bn);
    ASN1_TIME_free(now);
    return crl;
}

TEST_F(CryX509CrlTest, BuiltWithLibcryptoWithoutNextUpdate)
{
    std::unique_ptr<X509_CRL, X509CrlFree> built(crlWithoutNextUpdate(pki));
    // The copy is made while built still owns the CRL. After release() below that pointer is null,
    // and the CRL belongs to the value made by the Use variant.
    auto copy = pb::adopt(cry___X509CrlTryCreateFromOpensslX509CrlCopy(built.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(cry___X509CrlPeekOpensslX509Crl(copy.get()), built.get());
    auto used = pb::adopt(cry___X509CrlTryCreateFromOpensslX509CrlUse(built.release()));
    ASSERT_TRUE(used);
    EXPECT_TRUE(cryX509CrlEquals(used.get(), copy.get()));
    EXPECT_EQ(fieldsOf(cryX509CrlNextUpdate(used.get())), "null");
    EXPECT_EQ(fieldsOf(cryX509CrlLastUpdate(used.get())), "2026 1 3 0 0 0");
    EXPECT_EQ(setOf(used.get()), (std::set<std::string>{"abcdef0123456789ab"}));
    EXPECT_EQ(pbtest::textOf(cryX509CrlIssuer(used.get())), "CN=Test caA, O=Test PKI");
    // The block reads back with the openssl command, which finds no nextUpdate either.
    const std::string file = pki->write("built.pem", crytest::raw(pb::adopt(cryPemEncode(pb::adopt(cryX509CrlPem(used.get())).get())).get()));
    EXPECT_EQ(pki->openssl("crl -in " + file + " -noout -nextupdate"), "nextUpdate=NONE\n");
}

TEST_F(CryX509CrlTest, ReadersRefuseWhatIsNoCrl)
{
    for (const std::string &file : {"caA.pem", "caA-key.pem"}) {
        auto pem = crytest::pemOfFile(pki->path(file));
        ASSERT_TRUE(pem);
        EXPECT_FALSE(pb::adopt(cryX509CrlTryCreateFromPem(pem.get()))) << file;
    }
    // The label is that of a CRL and the block decodes as PEM, which the assertion confirms. The
    // refusal must therefore come from parsing the body, unlike for the two files above, whose
    // labels are already wrong.
    auto broken = pb::adopt(cryPemTryDecode(crytest::bytes("-----BEGIN X509 CRL-----\nMAA=\n-----END X509 CRL-----\n").get()));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(pb::adopt(cryX509CrlTryCreateFromPem(broken.get())));
    auto plain = pb::adopt(pbStoreCreate());
    EXPECT_FALSE(pb::adopt(cryX509CrlTryRestore(plain.get())));
    // Failed parses can leave entries in libcrypto's per-thread error queue; clearing it keeps
    // them from showing up in a later test.
    ERR_clear_error();
}

TEST(CryX509CrlDistributionTest, ValueWithoutStoredForm)
{
    auto uris = pb::adopt(pbVectorCreate());
    pbVectorAppendString(uris.ptr(), crytest::str("http://crl.example.com/x.crl").get());
    // Null issuers are allowed and mean none: the query answers false and the getter returns null
    // instead of an empty vector.
    auto point = pb::adopt(cryX509CrlDistributionCreate(uris.get(), nullptr));
    EXPECT_FALSE(cryX509CrlDistributionHasIssuers(point.get()));
    EXPECT_FALSE(pb::adopt(cryX509CrlDistributionIssuers(point.get())));
    EXPECT_EQ(pb::adopt(cryX509CrlDistributionUris(point.get())).get(), uris.get());  // held, not copied
    auto store = pb::adopt(cryX509CrlDistributionStore(point.get()));
    // Storing writes nothing, so the result equals a new store and restoring from it gives null. A
    // caller cannot carry a distribution point through a store.
    EXPECT_EQ(pbStoreLength(store.get()), 0);
    EXPECT_EQ(pbtest::storeText(store.get()), pbtest::storeText(pb::adopt(pbStoreCreate()).get()));
    EXPECT_FALSE(pb::adopt(cryX509CrlDistributionTryRestore(store.get())));
    auto copy = pb::adopt(cryX509CrlDistributionCreateFrom(point.get()));
    EXPECT_FALSE(cryX509CrlDistributionEquals(copy.get(), point.get()));  // identity compare
    EXPECT_TRUE(cryX509CrlDistributionEquals(point.get(), point.get()));
    auto issuers = pb::adopt(pbVectorCreate());
    pbVectorAppendString(issuers.ptr(), crytest::str("/CN=x").get());
    auto withIssuers = pb::adopt(cryX509CrlDistributionCreate(uris.get(), issuers.get()));
    EXPECT_TRUE(cryX509CrlDistributionHasIssuers(withIssuers.get()));
    EXPECT_EQ(pb::adopt(cryX509CrlDistributionIssuers(withIssuers.get())).get(), issuers.get());
}

/* Eight threads ask a fresh CRL of 10^4 entries at once: each sees the one set, and every answer
   is right whichever thread built it. */
TEST_F(CryX509CrlTest, FreshCrlAskedByThreadsConcurrency)
{
    const PeerCrl &big = (*crls)[0];
    ASSERT_EQ(big.name, "big");
    std::vector<pb::Ref<bnInt>> listed;
    // Every 97th entry, from 0 to 9991, gives 104 serials. That spreads the sample over the whole
    // list, and there are more than the eight that the threads index directly.
    for (size_t i = 0; i < big.serials.size(); i += 97) listed.push_back(serialOf(big.serials[i]));
    auto absent = serialOf("1234");
    Cert revoked = cert("leafA0"), kept = cert("leafA1");
    // The set is shared once built, so each round needs a new CRL to repeat the first access. The
    // round number also shifts which thread asks which kind of question first.
    for (int round = 0; round < 4; round++) {
        Crl value = crl("big");
        ASSERT_TRUE(value);
        std::atomic<int> ready{0};
        // Both vectors get their full size before the threads start, and each thread writes only
        // its own element, so no lock is needed.
        std::vector<pbDict *> seen(8);
        std::vector<int> wrong(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++)
            threads.emplace_back([&, t] {
                // A starting gate: no thread asks before all eight have arrived, which makes their
                // first questions overlap instead of running one after the other.
                ready++;
                while (ready.load() < 8) std::this_thread::yield();
                switch ((t + round) % 3) {
                case 0: wrong[t] += !cryX509CrlRevokedBySerial(value.get(), listed[t].get()); break;
                case 1: wrong[t] += !cryX509CrlRevokedByCertificate(value.get(), revoked.get()); break;
                default: wrong[t] += cryX509CrlRevokedBySerial(value.get(), absent.get()); break;
                }
                auto dict = pb::adopt(cryX509CrlRevokedSerials(value.get()));
                // Only the address is kept after the reference is dropped; it is compared later
                // but not followed.
                seen[t] = dict.get();
                for (const auto &serial : listed) wrong[t] += !cryX509CrlRevokedBySerial(value.get(), serial.get());
                wrong[t] += cryX509CrlRevokedByCertificate(value.get(), kept.get());
            });
        // Joining comes before the checks because only then are the threads' writes to wrong and
        // seen complete and visible here.
        for (std::thread &thread : threads) thread.join();
        EXPECT_EQ(wrong, std::vector<int>(8, 0));
        // One distinct address means that all threads were handed the same dictionary, even if
        // several tried to build it.
        EXPECT_EQ(std::set<pbDict *>(seen.begin(), seen.end()).size(), 1u);
    }
}

TEST(CryX509CrlDeathTest, Preconditions)
{
    // A valid serial, so that the null CRL is the only broken precondition in that call. The
    // second argument of each death check is matched against the error output, so the message must
    // name the offending parameter.
    auto serial = pb::adopt(bnIntCreateFromInt(1));
    EXPECT_DEATH((void)cryX509CrlTryCreateFromPem(nullptr), "pem");
    EXPECT_DEATH((void)cryX509CrlRevokedBySerial(nullptr, serial.get()), "crl");
    EXPECT_DEATH((void)cryX509CrlIssuer(nullptr), "crl");
    EXPECT_DEATH((void)cry___X509CrlTryCreateFromOpensslX509CrlUse(nullptr), "crl");
    EXPECT_DEATH((void)cryX509CrlDistributionUris(nullptr), "distribution");
}

}  // namespace

}  // namespace cry_x509_crl_test
