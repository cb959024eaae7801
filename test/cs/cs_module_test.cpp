/* The module: its record and the table of components its hooks run. */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/cs_module.h"
#include "cs/cs_module_private.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/tr_stream.h"

namespace cs_module_test {

namespace {

TEST(CsModuleTest, RecordAndStream)
{
    pb::Ref<pbString> name = pb::adopt(pbModuleName(csModule()));
    EXPECT_EQ(pbtest::utf8(name.get()), "cs");
    pb::Ref<trStream> trs = pb::adopt(cs___ModuleTrStream());
    ASSERT_TRUE(trs);
    EXPECT_EQ(pbtest::textOf(trStreamTitle(trs.get())), "cs");
}

TEST(CsModuleTest, ComponentOrder)
{
    const std::vector<std::string> expected = {
        "ModuleTrStream", "StatusReporter", "ModuleStatusReporter", "ModuleRegion", "ModuleOptions",
        "StatusItemType", "ConditionRulesetOperator", "ConditionRuleOperator", "SchedulerInterval",
        "SchedulerScheduleFlags", "WrappedMode", "Update", "UpdateObject", "ObjectTable", "SortTable", "ModuleTable",
        "UpdateTable", "ControlTerminateDb", "Config", "StartupComplete", "ConditionCs", "WrappedCs", "StubCs",
        "ModuleCs", "SchedulerCs", "Update20000101", "Update20240402"};
    ASSERT_EQ(cs___ModuleDbgComponentsCount(), (PB_INT)expected.size());
    for (PB_INT i = 0; i < (PB_INT)expected.size(); i++) EXPECT_EQ(cs___ModuleDbgComponentName(i), expected[i]) << i;

    // Exactly the components built so far take part; a misspelt hook drops out of this set.
    const std::set<std::string> built = {
        "ModuleTrStream", "StatusReporter", "ModuleStatusReporter", "ModuleRegion", "ModuleOptions",
        "StatusItemType", "ConditionRulesetOperator", "ConditionRuleOperator", "SchedulerInterval",
        "SchedulerScheduleFlags", "WrappedMode", "Update", "UpdateObject", "ObjectTable", "SortTable", "ModuleTable",
        "UpdateTable", "ControlTerminateDb", "Config",
        "StartupComplete", "ConditionCs", "WrappedCs", "StubCs", "ModuleCs",
        "SchedulerCs", "Update20000101", "Update20240402"};
    std::set<std::string> present;
    for (PB_INT i = 0; i < (PB_INT)expected.size(); i++)
        if (cs___ModuleDbgComponentPresent(i)) present.insert(cs___ModuleDbgComponentName(i));
    EXPECT_EQ(present, built);

    // The shutdown hook stops the tables and backends newest first, then the options and the
    // module's reporter; the shutdown-wait hook the enumerations, the reporters' names and the stream.
    const std::vector<std::string> stops = {
        "Update20240402", "Update20000101", "SchedulerCs", "ModuleCs", "StubCs", "WrappedCs", "ConditionCs",
        "StartupComplete", "Config", "ControlTerminateDb", "UpdateTable", "ModuleTable", "SortTable", "ObjectTable",
        "UpdateObject", "Update", "ModuleOptions", "ModuleStatusReporter", "WrappedMode", "SchedulerScheduleFlags",
        "SchedulerInterval", "ConditionRuleOperator", "ConditionRulesetOperator", "StatusItemType", "ModuleRegion",
        "StatusReporter", "ModuleTrStream"};
    for (PB_INT i = 0; i < (PB_INT)stops.size(); i++) EXPECT_EQ(cs___ModuleDbgComponentShutdownName(i), stops[i]) << i;
}

}  // namespace

}  // namespace cs_module_test
