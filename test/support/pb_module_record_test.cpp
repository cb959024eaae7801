/* The module record of every library, one row each. Each pbtest::ModuleEnvironment registers the
   check of its module's row as the test <Module>ModuleRecord.MatchesTable of its program; the check
   reads the module object the runtime loaded by name, so a library's record, accessor and version
   marker are seen as a program sees them. */
#include <ctype.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"
#include "zn_product.h"

namespace {

struct ModuleRow {
    const char *name;
    const char *description;
    std::vector<std::string> deps;
    std::vector<std::string> exts;
    bool hooks;  // start-up and shutdown; no library has a personality hook
    const char *version = "0.0";
    bool halt = false;
    bool shutdownWait = false;
};

const ModuleRow kModules[] = {
    {"pb", "Platform Independent System Base", {}, {}, false},
    {"rfc", "Various RFCs", {"pb"}, {}, true},
    {"iri", "Internationalized Resource Identifiers", {"pb"}, {}, false},
    {"tr", "Trace", {"pb"}, {"trio"}, true},
    {"unix", "Unix Platform Functionality", {"pb", "tr"}, {}, true, "0.0", false, true},
    {"in", "Internetworking", {"cs", "iri", "pb", "rfc", "tr", "unix"}, {}, true, "20.0", false, true},
    {"openssl", "OpenSSL Wrapper", {"pb"}, {}, true},
    {"bn", "Big Numbers", {"openssl", "pb"}, {}, false},
    {"cs", "Configuration and Status", {"pb", "rfc", "tr"}, {"zna_admin", "misc"}, true, "6.0", true, true},
};

std::vector<std::string> names(pbVector *adopted)
{
    auto vec = pb::adopt(adopted);
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        out.push_back(pbtest::utf8(pbStringFrom(pbVectorBacking(vec.get())[i])));
    return out;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const auto &item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

/* A symbol of the loaded libraries by its C name. */
template <class T>
T *symbol(const std::string &name)
{
    return reinterpret_cast<T *>(dlsym(RTLD_DEFAULT, name.c_str()));
}

void checkRecord(const ModuleRow &row)
{
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    pb::Ref<pbString> moduleName = pb::adopt(pbStringCreateFromCstr(row.name, -1));
    pb___Module *module = pbRuntimeModule(moduleName.get());
    ASSERT_TRUE(module) << "not loaded";
    auto accessor = symbol<pb___Module *(void)>(name + "Module");
    ASSERT_TRUE(accessor) << name << "Module is not exported";
    EXPECT_EQ(accessor(), module);
    EXPECT_EQ(symbol<pb___Module>(name + "___module"), module);
    EXPECT_TRUE(pb___ModuleCheckCompatibility(module));

    const pb___ModuleRecord *record = module->moduleRecord;
    EXPECT_EQ(pbtest::textOf(pbModuleName(module)), name);
    EXPECT_EQ(pbtest::textOf(pbModuleDescription(module)), row.description);
    EXPECT_STREQ(record->version, row.version);
    EXPECT_EQ(record->deps, joined(row.deps));
    EXPECT_EQ(record->exts, joined(row.exts));
    EXPECT_EQ(names(pbModuleDependenciesModuleNamesVector(module)), row.deps);
    EXPECT_EQ(names(pbModuleExtensionsModuleNamesVector(module)), row.exts);
    EXPECT_STREQ(record->productName, ZN_PRODUCT_NAME);
    EXPECT_EQ(record->productVersionMajor, ZN_PRODUCT_VERSION_MAJOR);
    EXPECT_EQ(record->productVersionMinor, ZN_PRODUCT_VERSION_MINOR);
    EXPECT_EQ(record->productVersionRelease, ZN_PRODUCT_VERSION_RELEASE);

    EXPECT_EQ(module->startupFunc != nullptr, row.hooks);
    EXPECT_EQ(module->shutdownFunc != nullptr, row.hooks);
    EXPECT_EQ(module->haltFunc != nullptr, row.halt);
    EXPECT_EQ(module->shutdownWaitFunc != nullptr, row.shutdownWait);
    EXPECT_FALSE(pbModuleHasPersonality(module));

    // The marker a version search in the binary finds: product, then module and version.
    auto marker = symbol<const char *const>(name + "___module_version_string");
    ASSERT_TRUE(marker);
    const std::string text = *marker;
    EXPECT_EQ(text.rfind("###QJ_VERSION### zentrelad-" ZN_PRODUCT_VERSION_TEXT " (", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.find(')')), "), " + name + " " + row.version) << text;
}

class ModuleRecordTest : public ::testing::Test {
public:
    explicit ModuleRecordTest(std::string module) : module_(std::move(module)) {}

    void TestBody() override
    {
        const ModuleRow *row = nullptr;
        for (const auto &r : kModules)
            if (module_ == r.name) row = &r;
        ASSERT_TRUE(row) << module_ << " has no row in the module table";
        checkRecord(*row);
    }

private:
    std::string module_;
};

}  // namespace

namespace pbtest {

void registerModuleRecordTest(const std::string &module)
{
    std::string suite = module + "ModuleRecord";
    suite[0] = (char)toupper((unsigned char)suite[0]);
    ::testing::RegisterTest(suite.c_str(), "MatchesTable", nullptr, module.c_str(), __FILE__, __LINE__,
                            [module]() -> ModuleRecordTest * { return new ModuleRecordTest(module); });
}

}  // namespace pbtest
