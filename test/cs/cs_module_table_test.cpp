/* Module backends and the module table, with the base library's test modules loaded by name. */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/cs_module.h"
#include "cs/module/cs_module_backend.h"
#include "cs/module/cs_module_backend_private.h"
#include "cs/status/cs_status.h"
#include "cs_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"

namespace cs_module_table_test {
namespace {

using cstest::str;

pb___Module *loaded(const char *name)
{
    EXPECT_TRUE(pbRuntimeTryLoadModule(str(name).get())) << name;
    pb___Module *module = pbRuntimeModule(str(name).get());
    EXPECT_TRUE(module) << name;
    if (module) pbModuleRelease(module);  // the runtime keeps it loaded
    return module;
}

/* The closure is a store whose "seen" member counts the calls; the functions echo the flags. */
pbStore *configFunc(pbObj *closure, PB_BOOL full, PB_BOOL priv)
{
    pbStore *s = pbStoreCreateFrom(pbStoreFrom(closure));
    pbStoreSetValueIntCstr(&s, "flags", -1, full * 2 + priv);
    return s;
}
std::vector<std::string> setCalls;
void setConfigFunc(pbObj *, pbStore *config) { setCalls.push_back(cstest::text(pb::adopt(pbStoreValueCstr(config, "v", -1)).get())); }
pbStore *infoFunc(pbObj *closure) { return pbStoreRetain(pbStoreFrom(closure)); }
csStatus *statusFunc(pbObj *) { return csModuleCsStatus(); }
pbStore *nullConfigFunc(pbObj *, PB_BOOL, PB_BOOL) { return nullptr; }

pb::Ref<pbStore> tagged(const char *v)
{
    auto s = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(s.ptr(), "v", -1, str(v).get());
    return s;
}

std::vector<std::string> names()
{
    auto v = pb::adopt(csModuleTableModuleNamesVector());
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(v.get()); i++)
        out.push_back(cstest::text(pbStringFrom(pb::adopt(pbVectorObjAt(v.get(), i)).obj())));
    return out;
}

TEST(ModuleTableTest, OperationsByNameAndModule)
{
    pb___Module *tma = loaded("tma"), *tmd = loaded("tmd");
    ASSERT_TRUE(tma && tmd);
    auto closure = tagged("c");
    setCalls.clear();
    {
        auto full = pb::adopt(csModuleBackendCreate(tma, configFunc, setConfigFunc, infoFunc, statusFunc,
                                                    pbStoreObj(closure.get())));
        auto infoOnly = pb::adopt(csModuleBackendCreate(tmd, nullConfigFunc, nullptr, infoFunc, nullptr,
                                                        pbStoreObj(closure.get())));
        // In order of name, the module "cs" among them; the modules in the same order.
        EXPECT_EQ(names(), (std::vector<std::string>{"cs", "tma", "tmd"}));
        auto modules = pb::adopt(csModuleTableModulesVector());
        ASSERT_EQ(pbVectorLength(modules.get()), 3);
        EXPECT_EQ(pbModuleFrom(pb::adopt(pbVectorObjAt(modules.get(), 1)).obj()), tma);
        EXPECT_EQ(pbModuleFrom(pb::adopt(pbVectorObjAt(modules.get(), 2)).obj()), tmd);
        EXPECT_TRUE(csModuleTableHasModule(tma));
        EXPECT_TRUE(csModuleTableHasModuleName(str("tmd").get()));

        PB_INT flags = -1;
        auto config = pb::adopt(csModuleConfigByModuleName(str("tma").get(), 4, 8));
        pbStoreValueIntCstr(config.get(), &flags, "flags", -1);
        EXPECT_EQ(flags, 3);
        config = pb::adopt(csModuleConfigByModule(tma, 0, 1));
        pbStoreValueIntCstr(config.get(), &flags, "flags", -1);
        EXPECT_EQ(flags, 1);
        csModuleSetConfigByModuleName(str("tma").get(), tagged("1").get());
        csModuleSetConfigByModule(tma, tagged("2").get());
        EXPECT_EQ(setCalls, (std::vector<std::string>{"1", "2"}));
        EXPECT_TRUE(pbStoreEquals(pb::adopt(csModuleInfoByModule(tma)).get(), closure.get()));
        EXPECT_TRUE(pb::adopt(csModuleStatusByModuleName(str("tma").get())));

        // Only an information function (and a config function that gives null).
        EXPECT_EQ(pbStoreLength(pb::adopt(csModuleConfigByModule(tmd, 1, 1)).get()), 0);
        EXPECT_EQ(csModuleStatusByModule(tmd), nullptr);
        csModuleSetConfigByModule(tmd, tagged("3").get());
        EXPECT_TRUE(pbStoreEquals(pb::adopt(csModuleInfoByModuleName(str("tmd").get())).get(), closure.get()));
        EXPECT_EQ(setCalls.size(), 2u);
    }
    // Freed: no backend, nothing happens.
    EXPECT_EQ(names(), (std::vector<std::string>{"cs"}));
    EXPECT_FALSE(csModuleTableHasModule(tma));
    EXPECT_EQ(pbStoreLength(pb::adopt(csModuleConfigByModule(tma, 1, 1)).get()), 0);
    EXPECT_EQ(pbStoreLength(pb::adopt(csModuleInfoByModule(tma)).get()), 0);
    EXPECT_EQ(csModuleStatusByModule(tma), nullptr);
    csModuleSetConfigByModule(tma, tagged("4").get());
    EXPECT_EQ(setCalls.size(), 2u);
    // A module without a backend at all, by a name never loaded.
    EXPECT_EQ(pbStoreLength(pb::adopt(csModuleInfoByModuleName(str("nowhere").get())).get()), 0);
    // Registering again after the first backend went.
    auto again = pb::adopt(csModuleBackendCreate(tma, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(csModuleTableHasModule(tma));
}

TEST(ModuleTableDeathTest, MisuseAborts)
{
    // Argument and name checks, each before the table is locked: a fork of this program serves them.
    const std::string table = "source/cs/module/cs_module_table";
    const char *upper = "Tr", *longName = "abcdefghijklmnopqrstuvwxyzabcdefg";  // 33 letters
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {table, "module", [] { csModuleBackendCreate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {table, "module", [] { csModuleConfigByModule(nullptr, 0, 0); }},
        {table, "config", [] { csModuleSetConfigByModuleName(str("tma").get(), nullptr); }},
        {table, "config", [] { csModuleSetConfigByModule(csModule(), nullptr); }},
        {table, "moduleName", [] { csModuleInfoByModuleName(nullptr); }},
        {table, "module", [] { cs___ModuleTableRecordByModule(nullptr); }},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
    // A bad name aborts every by-name operation.
    for (const char *name : {upper, longName}) {
        auto n = str(name);
        std::function<void()> calls[] = {
            [&] { csModuleConfigByModuleName(n.get(), 0, 0); },
            [&] { csModuleSetConfigByModuleName(n.get(), pb::adopt(pbStoreCreate()).get()); },
            [&] { csModuleInfoByModuleName(n.get()); },
            [&] { csModuleStatusByModuleName(n.get()); },
            [&] { csModuleTableHasModuleName(n.get()); },
        };
        for (auto &call : calls) EXPECT_DEATH(call(), pbtest::abortReport(table, "pbModuleNameOk( moduleName )")) << name;
    }
}

/* A second backend of a module is refused under the table's lock, which the runtime's threads take too. */
TEST(ModuleTableDeathTest, SecondBackendAborts)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_DEATH(csModuleBackendCreate(csModule(), nullptr, nullptr, nullptr, nullptr, nullptr),
                 pbtest::abortReport("source/cs/module/cs_module_table",
                                     "!pbDictHasStringKey( cs___ModulesDict, moduleName )"));
}

}  // namespace
}  // namespace cs_module_table_test
