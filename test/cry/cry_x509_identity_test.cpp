/* Identities of keys from `openssl genpkey` (RSA, P-256, Ed25519) with their certificates and
   extra certificates: the store with and without the key, what the keyless forms show, restore of
   damaged members, the compare order and copy on write. */
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_x509_identity_test {

namespace {

using Names = std::vector<std::string>;

using crytest::fixturePath;

pb::Ref<cryX509Certificate> cert(const std::string &name) { return crytest::fixtureCertificate(name); }

// A missing file is recorded as a failure and gives null, as does a block that is no private key.
// Each call parses the file anew, so two identities made from the same name hold different key
// objects with equal content.
pb::Ref<cryPkeyPrivate> key(const std::string &name)
{
    auto pem = crytest::pemOfFile(fixturePath(name + ".key"));
    EXPECT_TRUE(pem) << name;
    return pem ? pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get())) : nullptr;
}

pb::Ref<cryX509Certificates> list(const Names &names) { return crytest::fixtureCertificates(names); }

/* An identity of the named members; "" leaves key or certificate out. */
pb::Ref<cryX509Identity> identity(const std::string &keyName, const std::string &certName, const Names &extra)
{
    auto ident = pb::adopt(cryX509IdentityCreate());
    if (!keyName.empty()) cryX509IdentitySetPrivateKey(ident.ptr(), key(keyName).get());
    if (!certName.empty()) cryX509IdentitySetCertificate(ident.ptr(), cert(certName).get());
    // An empty list is not set at all, so such an identity is the same as one that never had extra
    // certificates.
    if (!extra.empty()) cryX509IdentitySetExtraCertificates(ident.ptr(), list(extra).get());
    return ident;
}

// The store as one text, used to search for key lines and to explain a failed comparison.
std::string storeText(cryX509Identity *ident, bool withKey)
{
    return pbtest::storeText(pb::adopt(cryX509IdentityStore(ident, withKey)).get());
}

/* The Base64 lines of a key's block. */
std::vector<std::string> keyLines(const std::string &keyName)
{
    std::vector<std::string> lines;
    std::istringstream text(crytest::readFile(fixturePath(keyName + ".key")));
    std::string line;
    // rfind with position 0 can match only at the start of the line, so it is a prefix test that
    // drops the BEGIN and END lines. What remains is the key material itself.
    while (std::getline(text, line))
        if (line.rfind("-----", 0) != 0 && !line.empty()) lines.push_back(line);
    return lines;
}

// Key and certificate are named apart, so a row can pair a key with the certificate of another.
struct Row {
    const char *key;
    const char *cert;
    Names extra;
};

// The last row has to store, restore and compare like the others, which shows that an identity
// does not demand that its key fits its certificate.
const Row kRows[] = {
    {"root", "root", {}},                   // RSA, self-signed
    {"leaf", "leaf", {"inter", "root"}},    // P-256
    {"edleaf", "edleaf", {"inter"}},        // Ed25519
    {"direct", "leaf", {"inter"}},          // a key that is not the certificate's
};

TEST(CryX509IdentityTest, StoresWithAndWithoutTheKey)
{
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.cert);
        auto full = identity(r.key, r.cert, r.extra);
        auto withKey = pb::adopt(cryX509IdentityStore(full.get(), PB_TRUE));
        EXPECT_TRUE(pbStoreHasStoreCstr(withKey.get(), "privateKey", -1));
        // An empty extra list leaves no member in the store, as in the "root" row; it is not
        // written as an empty store.
        EXPECT_EQ(pbStoreHasStoreCstr(withKey.get(), "extraCertificates", -1), !r.extra.empty());
        auto back = pb::adopt(cryX509IdentityRestore(withKey.get()));
        EXPECT_TRUE(cryX509IdentityEquals(back.get(), full.get()));

        auto without = pb::adopt(cryX509IdentityStore(full.get(), PB_FALSE));
        EXPECT_FALSE(pbStoreHasStoreCstr(without.get(), "privateKey", -1));
        // A store without the key restores to an identity that differs from the full one but
        // equals one built without a key from the start. Leaving out the key may thus change
        // nothing else.
        auto keyless = pb::adopt(cryX509IdentityRestore(without.get()));
        EXPECT_FALSE(cryX509IdentityHasPrivateKey(keyless.get()));
        EXPECT_FALSE(cryX509IdentityEquals(keyless.get(), full.get()));
        EXPECT_TRUE(cryX509IdentityEquals(keyless.get(), identity("", r.cert, r.extra).get()));

        // Neither the keyless text nor the print shows the key. An EC key's last lines carry its
        // public key, which the certificate holds too: a line the identity without the key shows
        // as well is public.
        auto printOf = [](cryX509Identity *identity) {
            return pbtest::textOf(pbObjToString(cryX509IdentityObj(identity)));
        };
        auto certificateOnly = identity("", r.cert, r.extra);
        // Everything that the identity shows without ever having had the key, in both forms. A key
        // line found here is known to be public and is left out of the search below.
        const std::string publicText = storeText(certificateOnly.get(), false) + printOf(certificateOnly.get());
        const std::string text = storeText(full.get(), false);
        const std::string print = printOf(full.get());
        for (const std::string &shown : {text, print}) {
            EXPECT_EQ(shown.find("PRIVATE KEY"), std::string::npos) << shown;
            // The lines are searched one by one, so that even a single leaked line is found and
            // not just the whole block.
            for (const std::string &line : keyLines(r.key))
                if (publicText.find(line) == std::string::npos) EXPECT_EQ(shown.find(line), std::string::npos) << line;
        }
        // The text with the key does show it: the check above can fail.
        EXPECT_NE(storeText(full.get(), true).find(keyLines(r.key).front()), std::string::npos);
    }
    // A new identity stores as an empty store and restores as a new identity.
    auto fresh = pb::adopt(cryX509IdentityCreate());
    // Asking for the key of an identity that has none adds no member.
    auto store = pb::adopt(cryX509IdentityStore(fresh.get(), PB_TRUE));
    EXPECT_EQ(pbStoreLength(store.get()), 0);
    EXPECT_TRUE(cryX509IdentityEquals(pb::adopt(cryX509IdentityRestore(store.get())).get(), fresh.get()));
    // Absent extra certificates come back as a list of length 0, so callers can go through it
    // without a special case.
    auto extra = pb::adopt(cryX509IdentityExtraCertificates(fresh.get()));
    EXPECT_EQ(cryX509CertificatesCertificatesLength(extra.get()), 0);
}

/* A store of lines of a block without its END line. */
pb::Ref<pbStore> cutBlock(pbStore *block)
{
    // Works on a copy, so the block passed in stays whole for the other cases. The block must have
    // at least one line, because the last index is taken as length - 1.
    auto cut = pb::adopt(pbStoreCreateFrom(block));
    pbStoreDelAt(cut.ptr(), pbStoreLength(cut.get()) - 1);
    return cut;
}

TEST(CryX509IdentityTest, DamagedMembersRestoreAbsent)
{
    auto full = identity("leaf", "leaf", {"inter", "root"});
    auto good = pb::adopt(cryX509IdentityStore(full.get(), PB_TRUE));
    // The members of one good store serve as material for the damage: whole ones are put in the
    // wrong place, others are cut.
    auto keyStore = pb::adopt(pbStoreStoreCstr(good.get(), "privateKey", -1));
    auto certStore = pb::adopt(pbStoreStoreCstr(good.get(), "certificate", -1));
    auto extraStore = pb::adopt(pbStoreStoreCstr(good.get(), "extraCertificates", -1));
    // The extra list was given as {"inter", "root"}, so index 1 is the root certificate and index
    // 0 the intermediate.
    auto rootStore = pb::adopt(pbStoreStoreAt(extraStore.get(), 1));
    auto oneBad = pb::adopt(pbStoreCreateFrom(extraStore.get()));
    // Only the first entry loses its END line. The restored list is then expected to be {"root"}:
    // a bad entry drops out alone and does not take the list with it.
    pbStoreSetStoreAt(oneBad.ptr(), 0, cutBlock(pb::adopt(pbStoreStoreAt(extraStore.get(), 0)).get()).get());
    auto text = pb::adopt(pbStringCreateFromCstr("certificate", -1));

    struct Case {
        const char *what;
        const char *member;
        pb::Ref<pbStore> store;  // null: a text value instead of a store
        // What is left once the damaged member is gone. A list as a whole counts as absent only
        // when it is no list: the "extra list a certificate" store holds lines of text where
        // stores of certificates should be.
        pb::Ref<cryX509Identity> expected;
    } cases[] = {
        {"certificate cut", "certificate", cutBlock(certStore.get()), identity("leaf", "", {"inter", "root"})},
        {"key as certificate", "certificate", keyStore, identity("leaf", "", {"inter", "root"})},
        {"certificate as key", "privateKey", certStore, identity("", "leaf", {"inter", "root"})},
        {"key cut", "privateKey", cutBlock(keyStore.get()), identity("", "leaf", {"inter", "root"})},
        {"certificate a text", "certificate", nullptr, identity("leaf", "", {"inter", "root"})},
        {"extra list a text", "extraCertificates", nullptr, identity("leaf", "leaf", {})},
        {"one extra cut", "extraCertificates", oneBad, identity("leaf", "leaf", {"root"})},
        {"extra list a certificate", "extraCertificates", rootStore, identity("leaf", "leaf", {})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy of the good store for each case, so the damage of one does not carry over
        // to the next.
        auto store = pb::adopt(pbStoreCreateFrom(good.get()));
        if (c.store)
            pbStoreSetStoreCstr(store.ptr(), c.member, -1, c.store.get());
        else
            pbStoreSetValueCstr(store.ptr(), c.member, -1, text.get());
        auto back = pb::adopt(cryX509IdentityRestore(store.get()));
        EXPECT_TRUE(cryX509IdentityEquals(back.get(), c.expected.get())) << storeText(back.get(), true);
    }
}

TEST(CryX509IdentityTest, CompareOrdersAbsentMembersFirst)
{
    // Ascending: the key decides first, then the certificate, then the extra list.
    const pb::Ref<cryX509Identity> ordered[] = {
        identity("", "", {}),         identity("", "", {"inter"}),         identity("", "leaf", {}),
        identity("", "leaf", {"inter"}), identity("leaf", "", {}),         identity("leaf", "", {"inter"}),
        identity("leaf", "leaf", {}), identity("leaf", "leaf", {"inter"}),
    };
    const size_t count = sizeof ordered / sizeof ordered[0];
    // Runs all 64 ordered pairs of the 8 identities, each with itself and in both directions. That
    // checks the zero on equality and the change of sign on swapping as well as the order.
    for (size_t i = 0; i < count; i++)
        for (size_t j = 0; j < count; j++) {
            // Only the sign of the result counts, so it is reduced to -1, 0 or 1. For i = 3 and j
            // = 4 it has to be -1: the first has a certificate and an extra list but no key, and
            // the missing key decides before they are looked at.
            const PB_INT r = cryX509IdentityCompare(ordered[i].get(), ordered[j].get());
            EXPECT_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, i < j ? -1 : i > j ? 1 : 0) << i << " " << j;
        }
    // Equal members are equal identities, whatever objects hold them.
    EXPECT_TRUE(cryX509IdentityEquals(identity("leaf", "leaf", {"inter"}).get(),
                                      identity("leaf", "leaf", {"inter"}).get()));
}

TEST(CryX509IdentityTest, EditsCopyASharedIdentity)
{
    struct Edit {
        const char *what;
        // Takes the Ref by pointer, because an edit of a shared identity puts a new object into
        // it. Each edit has to change the content of the identity used below, or the check for
        // inequality fails.
        std::function<void(pb::Ref<cryX509Identity> *)> edit;
    } edits[] = {
        {"set key", [](auto *i) { cryX509IdentitySetPrivateKey(i->ptr(), key("edleaf").get()); }},
        {"delete key", [](auto *i) { cryX509IdentityDelPrivateKey(i->ptr()); }},
        {"set certificate", [](auto *i) { cryX509IdentitySetCertificate(i->ptr(), cert("direct").get()); }},
        {"delete certificate", [](auto *i) { cryX509IdentityDelCertificate(i->ptr()); }},
        {"set extra", [](auto *i) { cryX509IdentitySetExtraCertificates(i->ptr(), list({"root"}).get()); }},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.what);
        // Three handles: original and shared are two references to one object, while copy is an
        // object of its own with the same members.
        auto original = identity("leaf", "leaf", {"inter"});
        auto shared = pb::retain(original.get());
        auto copy = pb::adopt(cryX509IdentityCreateFrom(original.get()));
        e.edit(&shared);
        // The edit went through shared while original still held the object, so shared must now
        // point elsewhere.
        EXPECT_NE(shared.get(), original.get());
        EXPECT_FALSE(cryX509IdentityEquals(shared.get(), original.get()));
        // Compared with an identity built anew, as a comparison with shared alone would not show
        // which of the two had changed.
        EXPECT_TRUE(cryX509IdentityEquals(original.get(), identity("leaf", "leaf", {"inter"}).get()));
        // A copy shares members and edits alone too.
        EXPECT_TRUE(cryX509IdentityEquals(copy.get(), original.get()));
        // The same edit on the separate object has to lead to the same value as on the shared one.
        e.edit(&copy);
        EXPECT_TRUE(cryX509IdentityEquals(copy.get(), shared.get()));
    }
    // The getters hand out the members, absent ones as null.
    auto ident = identity("leaf", "", {"inter"});
    // The getter returns a reference that the caller has to release, hence the adopt.
    EXPECT_TRUE(cryPkeyPrivateEquals(pb::adopt(cryX509IdentityPrivateKey(ident.get())).get(), key("leaf").get()));
    EXPECT_FALSE(pb::adopt(cryX509IdentityCertificate(ident.get())));
    EXPECT_FALSE(cryX509IdentityHasCertificate(ident.get()));
    EXPECT_TRUE(cryX509IdentityHasPrivateKey(ident.get()));
}

TEST(CryX509IdentityDeathTest, Preconditions)
{
    auto ident = pb::adopt(cryX509IdentityCreate());
    // A null identity behind a valid address: &none passes the check of the argument and fails the
    // one of *ident, while a null argument already fails at "ident".
    cryX509Identity *none = nullptr;
    // Any key, made here rather than in the child: the fixture's would cost seconds of openssl runs.
    auto someKey = crytest::someKeyAndCertificate().key;
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"copy of null", [] { pb::adopt(cryX509IdentityCreateFrom(nullptr)); }, "source"},
        {"key of null", [] { pb::adopt(cryX509IdentityPrivateKey(nullptr)); }, "ident"},
        {"set null key", [&] { cryX509IdentitySetPrivateKey(ident.ptr(), nullptr); }, "key"},
        {"set key on null", [&] { cryX509IdentitySetPrivateKey(&none, someKey.get()); }, "\\*ident"},
        {"set null certificate", [&] { cryX509IdentitySetCertificate(ident.ptr(), nullptr); }, "cert"},
        {"set null extra", [&] { cryX509IdentitySetExtraCertificates(ident.ptr(), nullptr); }, "certs"},
        {"delete from null", [] { cryX509IdentityDelCertificate(nullptr); }, "ident"},
        {"store of null", [] { pb::adopt(cryX509IdentityStore(nullptr, PB_TRUE)); }, "ident"},
        {"restore null", [] { pb::adopt(cryX509IdentityRestore(nullptr)); }, "store"},
    };
    // The expression is used as a regular expression as it stands, which is why the star in the
    // table is escaped by hand.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), c.expression) << c.what;
}

}  // namespace

}  // namespace cry_x509_identity_test
