/* Key vocabularies: the curve table against `openssl ecparam -list_curves` and libcrypto's object
   table, keys of every curve and of other kinds made by `openssl genpkey` and what their
   information says, the key type enum, and the key information value. */
#include <openssl/objects.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_ec_named_curve.h"
#include "cry/pkey/cry_pkey_ec_named_curve_private.h"
#include "cry/pkey/cry_pkey_info.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_type.h"
#include "cry/pkey/cry_pkey_type_private.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_pkey_test {

namespace {

using crytest::str;

// One row of the command's output. An empty description marks a row whose text is still expected
// on the following tab-indented line.
struct ListedCurve {
    std::string shortName;
    std::string description;
};

/* `openssl ecparam -list_curves`: a name, a colon and the description, which starts on the next
   line, indented by a tab, when the name line has none. */
std::vector<ListedCurve> listedCurves()
{
    std::string out;
    // A failure here does not stop the function, since gtest's ASSERT macros need a void return.
    // The caller's check on the number of rows catches a list that came out short.
    EXPECT_TRUE(crytest::run("openssl ecparam -list_curves", &out));
    std::vector<ListedCurve> curves;
    std::istringstream lines(out);
    std::string line;
    // Blank text becomes empty: the first erase removes all of it, then find_last_not_of returns
    // npos, and npos + 1 wraps to 0, which is a valid position in an empty string.
    const auto trim = [](std::string text) {
        text.erase(0, text.find_first_not_of(" \t"));
        text.erase(text.find_last_not_of(" \t") + 1);
        return text;
    };
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // Tested before the search for a colon, so that a colon inside a continued description
        // cannot start a new row. Only the latest row can be filled, and only while its
        // description is empty; other indented lines are dropped.
        if (line[0] == '\t') {
            if (!curves.empty() && curves.back().description.empty()) curves.back().description = trim(line);
            continue;
        }
        // The first colon ends the name, so later ones stay in the description. Lines without a
        // colon hold no row and are skipped.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        curves.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return curves;
}

/* The enumerant a short name has: upper case, hyphens as underscores, "BRAINPOOL_" apart. */
std::string enumerantOf(const std::string &shortName)
{
    // "brainpoolP512t1" loses its first nine characters and gives
    // CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P512T1, while "Oakley-EC2N-4" gives
    // CRY_PKEY_EC_NAMED_CURVE_OAKLEY_EC2N_4.
    std::string name = "CRY_PKEY_EC_NAMED_CURVE_";
    if (shortName.rfind("brainpool", 0) == 0) name += "BRAINPOOL_";
    for (char ch : shortName.rfind("brainpool", 0) == 0 ? shortName.substr(9) : shortName)
        name += ch == '-' ? '_' : (char)toupper((unsigned char)ch);
    return name;
}

TEST(CryPkeyEcNamedCurveTest, RowsMatchOpensslInItsOrder)
{
    const auto listed = listedCurves();
    // Must be fatal: the loop indexes the list up to 81 and would read past the end of a shorter
    // one.
    ASSERT_EQ(listed.size(), 82u);
    // A curve's value is its position in openssl's list, so an inserted or reordered row there
    // shifts every value after it and fails here.
    for (cryPkeyEcNamedCurve curve = 0; curve < 82; curve++) {
        const ListedCurve &row = listed[(size_t)curve];
        const std::string sn = pbtest::textOf(cry___PkeyEcNamedCurveToOpensslSn(curve));
        const PB_INT nid = cry___PkeyEcNamedCurveToOpensslNid(curve);
        EXPECT_EQ(sn, row.shortName) << curve;
        EXPECT_EQ(pbtest::textOf(cryPkeyEcNamedCurveDisplayName(curve)), row.description) << curve;
        // Both directions are checked against libcrypto, so the name and the NID of a row must
        // belong to the same object.
        EXPECT_EQ(OBJ_sn2nid(sn.c_str()), nid) << sn;
        EXPECT_STREQ(OBJ_nid2sn((int)nid), sn.c_str()) << nid;
        // From here each conversion is paired with its inverse: enumerant name, NID and short name
        // must all lead back to the same row.
        EXPECT_EQ(pbtest::textOf(cryPkeyEcNamedCurveToString(curve)), enumerantOf(sn));
        EXPECT_EQ(cryPkeyEcNamedCurveFromString(str(enumerantOf(sn)).get()), curve);
        EXPECT_EQ(cry___PkeyEcNamedCurveFromOpensslNid(nid), curve);
        EXPECT_EQ(cry___PkeyEcNamedCurveFromOpensslSn(str(sn).get()), curve);
    }
}

TEST(CryPkeyEcNamedCurveTest, LookUps)
{
    // Each text goes through both look-ups, and -1 means no match. A short name is not accepted as
    // an enumerant name or the other way round, and case counts. The enumerant look-up also takes
    // a decimal value, but only in range: "81" gives the last row, "82" gives -1.
    struct Case {
        const char *text;
        PB_INT bySn;
        PB_INT byName;
    } cases[] = {
        {"prime256v1", CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, -1},
        {"P-256", -1, -1},
        {"PRIME256V1", -1, -1},
        {"CRY_PKEY_EC_NAMED_CURVE_PRIME256V1", -1, 19},
        {"CRY_PKEY_EC_NAMED_CURVE_SECP384R1", -1, 11},
        {"CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS2", -1, -1},
        {"81", -1, 81},
        {"82", -1, -1},
        {"brainpoolP512t1", CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P512T1, -1},
        {"brainpoolp512t1", -1, -1},
        {"Oakley-EC2N-4", CRY_PKEY_EC_NAMED_CURVE_OAKLEY_EC2N_4, -1},
        {"SM2", CRY_PKEY_EC_NAMED_CURVE_SM2, -1},
        {"secp112r1", 0, -1},
        {"", -1, -1},
        {"prime256v1\xc3\xa9", -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cry___PkeyEcNamedCurveFromOpensslSn(str(c.text).get()), c.bySn) << c.text;
        EXPECT_EQ(cryPkeyEcNamedCurveFromString(str(c.text).get()), c.byName) << c.text;
    }
    // Pairs of NID and expected row. 408 and 6 are NIDs of key types, as the type test below
    // shows, and must not pass for curves; 1171 and 1173 lie on either side of the last row's
    // 1172.
    const PB_INT byNid[][2] = {{704, 0},  {415, 19}, {1172, 81}, {0, -1},    {-1, -1},
                               {408, -1}, {6, -1},   {1171, -1}, {1173, -1}, {100000, -1}};
    for (const auto &c : byNid) EXPECT_EQ(cry___PkeyEcNamedCurveFromOpensslNid(c[0]), c[1]) << c[0];
}

TEST(CryPkeyTypeTest, NamesAndIdentifiers)
{
    EXPECT_EQ(pbtest::textOf(cryPkeyTypeToString(CRY_PKEY_TYPE_RSA)), "CRY_PKEY_TYPE_RSA");
    EXPECT_EQ(pbtest::textOf(cryPkeyTypeToString(CRY_PKEY_TYPE_EC)), "CRY_PKEY_TYPE_EC");
    EXPECT_EQ(cryPkeyTypeFromString(str("CRY_PKEY_TYPE_EC").get()), CRY_PKEY_TYPE_EC);
    EXPECT_EQ(cryPkeyTypeFromString(str("CRY_PKEY_TYPE_DSA").get()), -1);
    EXPECT_EQ(cry___PkeyTypeToOpensslNid(CRY_PKEY_TYPE_RSA), NID_rsaEncryption);
    EXPECT_EQ(cry___PkeyTypeToOpensslNid(CRY_PKEY_TYPE_EC), NID_X9_62_id_ecPublicKey);
    struct Case {
        int nid;
        PB_INT type;
    } cases[] = {{6, 0}, {408, 1}, {NID_dsa, -1}, {NID_ED25519, -1}, {NID_rsassaPss, -1}, {NID_sm2, -1}, {0, -1}};
    // RSA-PSS does not count as RSA, nor SM2 as an EC key type, although SM2 is a named curve.
    // Callers must expect -1 for a key kind outside the enum.
    for (const Case &c : cases) EXPECT_EQ(cry___PkeyTypeFromOpensslNid(c.nid), c.type) << c.nid;
}

// What the getters should return; -1 stands for a member that is not set.
struct Expected {
    PB_INT type;
    PB_INT bits;
    PB_INT curve;
};

// Takes over the caller's reference and drops it on return. A caller that wants to keep its value
// passes an extra one, as in pb::retain(x).release(). The ASSERT leaves only this helper, so the
// test itself runs on.
void expectInfo(cryPkeyInfo *adopted, const Expected &expected, const std::string &what)
{
    auto info = pb::adopt(adopted);
    ASSERT_TRUE(info) << what;
    EXPECT_EQ(cryPkeyInfoType(info.get()), expected.type) << what;
    EXPECT_EQ(cryPkeyInfoBits(info.get()), expected.bits) << what;
    EXPECT_EQ(cryPkeyInfoEcNamedCurve(info.get()), expected.curve) << what;
}

/* The information of a key file, through the private key and its public key. */
void expectKeyInfo(const std::string &path, const Expected &expected)
{
    auto pem = crytest::pemOfFile(path);
    ASSERT_TRUE(pem) << path;
    auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get()));
    ASSERT_TRUE(key) << path;
    expectInfo(cryPkeyPrivateInfo(key.get()), expected, path);
    // The public key is derived from the private one, and both must report the same type, size and
    // curve.
    auto pub = pb::adopt(cryPkeyPrivatePublicKey(key.get()));
    ASSERT_TRUE(pub) << path;
    expectInfo(cryPkeyPublicInfo(pub.get()), expected, path + " (public)");
}

TEST(CryPkeyInfoTest, KeyOfEveryCurve)
{
    // One script for all 82 keys, one openssl run each: the key's PEM block and then its text,
    // whose first line gives the size ("Private-Key: (256 bit)").
    const std::string dir = crytest::tempDir("curves");
    // The script is later put between single quotes, so neither the directory nor a curve name may
    // contain one. With set -e the first key that cannot be made fails the whole run.
    std::string script = "set -e; cd " + dir + "; for c in";
    for (cryPkeyEcNamedCurve curve = 0; curve < 82; curve++)
        script += " " + pbtest::textOf(cry___PkeyEcNamedCurveToOpensslSn(curve));
    script += "; do openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:$c -text -out $c.txt; done";
    std::string out;
    ASSERT_TRUE(crytest::run("sh -c '" + script + "'", &out)) << out;
    // The size marker starts with the newline that ends the END line, so the two markers overlap
    // by one character.
    static const std::string end = "-----END PRIVATE KEY-----\n", size = "\nPrivate-Key: (";
    for (cryPkeyEcNamedCurve curve = 0; curve < 82; curve++) {
        const std::string name = pbtest::textOf(cry___PkeyEcNamedCurveToOpensslSn(curve));
        const std::string text = crytest::readFile(dir + "/" + name + ".txt");
        const size_t pemEnd = text.find(end), bits = text.find(size);
        // Because of that overlap, the size must begin at the last character of the end marker,
        // which proves that the text follows the block directly. A marker that was not found gives
        // npos and fails too.
        ASSERT_TRUE(pemEnd != std::string::npos && bits == pemEnd + end.size() - 1) << name << ": " << text;
        crytest::writeFile(dir + "/" + name + ".pem", text.substr(0, pemEnd + end.size()));
        // std::stoll stops at the first non-digit, so "256 bit)" gives 256. The expected size thus
        // comes from openssl and not from a table kept here.
        expectKeyInfo(dir + "/" + name + ".pem", {CRY_PKEY_TYPE_EC, std::stoll(text.substr(bits + size.size())), curve});
    }
}

TEST(CryPkeyInfoTest, KeysOfOtherKinds)
{
    const std::string dir = crytest::tempDir("kinds");
    // A kind outside the type enum still reads as a key and reports its size; only type and curve
    // are -1. The size is the one libcrypto gives, hence 253 for X25519 but 256 for ED25519.
    struct Case {
        const char *name;
        const char *args;
        Expected expected;
    } cases[] = {
        {"rsa1024", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024", {CRY_PKEY_TYPE_RSA, 1024, -1}},
        {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", {CRY_PKEY_TYPE_RSA, 2048, -1}},
        {"rsa3072", "-algorithm RSA -pkeyopt rsa_keygen_bits:3072", {CRY_PKEY_TYPE_RSA, 3072, -1}},
        {"rsapss", "-algorithm RSA-PSS", {-1, 2048, -1}},
        {"ed25519", "-algorithm ED25519", {-1, 256, -1}},
        {"x25519", "-algorithm X25519", {-1, 253, -1}},
    };
    for (const Case &c : cases) expectKeyInfo(crytest::genpkey(dir, c.name, c.args), c.expected);
}

TEST(CryPkeyInfoTest, MembersCopyOnWriteAndIdentity)
{
    auto info = pb::adopt(cryPkeyInfoCreate());
    EXPECT_FALSE(cryPkeyInfoHasType(info.get()));
    EXPECT_FALSE(cryPkeyInfoHasBits(info.get()));
    EXPECT_FALSE(cryPkeyInfoHasEcNamedCurve(info.get()));
    cryPkeyInfoSetType(info.ptr(), CRY_PKEY_TYPE_EC);
    // Zero is a legal size and differs from an unset one: the getter returns 0 and the Has call
    // below is true.
    cryPkeyInfoSetBits(info.ptr(), 0);
    cryPkeyInfoSetEcNamedCurve(info.ptr(), CRY_PKEY_EC_NAMED_CURVE_SM2);
    expectInfo(pb::retain(info.get()).release(), {1, 0, 81}, "set");
    EXPECT_TRUE(cryPkeyInfoHasBits(info.get()));

    // A shared value is copied before it changes.
    auto shared = pb::retain(info.get());
    // The setters and deleters take the address of the reference because they may replace the
    // object. With a second holder, this first deletion moves info to a copy of its own, and
    // shared keeps {1, 0, 81}.
    cryPkeyInfoDelType(info.ptr());
    cryPkeyInfoDelBits(info.ptr());
    EXPECT_NE(info.get(), shared.get());
    expectInfo(pb::retain(info.get()).release(), {-1, -1, 81}, "deleted");
    expectInfo(pb::retain(shared.get()).release(), {1, 0, 81}, "shared");
    cryPkeyInfoDelEcNamedCurve(info.ptr());
    EXPECT_FALSE(cryPkeyInfoHasEcNamedCurve(info.get()));

    // Equal members are not equal values.
    auto copy = pb::adopt(cryPkeyInfoCreateFrom(shared.get()));
    expectInfo(pb::retain(copy.get()).release(), {1, 0, 81}, "copy");
    // Equality goes by identity here: a copy with the same three members is still unequal to its
    // source.
    EXPECT_FALSE(cryPkeyInfoEquals(copy.get(), shared.get()));
    EXPECT_TRUE(cryPkeyInfoEquals(shared.get(), shared.get()));
}

TEST(CryPkeyInfoDeathTest, Preconditions)
{
    auto info = pb::adopt(cryPkeyInfoCreate());
    // The expression is the text of the failed condition, which the dying process must print. The
    // values sit just outside the valid ranges. -1, which getters return for an unset member, is
    // refused by the type and size setters, so clearing one takes the Del call.
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"type 2", [&] { cryPkeyInfoSetType(info.ptr(), 2); }, "CRY_PKEY_TYPE_OK( type )"},
        {"type -1", [&] { cryPkeyInfoSetType(info.ptr(), -1); }, "CRY_PKEY_TYPE_OK( type )"},
        {"bits -1", [&] { cryPkeyInfoSetBits(info.ptr(), -1); }, "bits >= 0"},
        {"curve 82", [&] { cryPkeyInfoSetEcNamedCurve(info.ptr(), 82); }, "CRY_PKEY_EC_NAMED_CURVE_OK( curve )"},
        {"curve name 82", [&] { pb::adopt(cryPkeyEcNamedCurveToString(82)); }, "CRY_PKEY_EC_NAMED_CURVE_OK( curve )"},
        {"display name -1", [&] { pb::adopt(cryPkeyEcNamedCurveDisplayName(-1)); },
         "CRY_PKEY_EC_NAMED_CURVE_OK( curve )"},
        {"curve NID 82", [&] { (void)cry___PkeyEcNamedCurveToOpensslNid(82); }, "CRY_PKEY_EC_NAMED_CURVE_OK( curve )"},
        {"type NID 2", [&] { (void)cry___PkeyTypeToOpensslNid(2); }, "CRY_PKEY_TYPE_OK( type )"},
        {"type name 2", [&] { pb::adopt(cryPkeyTypeToString(2)); }, "CRY_PKEY_TYPE_OK( type )"},
        {"null info", [&] { (void)cryPkeyInfoType(nullptr); }, "info"},
    };
    // EXPECT_DEATH runs the call in a child process, so the shared info stays unchanged from case
    // to case. The expression is matched as a regular expression, so its parentheses need
    // escaping.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_pkey_test
