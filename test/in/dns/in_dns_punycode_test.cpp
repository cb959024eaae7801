/* Punycode: the samples of RFC 3492 section 7.1, the limits and failures, and Python's codec as a
   peer over seeded random strings. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "in/dns/in_dns_punycode.h"
#include "in_dns_test_support.h"
#include "support/pb_test_support.h"

namespace in_dns_punycode_test {

namespace {

using namespace indnstest;

// Widens each char to one code point. This holds for ASCII input only: where char is signed, a
// byte above 0x7F would turn into a huge value.
std::u32string ascii(const std::string &s) { return std::u32string(s.begin(), s.end()); }

// One row serves both directions: the text must encode to the Punycode, and the Punycode must
// decode to the text. The name only labels a failure.
struct Sample {
    const char *name;
    std::u32string text;
    const char *punycode;
};

// RFC 3492 section 7.1. The RFC writes sample I with one digit in upper case (a mixed-case
// annotation); the encoder writes digits in lower case, so the table holds that digit so too.
const Sample samples[] = {
    {"A Arabic", U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
     "egbpdaj6bu4bxfgehfvwxn"},
    {"B Chinese simplified", U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
    {"C Chinese traditional", U"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", "ihqwctvzc91f659drss3x8bo0yb"},
    {"D Czech", U"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "Proprostnemluvesky-uyb24dma41a"},
    {"E Hebrew",
     U"\u05DC\u05DE\u05D4\u05D4\u05DD\u05E4\u05E9\u05D5\u05D8\u05DC\u05D0\u05DE\u05D3\u05D1\u05E8\u05D9\u05DD\u05E2\u05D1"
     U"\u05E8\u05D9\u05EA",
     "4dbcagdahymbxekheh6e0a7fei0b"},
    {"F Hindi",
     U"\u092F\u0939\u0932\u094B\u0917\u0939\u093F\u0928\u094D\u0926\u0940\u0915\u094D\u092F\u094B\u0902\u0928\u0939\u0940"
     U"\u0902\u092C\u094B\u0932\u0938\u0915\u0924\u0947\u0939\u0948\u0902",
     "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
    {"G Japanese", U"\u306A\u305C\u307F\u3093\u306A\u65E5\u672C\u8A9E\u3092\u8A71\u3057\u3066\u304F\u308C\u306A\u3044\u306E\u304B",
     "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
    {"H Korean",
     U"\uC138\uACC4\uC758\uBAA8\uB4E0\uC0AC\uB78C\uB4E4\uC774\uD55C\uAD6D\uC5B4\uB97C\uC774\uD574\uD55C\uB2E4\uBA74\uC5BC"
     U"\uB9C8\uB098\uC88B\uC744\uAE4C",
     "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
    {"I Russian",
     U"\u043F\u043E\u0447\u0435\u043C\u0443\u0436\u0435\u043E\u043D\u0438\u043D\u0435\u0433\u043E\u0432\u043E\u0440\u044F"
     U"\u0442\u043F\u043E\u0440\u0443\u0441\u0441\u043A\u0438",
     "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
    {"J Spanish", U"Porqu\u00E9nopuedensimplementehablarenEspa\u00F1ol", "PorqunopuedensimplementehablarenEspaol-fmd56a"},
    {"K Vietnamese", U"T\u1EA1isaoh\u1ECDkh\u00F4ngth\u1EC3ch\u1EC9n\u00F3iti\u1EBFngVi\u1EC7t",
     "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
    {"L", U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
    {"M", U"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
    {"N", U"Hello-Another-Way-\u305D\u308C\u305E\u308C\u306E\u5834\u6240", "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
    {"O", U"\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B" U"2", "2-u9tlzr9756bt3uc0v"},
    {"P", U"Maji\u3067Koi\u3059\u308B" U"5\u79D2\u524D", "MajiKoi5-783gue6qz075azm5e"},
    {"Q", U"\u30D1\u30D5\u30A3\u30FC" U"de\u30EB\u30F3\u30D0", "de-jg4avhby1noc0d"},
    {"R", U"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
    {"S", U"-> $1.00 <-", "-> $1.00 <--"},
};

TEST(InDnsPunycodeTest, RfcSamplesEncodeAndDecode)
{
    for (const Sample &s : samples) {
        SCOPED_TRACE(s.name);
        // A maximum of -1 sets no limit on the result length.
        EXPECT_EQ(take(inDnsPunycodeTryEncode(u(s.text).get(), -1)), ascii(s.punycode));
        EXPECT_EQ(take(inDnsPunycodeTryDecode(u(ascii(s.punycode)).get(), -1)), s.text);
    }
}

TEST(InDnsPunycodeTest, EdgeCases)
{
    // Stands for a null result, so that failures and texts can share one column of the table.
    const std::u32string failed = U"(null)";
    // Worked example: in "bcher-kva" the digits k, v, a are 10, 21, 0 and give 10 + 21 * 35 = 745.
    // With five basic letters there are six places to insert, and 745 = 124 * 6 + 1, so code point
    // 128 + 124 = U+00FC goes in at index 1. In "BCHER-KVA" the digits mean the same, while the
    // basic letters keep their case.
    struct Case {
        bool encode;
        std::u32string in;
        // Limits the length of the result, not of the input: encoding the six characters of the
        // first row needs 9, decoding them back needs 6. A result that is one too long fails as a
        // whole instead of being cut.
        PB_INT max;
        // The rows around U+10FFFF follow from the digit weights 1, 35, 1225, 12250, 122500.
        // "cn32g" is 2 + 455 + 35525 + 343000 + 735000 = 1113982, and adding 128 gives U+10FFFE.
        // "9999a" sums to 472885 and gives U+737B5; one more 9 adds 4287500 and passes the last
        // code point, so it fails.
        std::u32string out;
    } cases[] = {
        {true, U"b\u00FCcher", 9, U"bcher-kva"},
        {true, U"b\u00FCcher", 8, failed},
        {true, U"b\u00FCcher", -1, U"bcher-kva"},
        {false, U"bcher-kva", -1, U"b\u00FCcher"},
        {false, U"BCHER-KVA", -1, U"B\u00FCCHER"},
        {false, U"bcher-kva", 6, U"b\u00FCcher"},
        {false, U"bcher-kva", 5, failed},
        {true, U"", -1, U""},
        {false, U"", -1, U""},
        {true, U"", 0, U""},
        {true, U"abc", -1, U"abc-"},
        {true, U"abc", 3, failed},
        {false, U"abc-", -1, U"abc"},
        {false, U"-kva", -1, failed},
        {false, U"-", -1, failed},
        {false, U"abc-_", -1, failed},
        {false, U"abc-k_a", -1, failed},
        {false, U"z", -1, failed},
        {false, U"bcher-kv", -1, failed},
        {false, U"\u00FC-kva", -1, failed},
        {true, U"\U0010FFFF", -1, failed},
        {true, U"a\U0010FFFFb", -1, failed},
        {true, U"\U0010FFFE", -1, U"cn32g"},
        {false, U"cn32g", -1, U"\U0010FFFE"},
        {false, U"9999999999", -1, failed},
        {false, U"9999a", -1, U"\U000737B5"},
        {false, U"99999a", -1, failed},
        {false, U"999999999999999999999999999999a", -1, failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.encode ? "encode " : "decode ") + hex(c.in) + " max " + std::to_string(c.max));
        auto in = u(c.in);
        auto out = c.encode ? inDnsPunycodeTryEncode(in.get(), c.max) : inDnsPunycodeTryDecode(in.get(), c.max);
        // Both sides are compared as hex, so a failure shows the code points even where the text
        // itself can't be printed.
        EXPECT_EQ(hex(take(out)), hex(c.out));
    }
}

TEST(InDnsPunycodeDeathTest, Misuse)
{
    // A valid source, so that in the last two checks the limit of -2 is the only thing wrong.
    auto abc = u(U"abc");
    EXPECT_DEATH(inDnsPunycodeTryEncode(nullptr, -1), "Expression: source");
    EXPECT_DEATH(inDnsPunycodeTryDecode(nullptr, -1), "Expression: source");
    EXPECT_DEATH(inDnsPunycodeTryEncode(abc.get(), -2), "Expression: maxResultLength >= -1");
    EXPECT_DEATH(inDnsPunycodeTryDecode(abc.get(), -2), "Expression: maxResultLength >= -1");
}

// Python's codec as a peer. It encodes U+10FFFF and decodes a text that starts with its only
// delimiter; both are refused here by design, so the draws leave the first out and the decoder
// comparison names the second.
const char *peerProgram = R"(
import sys
def code(s):
    return ' '.join('%X' % ord(c) for c in s)
out = []
for line in open(sys.argv[1] if len(sys.argv) > 1 else PATH):
    mode, text = line.rstrip('\n').split(':', 1)
    s = ''.join(chr(int(w, 16)) for w in text.split())
    try:
        r = s.encode('punycode').decode('ascii') if mode == 'e' else s.encode('ascii').decode('punycode')
        out.append('=' + code(r))
    except Exception:
        out.append('!')
print('\n'.join(out))
)";

std::u32string drawText(std::mt19937_64 &rng)
{
    // Of the ten kinds, three give printable ASCII, two the range up to U+07FF, two the rest up to
    // U+FFFF and three the planes above. Short mixed texts make the encoder handle large jumps
    // between code points and repeated changes of its bias.
    std::uniform_int_distribution<int> length(0, 12), kind(0, 9);
    std::u32string s;
    for (int n = length(rng); n > 0; n--) {
        switch (kind(rng)) {
        case 0: case 1: case 2: s += (char32_t)std::uniform_int_distribution<int>(0x20, 0x7E)(rng); break;
        case 3: case 4: s += (char32_t)std::uniform_int_distribution<int>(0x80, 0x7FF)(rng); break;
        case 5: case 6: s += (char32_t)std::uniform_int_distribution<int>(0x800, 0xFFFF)(rng); break;
        default: s += (char32_t)std::uniform_int_distribution<int>(0x10000, 0x10FFFE)(rng); break;
        }
    }
    return s;
}

std::u32string drawAscii(std::mt19937_64 &rng)
{
    // The hyphen stands twice to make delimiters more frequent. Underscore, space and full stop
    // are no Punycode digits, so many draws must fail in both decoders.
    static const char alphabet[] = "abcxyzABCZ0123456789--_ .";
    // The array has 25 characters and a terminating zero, so sizeof is 26 and the last index to
    // pick is 24.
    std::uniform_int_distribution<int> length(0, 10), pick(0, sizeof alphabet - 2);
    std::u32string s;
    for (int n = length(rng); n > 0; n--) s += (char32_t)alphabet[pick(rng)];
    return s;
}

// Sends all cases through one Python process, one line per case in and one out, so that the line
// number pairs an answer with its case. An empty result tells the caller that the peer did not
// run.
std::vector<std::string> runPeer(const std::vector<std::pair<char, std::u32string>> &cases)
{
    std::string path = ::testing::TempDir() + "/in_dns_punycode_peer.txt";
    {
        // The inner scope closes the file, which flushes it before Python opens it.
        std::ofstream f(path);
        for (auto &[mode, text] : cases) f << mode << ':' << hex(text) << '\n';
    }
    std::string program = "PATH = '" + path + "'\n" + peerProgram, out;
    bool ok = false;
    if (!pbtest::runPython(program, &out, &ok) || !ok) return {};
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// 2 * 10^4 strings and a quarter as many ASCII texts to decode (about 2 s under the sanitizers,
// Python's codec being the slower half); ZN_PUNYCODE_PEER_COUNT=100000 runs the full sweep.
TEST(InDnsPunycodeTest, AgreesWithPython)
{
    const char *env = getenv("ZN_PUNYCODE_PEER_COUNT");
    const int count = env ? atoi(env) : 20000;
    // The fixed seed repeats the same draws on each run with the same standard library; the
    // distributions may give other numbers on another one.
    std::mt19937_64 rng(20261213);
    std::vector<std::pair<char, std::u32string>> cases;
    for (int i = 0; i < count; i++) cases.push_back({'e', drawText(rng)});
    for (int i = 0; i < count / 4; i++) cases.push_back({'d', drawAscii(rng)});
    std::vector<std::string> theirs = runPeer(cases);
    if (theirs.empty()) GTEST_SKIP() << pbtest::missingDependency("python3") << "python3 is not available";
    // Answers are matched by index, so a lost or extra line would shift all that follow.
    ASSERT_EQ(theirs.size(), cases.size());
    // The loop stops once ten mismatches are reached. One case can add two, one against Python and
    // one from the round trip.
    int mismatches = 0, leadingDelimiter = 0;
    for (size_t i = 0; i < cases.size() && mismatches < 10; i++) {
        const auto &[mode, text] = cases[i];
        auto in = u(text);
        Str ours = Str::adopt(mode == 'e' ? inDnsPunycodeTryEncode(in.get(), -1) : inDnsPunycodeTryDecode(in.get(), -1));
        // The "=" keeps an empty result apart from a failure, which is "!". The hex form must
        // match what the script prints: upper case, separated by spaces.
        std::string got = ours ? "=" + hex(chars(ours.get())) : "!";
        // Equal first and last positions mean at most one hyphen, as both searches also agree when
        // there is none; the test of the first character then requires it to lead. Any other text
        // that Python alone accepts still counts as a mismatch.
        if (mode == 'd' && !ours && theirs[i] != "!" && !text.empty() && text.find(U'-') == text.rfind(U'-') &&
            text[0] == U'-') {
            leadingDelimiter++;  // a leading delimiter never decodes here
            continue;
        }
        if (got != theirs[i]) {
            ADD_FAILURE() << mode << " " << hex(text) << ": ours " << got << ", Python " << theirs[i];
            mismatches++;
        }
        // The round trip also catches an encoding on which both sides agree but from which our
        // decoder can't get the text back.
        if (mode == 'e' && ours) {
            auto back = Str::adopt(inDnsPunycodeTryDecode(ours.get(), -1));
            if (chars(back.get()) != text) {
                ADD_FAILURE() << "decode(encode(" << hex(text) << ")) = " << hex(chars(back.get()));
                mismatches++;
            }
        }
    }
    // Shows that the exception above was really used. The number of cases must be large enough for
    // such a text to turn up.
    EXPECT_GT(leadingDelimiter, 0) << "the draws should reach the named difference";
}

}  // namespace

}  // namespace in_dns_punycode_test
