/* The password check: the rules one by one in tables, against a model of the check on seeded
   policies and passwords, the flag texts, and shared policies checked from many threads. */
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "misc/password/misc_password_verify.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace misc_password_verify_test {
namespace {

using Policy = pb::Ref<miscPasswordPolicyOptions>;
using Item = pb::Ref<miscPasswordBlacklistItem>;

// The length is passed so that a password with a zero byte arrives whole, which NothingConfigured
// needs for its three-byte text.
pb::Ref<pbString> str(const std::string &utf8)
{
    return pb::adopt(pbStringCreateFromCstr(utf8.data(), (PB_INT)utf8.size()));
}

// Makes a new string for each call and drops it after the check, so no password object is shared
// between calls or threads.
PB_INT verify(miscPasswordPolicyOptions *opt, const std::string &password)
{
    return miscPasswordVerify(opt, str(password).get());
}

// The edit gets the address of the reference because the setters may replace the policy. Without
// an edit the plain default policy is returned.
Policy policy(const std::function<void(miscPasswordPolicyOptions **)> &edit = {})
{
    Policy opt = pb::adopt(miscPasswordPolicyOptionsCreate());
    if (edit) edit(opt.ptr());
    return opt;
}

// Sets both flags even when they equal the defaults, so a table row means the same whatever the
// item defaults are.
Item item(const std::string &match, bool substring, bool ignoreCase)
{
    Item entry = pb::adopt(miscPasswordBlacklistItemCreate(str(match).get()));
    miscPasswordBlacklistItemSetSubstring(entry.ptr(), PB_BOOL_FROM(substring));
    miscPasswordBlacklistItemSetIgnoreCase(entry.ptr(), PB_BOOL_FROM(ignoreCase));
    return entry;
}

constexpr PB_INT SHORT = MISC_PASSWORD_VERIFICATION_FLAG_TOO_SHORT;
constexpr PB_INT LONG = MISC_PASSWORD_VERIFICATION_FLAG_TOO_LONG;
constexpr PB_INT DIGITS = MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_DIGITS;
// The characters in this flag are letters only: under a minimum of 2, "a1" is one short. The short
// name says so.
constexpr PB_INT LETTERS = MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_CHARACTERS;
constexpr PB_INT LOWER = MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_LOWER_CASE_CHARACTERS;
constexpr PB_INT UPPER = MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_UPPER_CASE_CHARACTERS;
constexpr PB_INT SPECIAL = MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_SPECIAL_CHARACTERS;
// This flag accompanies the flags of the single classes. It appears when fewer areas are met than
// the policy asks for.
constexpr PB_INT AREAS = MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_CONSTRAINT_AREAS;
constexpr PB_INT PATTERNS = MISC_PASSWORD_VERIFICATION_FLAG_PATTERNS;
constexpr PB_INT BLACKLIST = MISC_PASSWORD_VERIFICATION_FLAG_BLACKLIST;
constexpr PB_INT INVALID = MISC_PASSWORD_VERIFICATION_FLAG_INVALID_CHARACTER;

// The flags are the complete expected result, not just bits that must be present.
struct Case {
    const char *password;
    PB_INT flags;
};

// The whole word is compared, so a surplus flag fails as well as a missing one. The passwords are
// C strings here, so a text with a zero byte has to be checked outside the table.
void expectAll(miscPasswordPolicyOptions *opt, std::initializer_list<Case> cases)
{
    for (const Case &c : cases) EXPECT_EQ(verify(opt, c.password), c.flags) << '"' << c.password << '"';
}

TEST(MiscPasswordVerifyTest, NothingConfigured)
{
    Policy opt = policy();
    // The default policy refuses only control characters below 0x20 and 0x7f. The control
    // character U+0080 passes, and so do the empty password, repeated letters and runs, because
    // patterns are off.
    expectAll(opt.get(), {{"", 0},
                          {"a", 0},
                          {"aaaa", 0},
                          {"abc", 0},
                          {"\xc3\xa4 \xe2\x82\xac", 0},
                          {"tab\there", INVALID},
                          {"nul\x01", INVALID},
                          {"del\x7f", INVALID},
                          {"c1\xc2\x80", 0}});
    // An explicit empty list switches the character check off, so the tab and 0x7f refused above
    // now pass.
    Policy none =
        policy([](miscPasswordPolicyOptions **o) { miscPasswordPolicyOptionsSetInvalidCharacters(o, str("").get()); });
    expectAll(none.get(), {{"tab\there", 0}, {"\x7f", 0}});
    // The count of 3 keeps the zero byte and the letter behind it. Without it the text would end
    // after "a" and pass.
    std::string withNul("a\0b", 3);
    EXPECT_EQ(verify(opt.get(), withNul), INVALID);
}

TEST(MiscPasswordVerifyTest, Lengths)
{
    // Both bounds are inclusive: 8 and 10 characters pass, 3 is too short and 11 is too long. The
    // last row has 8 letters in 16 bytes, which would exceed 10 if bytes were counted.
    Policy opt = policy([](miscPasswordPolicyOptions **o) {
        miscPasswordPolicyOptionsSetMinLength(o, 8);
        miscPasswordPolicyOptionsSetMaxLength(o, 10);
    });
    // Code points, not bytes.
    expectAll(opt.get(), {{"abc", SHORT},
                          {"abcdefgh", 0},
                          {"abcdefghij", 0},
                          {"abcdefghijk", LONG},
                          {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 0}});
    // With no minimum set, the upper bound alone does not object to an empty password.
    Policy three = policy([](miscPasswordPolicyOptions **o) { miscPasswordPolicyOptionsSetMaxLength(o, 3); });
    expectAll(three.get(), {{"abcd", LONG}, {"", 0}});
}

TEST(MiscPasswordVerifyTest, ConstraintAreas)
{
    // Three positive minimums make the derived areas 3, so each of them must be met. "Abcdefgh1"
    // meets two, which is reported as the missed class together with the area flag.
    Policy three = policy([](miscPasswordPolicyOptions **o) {
        miscPasswordPolicyOptionsSetMinUpperCase(o, 1);
        miscPasswordPolicyOptionsSetMinDigits(o, 1);
        miscPasswordPolicyOptionsSetMinSpecial(o, 1);
    });
    expectAll(three.get(), {{"Abcdefgh1", SPECIAL | AREAS}, {"Abcdefgh1!", 0}, {"", UPPER | DIGITS | SPECIAL | AREAS}});
    // The new reference shares the policy, and the setter copies it first, so three keeps its
    // derived value of 3.
    Policy two = pb::retain(three.get());
    // Two of three now suffice. "Abcdefgh1" has a capital and a digit, so its missing special
    // character is not reported at all. "abc1" meets only the digits, so the other two classes are
    // reported along with the areas.
    miscPasswordPolicyOptionsSetConstraintAreas(two.ptr(), 2);
    expectAll(
        two.get(),
        {{"Abcdefgh1", 0}, {"abc", UPPER | DIGITS | SPECIAL | AREAS}, {"abc1", UPPER | SPECIAL | AREAS}, {"abc1!", 0}});

    // A digit minimum of 0 cannot be missed, so asking for two areas does not demand a digit:
    // "ABc" passes on its two capitals, and "abc" fails for upper case only.
    Policy zero = policy([](miscPasswordPolicyOptions **o) {
        miscPasswordPolicyOptionsSetMinDigits(o, 0);
        miscPasswordPolicyOptionsSetMinUpperCase(o, 2);
        miscPasswordPolicyOptionsSetConstraintAreas(o, 2);
    });
    expectAll(zero.get(), {{"abc", UPPER | AREAS}, {"ABc", 0}});
    // More areas asked than configured: all configured ones must be met.
    Policy many = policy([](miscPasswordPolicyOptions **o) {
        // Only one area is configured while 5 are asked. "ab" meets that one and passes, and "a1"
        // has one letter where two are needed.
        miscPasswordPolicyOptionsSetMinCharacters(o, 2);
        miscPasswordPolicyOptionsSetConstraintAreas(o, 5);
    });
    expectAll(many.get(), {{"ab", 0}, {"a1", LETTERS | AREAS}});
    // None asked: missed areas are forgiven.
    Policy forgiving = policy([](miscPasswordPolicyOptions **o) {
        // "A" has none of the three lower case letters, yet neither the class flag nor the area
        // flag is raised.
        miscPasswordPolicyOptionsSetMinLowerCase(o, 3);
        miscPasswordPolicyOptionsSetConstraintAreas(o, 0);
    });
    expectAll(forgiving.get(), {{"A", 0}});
}

/* Each class by general category: a title-case letter counts as a letter only, the numbers of
   all three categories as digits, marks and spaces as special characters. */
TEST(MiscPasswordVerifyTest, CharacterClasses)
{
    // The numbers say whether the single character counts in a class. A letter with case counts
    // twice, as a letter and in its case.
    struct ClassCase {
        const char *text;
        int letters, lower, upper, digits, special;
    };
    // The rows cover characters that an ASCII test would misjudge: letters without case, a
    // fraction, a Roman numeral and a non-Latin digit as numbers, and a private-use character that
    // falls to the special ones.
    const ClassCase cases[] = {
        {"\xc3\x9f", 1, 1, 0, 0, 0},      // U+00DF
        {"\xc7\x84", 1, 0, 1, 0, 0},      // U+01C4
        {"\xc7\x85", 1, 0, 0, 0, 0},      // U+01C5
        {"\xca\xb0", 1, 0, 0, 0, 0},      // U+02B0, Lm
        {"\xe4\xb8\xad", 1, 0, 0, 0, 0},  // U+4E2D, Lo
        {"\xc2\xbd", 0, 0, 0, 1, 0},      // U+00BD
        {"\xe2\x85\xab", 0, 0, 0, 1, 0},  // U+216B
        {"\xd9\xa3", 0, 0, 0, 1, 0},      // U+0663
        {" ", 0, 0, 0, 0, 1},
        {"\xcc\x81", 0, 0, 0, 0, 1},          // U+0301
        {"\xe2\x82\xac", 0, 0, 0, 0, 1},      // U+20AC
        {"\xf3\xb0\x80\x80", 0, 0, 0, 0, 1},  // private use
    };
    // The order must be that of the counts array in the loop below, since both are read with the
    // same index.
    const std::pair<void (*)(miscPasswordPolicyOptions **, PB_INT), PB_INT> areas[] = {
        {miscPasswordPolicyOptionsSetMinCharacters, LETTERS}, {miscPasswordPolicyOptionsSetMinLowerCase, LOWER},
        {miscPasswordPolicyOptionsSetMinUpperCase, UPPER},    {miscPasswordPolicyOptionsSetMinDigits, DIGITS},
        {miscPasswordPolicyOptionsSetMinSpecial, SPECIAL},
    };
    for (const ClassCase &c : cases) {
        const int counts[] = {c.letters, c.lower, c.upper, c.digits, c.special};
        for (size_t i = 0; i < std::size(areas); i++) {
            // A single minimum of 1 makes the derived areas 1, so a miss yields exactly two flags,
            // the one of the class and the one for the areas. A policy per class keeps the other
            // minimums out of the result.
            Policy opt = policy([&](miscPasswordPolicyOptions **o) { areas[i].first(o, 1); });
            EXPECT_EQ(verify(opt.get(), c.text), counts[i] ? 0 : areas[i].second | AREAS) << c.text << " area " << i;
        }
    }
}

TEST(MiscPasswordVerifyTest, Patterns)
{
    Policy opt = policy([](miscPasswordPolicyOptions **o) { miscPasswordPolicyOptionsSetPatterns(o, PB_TRUE); });
    // The whole password must be one repeated character or a forward piece of a single row. "90"
    // lies inside the digit row, but "901" would have to wrap around. "xabc" does not start in the
    // run, "cba" runs backwards, and "Qwerty" mixes the two shift states. Empty and one-character
    // passwords count as patterns.
    expectAll(opt.get(), {
                             {"", PATTERNS},
                             {"x", PATTERNS},
                             {"\xc3\xa4", PATTERNS},
                             {"zzzz", PATTERNS},
                             {"abc", PATTERNS},
                             {"789", PATTERNS},
                             {"1234567890", PATTERNS},
                             {"qwertz", PATTERNS},
                             {"QWERTZ", PATTERNS},
                             {"qwerty", PATTERNS},
                             {"0\xc3\x9f\xc2\xb4", PATTERNS},  // the end of the German digit row
                             {"\xc2\xac!@#", PATTERNS},        // the UK shifted digit row
                             {"\\zxcv", PATTERNS},
                             {"|ZXC", PATTERNS},
                             {"yxcvbnm", PATTERNS},
                             {"cba", 0},
                             {"Qwerty", 0},
                             {"qwertyq", 0},
                             {"ytrewq", 0},
                             {"90", PATTERNS},
                             {"901", 0},
                             {"yza", 0},
                             {"xabc", 0},
                         });
    // Patterns are checked only on request, so the same texts pass under a default policy.
    Policy off = policy();
    expectAll(off.get(), {{"", 0}, {"abc", 0}, {"qwertz", 0}});
}

TEST(MiscPasswordVerifyTest, Blacklist)
{
    // Each item carries its own passwords, so hits and near misses of one match stand together.
    struct ItemCase {
        const char *match;
        bool substring, ignoreCase;
        std::initializer_list<Case> cases;
    };
    // The exact form compares the whole password, so "Secret1" passes it and is caught only as a
    // substring. With folding, the sharp s becomes "ss" and equals STRASSE, while "strase" has one
    // s too few. The final sigma folds to the same letter as the capital one.
    const ItemCase cases[] = {
        {"Secret", false, false, {{"Secret", BLACKLIST}, {"secret", 0}, {"Secret1", 0}}},
        {"Secret", false, true, {{"sECRET", BLACKLIST}, {"Secret1", 0}, {"xSecret", 0}}},
        {"Secret", true, false, {{"MySecret1", BLACKLIST}, {"mysecret", 0}}},
        {"Secret", true, true, {{"mySECRET1", BLACKLIST}, {"Secre", 0}}},
        // Full case folding: one letter may fold to two.
        {"STRASSE",
         false,
         true,
         {{"stra\xc3\x9f"
           "e",
           BLACKLIST},
          {"strase", 0}}},
        {"\xce\xa3\xce\x91\xce\xa3", true, true, {{"x\xcf\x83\xce\xb1\xcf\x82y", BLACKLIST}}},
        // The empty text: the exact form refuses the empty password, the substring form every one.
        {"", false, true, {{"", BLACKLIST}, {"a", 0}}},
        {"", true, false, {{"", BLACKLIST}, {"anything", BLACKLIST}}},
        {"", true, true, {{"Anything", BLACKLIST}}},
    };
    for (const ItemCase &c : cases) {
        Item entry = item(c.match, c.substring, c.ignoreCase);
        Policy opt = policy([&](miscPasswordPolicyOptions **o) {
            // The unrelated item comes first, so a hit proves that the check goes on to later
            // items, and a 0 proves that this one does not match by accident.
            miscPasswordVerficationOptionsBlacklistAppend(o, item("unrelated", true, true).get());
            miscPasswordVerficationOptionsBlacklistAppend(o, entry.get());
        });
        for (const Case &p : c.cases) {
            SCOPED_TRACE(std::string(c.match) + " / " + p.password);
            EXPECT_EQ(verify(opt.get(), p.password), p.flags);
            // The item's own check must agree with the policy. The blacklist is the only flag
            // expected in this table, so a nonzero word means a hit.
            EXPECT_EQ(miscPasswordBlacklistItemVerify(entry.get(), str(p.password).get()), p.flags != 0);
        }
    }

    // An empty substring item read from a store refuses every password.
    auto store = pbtest::storeFromText(pbtest::storeText([] {
        // The store is built here, written as text and parsed again, so the restore works on
        // parsed data. The lambda is called at once, and its result lives until the text has been
        // read.
        auto s = pb::adopt(pbStoreCreate());
        auto array = pb::adopt(pbStoreCreateArray());
        auto member = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(member.ptr(), "match", -1, str("").get());
        pbStoreSetValueBoolCstr(member.ptr(), "substring", -1, PB_TRUE);
        pbStoreAppendStore(array.ptr(), member.get());
        pbStoreSetStoreCstr(s.ptr(), "blacklist", -1, array.get());
        return s;
    }()
                                                             .get()));
    Policy restored = pb::adopt(miscPasswordPolicyOptionsRestore(store.get()));
    // The empty text is contained in every password, so a restored empty match must behave as one
    // made with the item functions.
    expectAll(restored.get(), {{"", BLACKLIST}, {"correct horse", BLACKLIST}});
}

TEST(MiscPasswordVerifyTest, FlagTexts)
{
    // All bits are set in -1, and 2047 is the sum of the eleven flags from 1 to 1024. Higher bits
    // are dropped.
    EXPECT_EQ(miscPasswordVerificationFlagsNormalize(-1), 2047);
    // 4097 is 4096 + 1. The unknown bit 4096 vanishes from the text, and only the name for 1 is
    // left.
    EXPECT_EQ(pbtest::textOf(miscPasswordVerificationFlagsToString(4097)), "MISC_PASSWORD_VERIFICATION_FLAG_TOO_SHORT");
    EXPECT_EQ(pbtest::textOf(miscPasswordVerificationFlagsToString(0)), "");
    EXPECT_EQ(pbtest::textOf(miscPasswordVerificationFlagsToString(SPECIAL | AREAS)),
              "MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_SPECIAL_CHARACTERS|MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_"
              "CONSTRAINT_AREAS");
    // Eleven rounds, one per flag. Each name must lead back to the bit it came from.
    for (PB_INT bit = 1; bit <= 1024; bit <<= 1)
        EXPECT_EQ(miscPasswordVerificationFlagsFromString(pb::adopt(miscPasswordVerificationFlagsToString(bit)).get()),
                  bit);
    // Spaces around the parts are ignored and plain numbers are accepted. 6144 is 4096 + 2048,
    // both above the known flags, so only the named flag remains.
    EXPECT_EQ(miscPasswordVerificationFlagsFromString(str(" MISC_PASSWORD_VERIFICATION_FLAG_PATTERNS | 6144 ").get()),
              PATTERNS);
}

// Two digits give one byte, so "c3a4" becomes the two bytes of one letter. An odd digit at the end
// is ignored, and an empty text stays empty.
std::string unhex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) out.push_back(part);
    // std::getline reports no empty part after a final separator, so it is added here: "1:0:"
    // gives "1", "0" and "". An empty text gives no parts.
    if (!text.empty() && text.back() == separator) out.push_back("");
    return out;
}

/* One case of the model: the policy its fields describe, the password and the flags expected. */
struct ModelCase {
    Policy opt;
    std::string password;
    PB_INT flags;
};

// Reads 13 tab-separated fields: seven numbers, the areas, the pattern switch, the invalid
// characters, the blacklist, the password and the expected flags.
ModelCase modelCase(const std::string &line)
{
    const std::vector<std::string> f = split(line, '\t');
    EXPECT_EQ(f.size(), 13u) << line;
    // The failed count does not leave the function, so this return keeps the indexing below within
    // the fields.
    if (f.size() != 13u) return {policy(), "", 0};
    using Setter = void (*)(miscPasswordPolicyOptions **, PB_INT);
    // The order must match the first seven fields of a line, which are used by position.
    const Setter numbers[] = {miscPasswordPolicyOptionsSetMinLength,    miscPasswordPolicyOptionsSetMaxLength,
                              miscPasswordPolicyOptionsSetMinDigits,    miscPasswordPolicyOptionsSetMinCharacters,
                              miscPasswordPolicyOptionsSetMinLowerCase, miscPasswordPolicyOptionsSetMinUpperCase,
                              miscPasswordPolicyOptionsSetMinSpecial};
    Policy opt = policy();
    for (size_t i = 0; i < 7; i++)
        if (PB_INT n = std::stoll(f[i]); n >= 0) numbers[i](opt.ptr(), n);
    // A negative field means not set. It must not reach the setter, which aborts on it, and
    // skipping it leaves the areas derived.
    if (PB_INT areas = std::stoll(f[7]); areas >= 0) miscPasswordPolicyOptionsSetConstraintAreas(opt.ptr(), areas);
    miscPasswordPolicyOptionsSetPatterns(opt.ptr(), PB_BOOL_FROM(f[8] == "1"));
    // A dash keeps the default characters, whereas an empty field sets an empty list, so that no
    // character is refused.
    if (f[9] != "-") miscPasswordPolicyOptionsSetInvalidCharacters(opt.ptr(), str(unhex(f[9])).get());
    if (f[10] != "-")
        for (const std::string &entry : split(f[10], ',')) {
            // An entry holds the substring flag, the ignoreCase flag and the match in hex,
            // separated by colons. The match may be empty.
            const std::vector<std::string> parts = split(entry, ':');
            miscPasswordVerficationOptionsBlacklistAppend(
                opt.ptr(), item(unhex(parts.size() > 2 ? parts[2] : ""), parts[0] == "1", parts[1] == "1").get());
        }
    return {std::move(opt), unhex(f[11]), std::stoll(f[12])};
}

/* The flag words equal a model written from the rules, on 10^5 seeded policies and passwords. */
TEST(MiscPasswordVerifyTest, Model)
{
    // Without the variable the script is looked for below the current directory.
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    const std::string command = "/usr/bin/python3 " + std::string(sourceDir ? sourceDir : ".") +
                                "/test/misc/password/misc_password_model.py 100000 2718";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe) << command;
    // getline allocates this buffer and enlarges it as needed. It is reused for every line and
    // freed once after the loop.
    char *line = nullptr;
    size_t capacity = 0;
    int count = 0, failures = 0;
    for (ssize_t length; (length = getline(&line, &capacity, pipe)) > 0; count++) {
        // The last byte is the line break and is cut off before the fields are split.
        ModelCase c = modelCase(std::string(line, (size_t)length - 1));
        const PB_INT flags = miscPasswordVerify(c.opt.get(), str(c.password).get());
        // The counter rises on a mismatch only, because the right side is not evaluated otherwise.
        // The first ten are printed, and the rest are just counted.
        if (flags != c.flags && failures++ < 10) ADD_FAILURE() << line << "gives " << flags;
    }
    free(line);
    // popen succeeds as soon as the shell starts, so a missing interpreter or a failing script
    // shows up only in this exit status.
    EXPECT_EQ(pclose(pipe), 0) << command;
    // Guards against a script that stops early, since a run with few or no lines would otherwise
    // have no failures.
    EXPECT_EQ(count, 100000);
    EXPECT_EQ(failures, 0);
}

/* Policies shared by 8 threads, each checking its own passwords against all of them. */
TEST(MiscPasswordVerifyConcurrencyTest, SharedPolicies)
{
    std::vector<Policy> policies;
    policies.push_back(policy([](miscPasswordPolicyOptions **o) {
        miscPasswordPolicyOptionsSetMinLength(o, 6);
        miscPasswordPolicyOptionsSetMinDigits(o, 1);
        miscPasswordPolicyOptionsSetMinUpperCase(o, 1);
        miscPasswordPolicyOptionsSetPatterns(o, PB_TRUE);
        miscPasswordVerficationOptionsBlacklistAppend(o, item("secret", true, true).get());
    }));
    policies.push_back(policy([](miscPasswordPolicyOptions **o) {
        miscPasswordVerficationOptionsBlacklistAppend(o, item("Pa\xc3\x9f", false, true).get());
        miscPasswordPolicyOptionsSetPatterns(o, PB_TRUE);
    }));
    // The list mixes hits and passes: "PASS" equals the folded item of the second policy,
    // "MySecret1" contains the item of the first, and the last one holds a control character.
    const std::vector<std::string> passwords = {"qwertz", "MySecret1", "PASS", "Abcdef1", "", "x\x01"};
    // The expected flags are computed on one thread before the others start, and are only read
    // afterwards.
    std::vector<std::vector<PB_INT>> expected;
    for (auto &opt : policies) {
        expected.emplace_back();
        for (const std::string &pw : passwords) expected.back().push_back(verify(opt.get(), pw));
    }
    // Each thread writes only its own element, so the counters need no lock.
    std::vector<int> mismatches(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            // With two policies and six passwords, 200 rounds make 2400 checks per thread. The
            // start is shifted by t, so the threads tend to check different passwords at the same
            // moment.
            for (int round = 0; round < 200; round++)
                for (size_t p = 0; p < policies.size(); p++)
                    for (size_t i = 0; i < passwords.size(); i++)
                        if (verify(policies[p].get(), passwords[(i + t) % passwords.size()]) !=
                            expected[p][(i + t) % passwords.size()])
                            mismatches[t]++;
        });
    // The counters may be read only after all threads have ended.
    for (auto &thread : threads) thread.join();
    for (int t = 0; t < 8; t++) EXPECT_EQ(mismatches[t], 0) << t;
}

TEST(MiscPasswordVerifyDeathTest, Preconditions)
{
    Policy opt = policy();
    Item entry = item("x", false, false);
    const std::string verifyFile = "source/misc/password/misc_password_verify";
    const std::string itemFile = "source/misc/password/misc_password_blacklist_item";
    EXPECT_DEATH(miscPasswordVerify(nullptr, str("x").get()), pbtest::abortReport(verifyFile, "opt"));
    EXPECT_DEATH(miscPasswordVerify(opt.get(), nullptr), pbtest::abortReport(verifyFile, "password"));
    EXPECT_DEATH(miscPasswordBlacklistItemVerify(nullptr, str("x").get()), pbtest::abortReport(itemFile, "item"));
    // The password argument of the item check is called match in the abort report, unlike in the
    // policy check above.
    EXPECT_DEATH(miscPasswordBlacklistItemVerify(entry.get(), nullptr), pbtest::abortReport(itemFile, "match"));
    EXPECT_DEATH(miscPasswordVerificationFlagsFromString(nullptr), "Expression: pbs");
}

}  // namespace
}  // namespace misc_password_verify_test
