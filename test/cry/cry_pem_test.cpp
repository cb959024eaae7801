/* PEM blocks: the exact text the encoder writes, the decoder's edge cases as a table, a Python
   model of the decoder on seeded texts (test/cry/cry_peer.py), the texts the openssl command
   writes and reads, the BIO bridges, the store form and the preconditions. */
#include <gtest/gtest.h>
#include <openssl/bio.h>

#include "cry/base/cry_pem.h"
#include "cry/base/cry_pem_label.h"
#include "cry/base/cry_pem_private.h"
#include "cry/base/cry_pem_vector.h"
#include "cry/support/cry_test_support.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_nlf_line_source.h"
#include "support/pb_test_support.h"

namespace cry_pem_test {

namespace {

using crytest::bytes;
using crytest::raw;
using crytest::str;

// The setters get pem.ptr(), not pem.get(), because a setter may replace the object the Ref holds
// (see CopyOnWriteAndCompare). The label must pass cryPemLabelOk, or cryPemSetLabel aborts. A
// string literal passed as data ends at its first zero byte, so data holding zeros needs a
// std::string built with a length.
pb::Ref<cryPem> makePem(const char *label, const std::string &data)
{
    auto pem = pb::adopt(cryPemCreate());
    cryPemSetLabel(pem.ptr(), str(label).get());
    cryPemSetData(pem.ptr(), bytes(data).get());
    return pem;
}

// The adopted buffer lives until the end of the full expression, long enough for raw to read it.
std::string encoded(cryPem *pem) { return raw(pb::adopt(cryPemEncode(pem)).get()); }

TEST(CryPemTest, EncodesExactLines)
{
    // The bits of 01 02 03 regroup into the sextets 0, 16, 8 and 3, which Base64 writes as A, Q,
    // I, D.
    EXPECT_EQ(encoded(makePem("CERTIFICATE", "\x01\x02\x03").get()),
              "-----BEGIN CERTIFICATE-----\r\nAQID\r\n-----END CERTIFICATE-----\r\n");
    // The line end of the Base64 part is written for empty data too.
    EXPECT_EQ(encoded(makePem("X", "").get()), "-----BEGIN X-----\r\n\r\n-----END X-----\r\n");
    // 48 bytes are 384 bits, so 64 sextets of value 63, each written '/'. They fill one line
    // exactly, and no blank line may follow it.
    const std::string b48 = encoded(makePem("K", std::string(48, '\xff')).get());
    EXPECT_EQ(b48, "-----BEGIN K-----\r\n" + std::string(64, '/') + "\r\n-----END K-----\r\n");
    // The 49th byte starts a second line: its 8 bits give the sextets 63 and 48, '/' and 'w', and
    // "==" pads the group to four characters.
    const std::string b49 = encoded(makePem("K", std::string(49, '\xff')).get());
    EXPECT_EQ(b49, "-----BEGIN K-----\r\n" + std::string(64, '/') + "\r\n/w==\r\n-----END K-----\r\n");
    // A new object has an empty label and no data and can still be encoded. The space after BEGIN
    // and END is written even when no label follows.
    EXPECT_EQ(encoded(pb::adopt(cryPemCreate()).get()), "-----BEGIN -----\r\n\r\n-----END -----\r\n");
}

// The vector and the store hold the same lines as the encoded text but without line ends, so line
// i of one must equal line i of the other.
TEST(CryPemTest, EncodesToLinesAndStore)
{
    auto pem = makePem("CERTIFICATE", "\x01\x02\x03");
    auto lines = pb::adopt(cryPemEncodeToStringVector(pem.get()));
    // This must be an ASSERT, since the loop below indexes the vector's backing array up to 2
    // without a check of its own.
    ASSERT_EQ(pbVectorLength(lines.get()), 3);
    auto store = pb::adopt(cryPemStore(pem.get()));
    const char *expected[] = {"-----BEGIN CERTIFICATE-----", "AQID", "-----END CERTIFICATE-----"};
    for (PB_INT i = 0; i < 3; i++) {
        EXPECT_EQ(pbtest::utf8(pbStringFrom(pbVectorBacking(lines.get())[i])), expected[i]);
        EXPECT_EQ(pbtest::textOf(pbStoreValueAt(store.get(), i)), expected[i]);
    }
    auto restored = pb::adopt(cryPemTryRestore(store.get()));
    ASSERT_TRUE(restored);
    EXPECT_TRUE(cryPemEquals(restored.get(), pem.get()));
    // Members that are no values are skipped; a broken store gives null.
    auto withStore = pb::adopt(pbStoreCreateArray());
    pbStoreAppendValue(withStore.ptr(), str("-----BEGIN CERTIFICATE-----").get());
    // The nested store sits between the BEGIN line and the body, so restoring has to step over it
    // and still join the lines around it.
    pbStoreAppendStore(withStore.ptr(), pb::adopt(pbStoreCreate()).get());
    pbStoreAppendValue(withStore.ptr(), str("AQID").get());
    pbStoreAppendValue(withStore.ptr(), str("-----END CERTIFICATE-----").get());
    EXPECT_EQ(crytest::blockText(pb::adopt(cryPemTryRestore(withStore.get())).get()),
              crytest::blockText(pem.get()));
    // Index 0 is the BEGIN line. It now says CERT while the END line still says CERTIFICATE, so
    // the labels disagree and nothing is restored.
    pbStoreSetValueAt(withStore.ptr(), 0, str("-----BEGIN CERT-----").get());
    EXPECT_FALSE(pb::adopt(cryPemTryRestore(withStore.get())));
}

// The block ends in a line feed so that cases can append further text or a second block directly.
const char kBlock[] = "-----BEGIN CERTIFICATE-----\nAQID\n-----END CERTIFICATE-----\n";
// The form blockText gives: the label's bytes in hex, a slash, the data's bytes in hex.
const char kCert[] = "434552544946494341544" "5/010203";  // "CERTIFICATE" / 01 02 03

// The single decoder wants exactly one block, so both no block and two blocks give null. The
// vector decoder takes any number, "[]" for none, but one bad block or stray line makes its whole
// result null, even after a good block. In the malformed end line case, "-----END X----" lacks a
// dash and so counts as body, where '-' is no Base64 character.
TEST(CryPemTest, DecodesEdgeCases)
{
    struct Case {
        const char *what;
        std::string text;
        std::string single;  // blockText
        std::string vector;  // vectorText
    } cases[] = {
        {"LF", kBlock, kCert, std::string("[") + kCert + "]"},
        {"CR LF, white space, blank and comment lines, also in the body",
         "# bundle\r\n\r\n  \t-----BEGIN CERTIFICATE-----  \r\n# inside\r\n  AQ  \r\n\r\n\tID\r\n"
         " -----END CERTIFICATE-----\t\r\n# after\r\n",
         kCert, std::string("[") + kCert + "]"},
        {"CR", "-----BEGIN CERTIFICATE-----\rAQID\r-----END CERTIFICATE-----", kCert,
         std::string("[") + kCert + "]"},
        {"two blocks", std::string(kBlock) + "#\n" + kBlock, "null",
         std::string("[") + kCert + "," + kCert + "]"},
        {"other end label", "-----BEGIN X-----\nAQID\n-----END Y-----\n", "null", "null"},
        {"two spaces before the label", "-----BEGIN  CERTIFICATE-----\nAQID\n-----END  CERTIFICATE-----\n", "null",
         "null"},
        {"text after the block", std::string(kBlock) + "trailing\n", "null", "null"},
        {"a second block cut short", std::string(kBlock) + "-----BEGIN CERTIFICATE-----\nAQID\n", "null", "null"},
        {"only comments", "# one\n\n# two\n", "null", "[]"},
        {"empty", "", "null", "[]"},
        {"attribute lines before BEGIN", std::string("subject=CN = x\n") + kBlock, "null", "null"},
        {"no end line", "-----BEGIN CERTIFICATE-----\nAQID\n", "null", "null"},
        {"a single line", "-----BEGIN CERTIFICATE-----\n", "null", "null"},
        {"bad Base64", "-----BEGIN CERTIFICATE-----\nAQI*\n-----END CERTIFICATE-----\n", "null", "null"},
        {"Base64 without padding", "-----BEGIN CERTIFICATE-----\nAQ\n-----END CERTIFICATE-----\n", "null", "null"},
        {"non-ASCII in a comment", std::string("# caf\xc3\xa9\n") + kBlock, "null", "null"},
        {"non-ASCII in the body", "-----BEGIN CERTIFICATE-----\nAQ\xc3\xa9ID\n-----END CERTIFICATE-----\n", "null",
         "null"},
        {"malformed end line is body text", "-----BEGIN X-----\nAQID\n-----END X----\n-----END X-----\n", "null",
         "null"},
        {"empty data", "-----BEGIN X-----\n-----END X-----\n", "58/", "[58/]"},
        {"label of three words", "-----BEGIN A B-C D-----\nAQID\n-----END A B-C D-----\n",
         "4120422d432044/010203", "[4120422d432044/010203]"},
        {"VT and FF line ends", "-----BEGIN CERTIFICATE-----\vAQID\f-----END CERTIFICATE-----", kCert,
         std::string("[") + kCert + "]"},
    };
    for (const Case &c : cases) {
        // Both decoders read the same buffer, so a difference between the two results comes from
        // their rules and not from the input.
        auto buf = bytes(c.text);
        EXPECT_EQ(crytest::blockText(pb::adopt(cryPemTryDecode(buf.get())).get()), c.single) << c.what;
        EXPECT_EQ(crytest::vectorText(cryPemVectorTryDecode(buf.get())), c.vector) << c.what;
    }
}

// Spaces and hyphens may only stand singly between other characters: not first, not last and not
// next to each other, so "A B-C D" would pass and "A -B" does not. Other printable ASCII is
// allowed, while tab, 0x7f and non-ASCII are refused. The empty label is valid.
TEST(CryPemTest, LabelRule)
{
    struct Case {
        const char *label;
        bool ok;
    } cases[] = {
        {"", true},           {"CERTIFICATE", true},  {"A B C", true},     {"X509 CRL", true},    {"a-b", true},
        {"!~,.", true},       {"A--B", false},        {"-A", false},       {"A-", false},         {"A ", false},
        {" A", false},        {"A  B", false},        {"A -B", false},     {"A\tB", false},       {"caf\xc3\xa9", false},
        {"A\x7f", false},     {"-", false},           {" ", false},
    };
    // The quotes in the message make leading and trailing spaces of a failing label visible.
    for (const Case &c : cases) EXPECT_EQ(cryPemLabelOk(str(c.label).get()) != 0, c.ok) << "'" << c.label << "'";
}

/* The lines of a text split at all eight newline forms, as a string decode reads them. */
pb::Ref<pbVector> stringLines(const std::string &utf8)
{
    auto nls = pb::adopt(pbNlfLineSourceCreateFromString(str(utf8).get(), PB_NLF_FLAGS_ALL));
    auto ls = pb::adopt(pbNlfLineSourceLineSource(nls.get()));
    // The limit of -1 reads all lines up to the end of the source.
    return pb::adopt(pbLineSourceReadLines(ls.get(), -1));
}

// Each peer line has five fields: the text in hex, then the model's results for the single and the
// vector decoder on the bytes, then for the same two on the split lines. The last pair is separate
// because splitting a string at all newline forms can give other lines than the buffer decoders
// see.
TEST(CryPemTest, DecoderMatchesPythonModel)
{
    int checked = 0;
    pbtest::forEachPeerLine("test/cry/cry_peer.py", {"pem", "10000", "25"}, 10000, [&](const auto &f) {
        // A failing ASSERT leaves only this lambda, not the test. The line then goes uncounted,
        // and the total checked at the end falls short too.
        ASSERT_EQ(f.size(), 5u);
        const std::string text = raw(crytest::fromHex(f[0]).get());
        auto buf = bytes(text);
        EXPECT_EQ(crytest::blockText(pb::adopt(cryPemTryDecode(buf.get())).get()), f[1]) << f[0];
        EXPECT_EQ(crytest::vectorText(cryPemVectorTryDecode(buf.get())), f[2]) << f[0];
        auto lines = stringLines(text);
        EXPECT_EQ(crytest::blockText(pb::adopt(cryPemTryDecodeFromStringVector(lines.get())).get()), f[3]) << f[0];
        EXPECT_EQ(crytest::vectorText(cryPemVectorTryDecodeFromStringVector(lines.get())), f[4]) << f[0];
        checked++;
    });
    EXPECT_EQ(checked, 10000);
}

// Each call takes one block off the front of the vector, so the caller loops on the same vector.
// The return value and pem together tell three outcomes apart: true with an object is a block,
// true with null is the end of input, false with null is an error.
TEST(CryPemTest, DecodesBlocksOneAtATimeInPlace)
{
    auto lines = stringLines(std::string("# a\n") + kBlock + "\n" + kBlock + "#z\n");
    cryPem *pem = nullptr;
    ASSERT_TRUE(cry___PemTryDecodeFromStringVector(lines.ptr(), &pem));
    EXPECT_EQ(crytest::blockText(pem), kCert);
    EXPECT_EQ(pbVectorLength(lines.get()), 3);  // the second block, cleaned
    ASSERT_TRUE(cry___PemTryDecodeFromStringVector(lines.ptr(), &pem));
    EXPECT_EQ(crytest::blockText(pem), kCert);
    ASSERT_TRUE(cry___PemTryDecodeFromStringVector(lines.ptr(), &pem));
    EXPECT_FALSE(pem);  // end of input
    auto broken = stringLines("-----BEGIN X-----\n");
    // pem starts out non-null here so that the check below shows a failing call clears the
    // variable.
    pem = cryPemCreate();
    EXPECT_FALSE(cry___PemTryDecodeFromStringVector(broken.ptr(), &pem));
    EXPECT_FALSE(pem);
}

TEST(CryPemTest, CopyOnWriteAndCompare)
{
    auto a = makePem("A", "\x01");
    auto b = pb::retain(a.get());
    // a and b share one object at this point. Setting the label through b must give b its own copy
    // and leave a's label as it was.
    cryPemSetLabel(b.ptr(), str("B").get());
    EXPECT_EQ(pbtest::textOf(cryPemLabel(a.get())), "A");
    EXPECT_NE(a.get(), b.get());
    EXPECT_LT(cryPemCompare(a.get(), b.get()), 0);  // label first
    auto c = makePem("A", "\x02");
    EXPECT_LT(cryPemCompare(a.get(), c.get()), 0);  // then data
    // b has the smaller data (01 against 02) but the greater label, so the label alone decides.
    EXPECT_GT(cryPemCompare(b.get(), c.get()), 0);
    auto d = pb::adopt(cryPemCreateFrom(a.get()));
    EXPECT_TRUE(cryPemEquals(a.get(), d.get()));
}

TEST(CryPemTest, BioBridgesRoundTrip)
{
    // 40000 bytes become 53336 Base64 characters on 834 lines, 55060 bytes of text with line ends
    // and the BEGIN and END lines.
    auto pem = makePem("PRIVATE KEY", std::string(40000, '\x5a'));  // more than two write chunks
    BIO *bio = BIO_new(BIO_s_mem());
    ASSERT_TRUE(bio);
    EXPECT_TRUE(cry___PemEncodeToBio(pem.get(), bio));
    // Decoding reads the memory BIO to its end, which is why the second decode below finds it
    // empty and gives null.
    auto back = pb::adopt(cry___PemTryDecodeFromBio(bio));
    ASSERT_TRUE(back);
    EXPECT_TRUE(cryPemEquals(back.get(), pem.get()));
    // Empty and not a block.
    EXPECT_FALSE(pb::adopt(cry___PemTryDecodeFromBio(bio)));
    BIO_free(bio);
    // A BIO that takes nothing and does not ask to retry fails the write.
    BIO *full = BIO_new_mem_buf("x", 1);  // read-only
    EXPECT_FALSE(cry___PemEncodeToBio(pem.get(), full));
    BIO_free(full);
}

/* Files written by the openssl command decode to its DER output; ours read back in it. */
TEST(CryPemTest, OpensslTextsBothWays)
{
    const std::string dir = crytest::tempDir("cry-pem");
    std::string out;
    // The commands are joined with && so that the first failure stops the chain, and out then
    // shows what openssl printed. The request is made from key.pem, so that file must be written
    // before it.
    ASSERT_TRUE(crytest::run("cd " + dir +
                                 " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
                                 " -keyout ec.pem -out cert.pem -subj /CN=cry -days 1"
                                 " && openssl pkey -in ec.pem -out key.pem"
                                 " && openssl req -new -key key.pem -out req.pem -subj /CN=cry",
                             &out))
        << out;
    // The command that writes a file's DER: the key's as the PKCS#8 its PEM holds.
    struct Case {
        const char *file;
        const char *command;
        const char *label;
    } cases[] = {
        {"cert", "x509", "CERTIFICATE"},
        {"key", "pkcs8 -topk8 -nocrypt", "PRIVATE KEY"},
        {"req", "req", "CERTIFICATE REQUEST"},
    };
    for (const Case &c : cases) {
        const std::string pemFile = dir + "/" + c.file + ".pem", derFile = dir + "/" + c.file + ".der";
        ASSERT_TRUE(crytest::run(std::string("openssl ") + c.command + " -in " + pemFile + " -outform DER -out " +
                                 derFile, &out))
            << out;
        // cryPemTryDecode takes a text with one block and no attribute lines, which is what these
        // openssl commands write.
        auto pem = pb::adopt(cryPemTryDecode(bytes(crytest::readFile(pemFile)).get()));
        ASSERT_TRUE(pem) << c.file;
        EXPECT_EQ(pbtest::textOf(cryPemLabel(pem.get())), c.label);
        const std::string der = crytest::readFile(derFile);
        EXPECT_EQ(raw(pb::adopt(cryPemData(pem.get())).get()), der) << c.file;

        const std::string ours = dir + "/" + c.file + ".ours.pem", again = dir + "/" + c.file + ".again.der";
        crytest::writeFile(ours, raw(pb::adopt(cryPemEncode(pem.get())).get()));
        // asn1parse only shows that openssl accepts our PEM text and finds ASN.1 in it. The
        // command after it reads the file as its real type, and the byte comparison shows that
        // nothing changed on the way.
        EXPECT_TRUE(crytest::run("openssl asn1parse -in " + ours, &out)) << out;
        EXPECT_TRUE(crytest::run(std::string("openssl ") + c.command + " -in " + ours + " -outform DER -out " + again,
                                 &out))
            << out;
        EXPECT_EQ(crytest::readFile(again), der) << c.file;
    }
}

// EXPECT_DEATH runs its statement in a child process, so pem and mixed stay usable for the next
// check. The second argument is a regular expression matched against the child's error output,
// hence the escaped parentheses.
TEST(CryPemDeathTest, Preconditions)
{
    auto pem = pb::adopt(cryPemCreate());
    auto mixed = pb::adopt(pbVectorCreate());
    // A buffer is neither a string nor a PEM block, so this one vector breaks the element check of
    // both decoders and of the encoder.
    pbVectorAppendObj(mixed.ptr(), pbBufferObj(bytes("x").get()));
    EXPECT_DEATH(cryPemSetLabel(pem.ptr(), str("A--B").get()), "cryPemLabelOk\\( label \\)");
    EXPECT_DEATH(cryPemSetData(pem.ptr(), nullptr), "data");
    EXPECT_DEATH((void)cryPemTryDecodeFromStringVector(mixed.get()), "pbVectorContainsOnly");
    EXPECT_DEATH((void)cryPemVectorTryDecodeFromStringVector(mixed.get()), "pbVectorContainsOnly");
    EXPECT_DEATH((void)cryPemVectorEncode(mixed.get()), "pbVectorContainsOnly");
    EXPECT_DEATH((void)cryPemTryDecode(nullptr), "buffer");
    EXPECT_DEATH((void)cryPemEncode(nullptr), "pem");
}

}  // namespace

}  // namespace cry_pem_test
