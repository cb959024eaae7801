/* The module: its record and trace stream. */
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
    // pbModuleName hands over a reference, which name adopts and drops at the end of the test.
    pb::Ref<pbString> name = pb::adopt(pbModuleName(csModule()));
    EXPECT_EQ(pbtest::utf8(name.get()), "cs");
    pb::Ref<trStream> trs = pb::adopt(cs___ModuleTrStream());
    // Ends the test if the module has no stream, since the title is read from it next.
    ASSERT_TRUE(trs);
    EXPECT_EQ(pbtest::textOf(trStreamTitle(trs.get())), "cs");
}

}  // namespace

}  // namespace cs_module_test
