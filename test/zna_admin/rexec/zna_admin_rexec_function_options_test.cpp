/* The parameters of "packageInstall" and "systemUpdate": their store form and key order, the
   restore rules (order, required keys, empty texts, the size's range up to 4 GiB), copy on write,
   and the misuse that aborts; and 10^4 seeded stores judged by a Python model of the rules. */
#include <unistd.h>

#include <climits>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_store_address.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "support/pb_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_function_package_install_options.h"
#include "zna_admin/rexec/zna_admin_rexec_function_system_update_options.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_rexec_function_options_test {
namespace {

using znatest::str;

using Members = std::vector<std::pair<std::string, std::string>>;

// Builds a store with one text value per pair. The keys are taken as store addresses, and since
// the store sorts its members, the order of the pairs has no effect on what a restore sees. A key
// given twice would leave one member, as the later set replaces the earlier.
pb::Ref<pbStore> storeOf(const Members &members)
{
    auto store = pb::adopt(pbStoreCreate());
    for (const auto &[key, value] : members) pbStoreSetValueCstr(store.ptr(), key.c_str(), -1, str(value).get());
    return store;
}

// Reads a store back as pairs through its legacy text form, one "key=value" line per member, so
// the result shows the store's own key order and can be compared directly. The store is only
// borrowed.
Members membersOf(pbStore *store)
{
    Members members;
    auto lines = pb::adopt(pbStoreLegacyTextEncodeToStringVector(store));
    for (PB_INT i = 0; i < pbVectorLength(lines.get()); i++) {
        const std::string line = pbtest::utf8(pb::adopt(pbStringFrom(pbVectorObjAt(lines.get(), i))).get());
        // The split is at the first "=", so a value may contain more of them: "signature=ab=="
        // gives the key "signature" and the value "ab==".
        const size_t eq = line.find('=');
        members.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return members;
}

// A complete set of valid parameters. The restore cases derive from it by one change, so a refusal
// can be blamed on the key that was dropped or replaced.
const Members kFull = {{"fileName", "/tmp/p.deb"}, {"fileSize", "10"}, {"initiator", "zentrelad"},
                       {"signature", "c2ln"},      {"product", "zentrelmon"}};

// Copies kFull except the named key. A key that kFull does not have leaves the copy complete, so a
// misspelt name in a case would test the full set.
Members without(const std::string &key)
{
    Members members;
    for (const auto &member : kFull)
        if (member.first != key) members.push_back(member);
    return members;
}

// Replaces one value of kFull by removing the pair and adding the new one at the end. The changed
// order is harmless because storeOf hands the pairs to a store that sorts them.
Members with(const std::string &key, const std::string &value)
{
    Members members = without(key);
    members.emplace_back(key, value);
    return members;
}

TEST(ZnaAdminRexecFunctionOptionsTest, PackageInstallRestoreRules)
{
    // One set of members and whether a restore must accept it. A refusal is a null result, not an
    // abort, which is reserved for callers breaking the rules in code.
    struct Case {
        const char *name;
        Members members;
        bool restores;
    };
    // The product is the optional key and may even be empty; the other four are required, and the
    // three texts among them must not be empty. The size must be a whole number from 0 to
    // 4294967296 (4 * 1024^3) inclusive, so 4294967296 restores and 4294967297 does not.
    const Case cases[] = {
        {"full", kFull, true},
        {"no_product", without("product"), true},
        {"empty_product", with("product", ""), true},
        {"no_initiator", without("initiator"), false},
        {"empty_initiator", with("initiator", ""), false},
        {"no_file_name", without("fileName"), false},
        {"empty_file_name", with("fileName", ""), false},
        {"no_signature", without("signature"), false},
        {"empty_signature", with("signature", ""), false},
        {"no_file_size", without("fileSize"), false},
        {"file_size_minus_one", with("fileSize", "-1"), false},
        {"file_size_zero", with("fileSize", "0"), true},
        {"file_size_text", with("fileSize", "ten"), false},
        {"file_size_real", with("fileSize", "1.5"), false},
        {"file_size_4_gib", with("fileSize", "4294967296"), true},
        {"file_size_past_4_gib", with("fileSize", "4294967297"), false},
        {"file_size_largest", with("fileSize", "9223372036854775807"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto options = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsTryRestore(storeOf(c.members).get()));
        EXPECT_EQ(bool(options), c.restores);
        if (!options) continue;
        // What restored is stored, restored again and stored once more. The two stored forms must
        // match, which shows that storing loses nothing a restore needs and that the form is
        // stable after one pass.
        auto stored = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsStore(options.get()));
        auto again = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsTryRestore(stored.get()));
        ASSERT_TRUE(again);
        EXPECT_EQ(membersOf(pb::adopt(znaAdminRexecFunctionPackageInstallOptionsStore(again.get())).get()),
                  membersOf(stored.get()));
    }
    // A nested store under a required key is no text.
    auto nested = storeOf(without("fileName"));
    // The other required keys are kept valid, so the nested store under "fileName" is the sole
    // reason for the refusal.
    pbStoreSetStoreCstr(nested.ptr(), "fileName", -1, storeOf({{"a", "b"}}).get());
    EXPECT_FALSE(pb::adopt(znaAdminRexecFunctionPackageInstallOptionsTryRestore(nested.get())));
}

TEST(ZnaAdminRexecFunctionOptionsTest, PackageInstallStoreAndAccessors)
{
    // The signature comes third and the initiator fourth. Both are strings, so the compiler would
    // not notice a swap; the stored members compared below would. The last argument is the
    // product, where null means that there is none.
    auto options = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsCreate(
        str("/tmp/p.deb").get(), 10, str("c2ln").get(), str("zentrelad").get(), nullptr));
    EXPECT_FALSE(znaAdminRexecFunctionPackageInstallOptionsHasProduct(options.get()));
    // Without a product the getter returns null, which pb::adopt turns into an empty reference,
    // and the stored form leaves the key out instead of writing an empty text.
    EXPECT_FALSE(pb::adopt(znaAdminRexecFunctionPackageInstallOptionsProduct(options.get())));
    auto stored = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsStore(options.get()));
    EXPECT_EQ(membersOf(stored.get()), (Members{{"fileName", "/tmp/p.deb"},
                                                {"fileSize", "10"},
                                                {"initiator", "zentrelad"},
                                                {"signature", "c2ln"}}));
    // The store keeps its members in address order, whatever order they were written in.
    // Setters copy a shared value first.
    auto shared = options;
    // The setters take the address of the reference, because they may have to put a copy in its
    // place. This first call separates "shared" from "options"; the following ones work on the
    // copy.
    znaAdminRexecFunctionPackageInstallOptionsSetProduct(shared.ptr(), str("zentrelmon").get());
    znaAdminRexecFunctionPackageInstallOptionsSetFileSize(shared.ptr(), ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX);
    znaAdminRexecFunctionPackageInstallOptionsSetFileName(shared.ptr(), str("/tmp/q.deb").get());
    znaAdminRexecFunctionPackageInstallOptionsSetSignature(shared.ptr(), str("c2ln2").get());
    znaAdminRexecFunctionPackageInstallOptionsSetInitiator(shared.ptr(), str("zentrelfe").get());
    // The copy has a new address, and the original still has no product, so a change through one
    // reference does not show through the other.
    EXPECT_NE(shared.get(), options.get());
    EXPECT_FALSE(znaAdminRexecFunctionPackageInstallOptionsHasProduct(options.get()));
    EXPECT_EQ(membersOf(pb::adopt(znaAdminRexecFunctionPackageInstallOptionsStore(shared.get())).get()),
              (Members{{"fileName", "/tmp/q.deb"},
                       {"fileSize", "4294967296"},
                       {"initiator", "zentrelfe"},
                       {"product", "zentrelmon"},
                       {"signature", "c2ln2"}}));
    EXPECT_EQ(pbtest::utf8(pb::adopt(znaAdminRexecFunctionPackageInstallOptionsSignature(shared.get())).get()), "c2ln2");
    // Removing the product brings back the state of a value created without one.
    znaAdminRexecFunctionPackageInstallOptionsDelProduct(shared.ptr());
    EXPECT_FALSE(znaAdminRexecFunctionPackageInstallOptionsHasProduct(shared.get()));
    // An unshared value is edited in place.
    znaAdminRexecFunctionPackageInstallOptions *before = shared.get();
    znaAdminRexecFunctionPackageInstallOptionsSetFileSize(shared.ptr(), 5);
    // After the split "shared" holds the sole reference to its value, so the setter has no need to
    // copy and the address stays the same.
    EXPECT_EQ(shared.get(), before);
    EXPECT_EQ(znaAdminRexecFunctionPackageInstallOptionsFileSize(shared.get()), 5);
}

TEST(ZnaAdminRexecFunctionOptionsTest, SystemUpdateOptions)
{
    // The initiator is the one required key of this type: a store without it and a store with an
    // empty text are both refused.
    EXPECT_FALSE(pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsTryRestore(storeOf({}).get())));
    EXPECT_FALSE(pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsTryRestore(storeOf({{"initiator", ""}}).get())));
    // An unknown key such as "x" does not prevent a restore, but it is not carried along: the
    // stored form below has the initiator alone.
    auto options =
        pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsTryRestore(storeOf({{"initiator", "zentrelad"}, {"x", "y"}}).get()));
    ASSERT_TRUE(options);
    EXPECT_EQ(membersOf(pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsStore(options.get())).get()),
              (Members{{"initiator", "zentrelad"}}));
    auto shared = options;
    znaAdminRexecFunctionSystemUpdateOptionsSetInitiator(shared.ptr(), str("zentrelfe").get());
    // The same copy on write as for the package options: the setter on "shared" leaves the
    // initiator that "options" sees unchanged.
    EXPECT_EQ(pbtest::utf8(pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsInitiator(options.get())).get()), "zentrelad");
    EXPECT_EQ(pbtest::utf8(pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsInitiator(shared.get())).get()), "zentrelfe");
}

/* Seeded stores: each key absent, a nested store or a text from a pool of the texts the rules
   tell apart. Each line: the store's members, then what both types restored and stored. */
std::string json(const std::string &text)
{
    // Escapes quotes and backslashes, which is enough for the printable texts of the pools below.
    // A control character added to a pool would need its own escape, or the line would no longer
    // be valid JSON.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string jsonOf(const Members &members)
{
    // The length test puts a comma before each pair but the first, as "out" holds just the brace
    // until then: the pairs a, b and c, d give {"a":"b","c":"d"}. Values are written as JSON
    // strings, sizes included, so that "007" or "1.5" reaches the model exactly as the store had
    // it.
    std::string out = "{";
    for (const auto &[key, value] : members) out += (out.size() > 1 ? "," : "") + json(key) + ":" + json(value);
    return out + "}";
}

TEST(ZnaAdminRexecFunctionOptionsTest, SeededStoresAgreeWithTheModel)
{
    // The keys of both types together, plus "other", which neither type knows. The loop draws in
    // this order, so inserting a key or an extra draw changes the stores that the seeds stand for.
    const std::vector<std::string> keys = {"fileName", "fileSize", "initiator", "signature", "product", "other"};
    const std::vector<std::string> texts = {"", "a", "/tmp/p.deb", "zentrelad", "c2lnbmF0dXJl", " "};
    // Sizes on both sides of the limits 0 and 4294967296, the two ends of the signed 64-bit range,
    // a number beyond it, and texts that are no plain whole number.
    const std::vector<std::string> sizes = {"0",          "1",          "-1",         "10",
                                            "4294967295", "4294967296", "4294967297", "9223372036854775807",
                                            "-9223372036854775808", "99999999999999999999", "ten", "", "1.5", "007"};
    const std::string dir = znatest::tempDirectory("zna_rexec_model");
    std::ofstream out(dir + "/cases.jsonl");
    for (unsigned seed = 0; seed < 10000; seed++) {
        // A fresh generator per seed makes a store depend on its seed alone, so a reported seed
        // can be replayed without the ones before it. The mt19937 sequence is fixed by the C++
        // standard, and the plain remainder keeps the picks the same across standard libraries.
        std::mt19937 random(seed);
        auto store = pb::adopt(pbStoreCreate());
        Members members;
        std::vector<std::string> nestedKeys;
        for (const std::string &key : keys) {
            // Of the 20 picks, 0 to 4 leave the key out, 5 stores a nested store and 6 to 19 store
            // a text, which is 25, 5 and 70 percent.
            const unsigned pick = random() % 20;
            if (pick < 5) continue;
            if (pick == 5) {
                pbStoreSetStoreCstr(store.ptr(), key.c_str(), -1, pb::adopt(pbStoreCreate()).get());
                // Nested keys are listed apart from the members, because "in" holds texts only.
                // Without the list the model could not tell a nested store from an absent key.
                nestedKeys.push_back(key);
                continue;
            }
            // Of the picks 6 to 19 that get here, 8, 12 and 16 are multiples of four and give even
            // "fileSize" a value from the general texts; the other eleven take one from the sizes.
            const std::vector<std::string> &pool = key == "fileSize" && pick % 4 != 0 ? sizes : texts;
            const std::string value = pool[random() % pool.size()];
            pbStoreSetValueCstr(store.ptr(), key.c_str(), -1, str(value).get());
            members.emplace_back(key, value);
        }
        std::string line = "{\"seed\":" + std::to_string(seed) + ",\"in\":" + jsonOf(members) + ",\"nested\":[";
        for (size_t i = 0; i < nestedKeys.size(); i++) line += (i ? "," : "") + json(nestedKeys[i]);
        line += "],\"package\":";
        // Both types restore from the same store, so each also meets the keys of the other and has
        // to pass over them.
        auto package = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsTryRestore(store.get()));
        if (package) {
            auto stored = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsStore(package.get()));
            auto again = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsTryRestore(stored.get()));
            ASSERT_TRUE(again) << seed;
            ASSERT_EQ(membersOf(pb::adopt(znaAdminRexecFunctionPackageInstallOptionsStore(again.get())).get()),
                      membersOf(stored.get()))
                << seed;
            line += jsonOf(membersOf(stored.get()));
        } else {
            // A JSON null records a refusal, which keeps it distinct from a restored value,
            // written as an object.
            line += "null";
        }
        line += ",\"update\":";
        auto update = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsTryRestore(store.get()));
        if (update) {
            auto stored = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsStore(update.get()));
            auto again = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsTryRestore(stored.get()));
            ASSERT_TRUE(again) << seed;
            line += jsonOf(membersOf(stored.get()));
        } else {
            line += "null";
        }
        out << line << "}\n";
    }
    // Closing flushes the stream's buffer. The model runs as a separate process and could
    // otherwise find the last lines missing.
    out.close();
    // Without the variable the script is looked up from the current directory, which then has to
    // be the source root.
    const char *root = getenv("ZN_SOURCE_DIR");
    std::string output;
    const int rc = pbtest::runArgv({"python3", std::string(root ? root : ".") + "/test/zna_admin/rexec/zna_admin_rexec_options_model.py",
                                    dir + "/cases.jsonl"},
                                   &output);
    EXPECT_EQ(rc, 0) << output;
    // The exit value alone would not show that the model saw the whole file. The number in the
    // text has to follow the loop's bound.
    EXPECT_NE(output.find("10000 stores agree"), std::string::npos) << output;
}

// A misuse and the text of the check that must stop it. The calls capture the test's locals by
// reference, so a case must not outlive them.
struct DeathCase {
    const char *expression;
    std::function<void()> call;
};

TEST(ZnaAdminRexecFunctionOptionsDeathTest, RulesOfTheValuesAbort)
{
    auto name = str("/tmp/p.deb");
    auto text = str("x");
    auto empty = str("");
    auto options = pb::adopt(
        znaAdminRexecFunctionPackageInstallOptionsCreate(name.get(), 1, text.get(), text.get(), nullptr));
    auto update = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsCreate(text.get()));
    // Each call breaks one rule and passes valid values otherwise, so the named check is the one
    // that fires. Creation tests null and empty in a single expression, while the setters have
    // separate checks, which is why a null name and an empty name expect different texts there.
    const DeathCase package[] = {
        {"fileName && pbStringLength( fileName ) > 0",
         [&] { znaAdminRexecFunctionPackageInstallOptionsCreate(nullptr, 1, text.get(), text.get(), nullptr); }},
        {"fileName && pbStringLength( fileName ) > 0",
         [&] { znaAdminRexecFunctionPackageInstallOptionsCreate(empty.get(), 1, text.get(), text.get(), nullptr); }},
        {"fileSize >= 0",
         [&] { znaAdminRexecFunctionPackageInstallOptionsCreate(name.get(), -1, text.get(), text.get(), nullptr); }},
        {"fileSize <= ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX",
         [&] {
             znaAdminRexecFunctionPackageInstallOptionsCreate(name.get(), ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX + 1,
                                                              text.get(), text.get(), nullptr);
         }},
        {"initiator && pbStringLength( initiator ) > 0",
         [&] { znaAdminRexecFunctionPackageInstallOptionsCreate(name.get(), 1, text.get(), empty.get(), nullptr); }},
        {"signature && pbStringLength( signature ) > 0",
         [&] { znaAdminRexecFunctionPackageInstallOptionsCreate(name.get(), 1, nullptr, text.get(), nullptr); }},
        {"source", [&] { znaAdminRexecFunctionPackageInstallOptionsCreateFrom(nullptr); }},
        {"store", [&] { znaAdminRexecFunctionPackageInstallOptionsTryRestore(nullptr); }},
        {"name", [&] { znaAdminRexecFunctionPackageInstallOptionsSetFileName(options.ptr(), nullptr); }},
        {"pbStringLength( name ) > 0", [&] { znaAdminRexecFunctionPackageInstallOptionsSetFileName(options.ptr(), empty.get()); }},
        {"size > 0", [&] { znaAdminRexecFunctionPackageInstallOptionsSetFileSize(options.ptr(), 0); }},
        {"size <= ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX",
         [&] {
             // The setter shares the upper limit with creation, but its lower limit is 1: it
             // aborts on the 0 that creation and restore accept.
             znaAdminRexecFunctionPackageInstallOptionsSetFileSize(options.ptr(),
                                                                   ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX + 1);
         }},
        {"signature", [&] { znaAdminRexecFunctionPackageInstallOptionsSetSignature(options.ptr(), nullptr); }},
        {"initiator", [&] { znaAdminRexecFunctionPackageInstallOptionsSetInitiator(options.ptr(), nullptr); }},
        {"product", [&] { znaAdminRexecFunctionPackageInstallOptionsSetProduct(options.ptr(), nullptr); }},
    };
    // EXPECT_DEATH runs the call in a child process, so the abort leaves "options" in this process
    // untouched and the next case can use it again.
    for (const DeathCase &c : package)
        EXPECT_DEATH(c.call(), pbtest::abortReport("source/zna_admin/rexec/zna_admin_rexec_function_package_install_options",
                                                   c.expression))
            << c.expression;
    // The update type has the same pattern with its one text: null and empty share a check at
    // creation, and the setter checks the length by itself.
    const DeathCase systemUpdate[] = {
        {"initiator && pbStringLength( initiator ) > 0", [&] { znaAdminRexecFunctionSystemUpdateOptionsCreate(nullptr); }},
        {"initiator && pbStringLength( initiator ) > 0",
         [&] { znaAdminRexecFunctionSystemUpdateOptionsCreate(empty.get()); }},
        {"store", [&] { znaAdminRexecFunctionSystemUpdateOptionsTryRestore(nullptr); }},
        {"pbStringLength( initiator ) > 0",
         [&] { znaAdminRexecFunctionSystemUpdateOptionsSetInitiator(update.ptr(), empty.get()); }},
    };
    for (const DeathCase &c : systemUpdate)
        EXPECT_DEATH(c.call(), pbtest::abortReport("source/zna_admin/rexec/zna_admin_rexec_function_system_update_options",
                                                   c.expression))
            << c.expression;
}

}  // namespace
}  // namespace zna_admin_rexec_function_options_test
