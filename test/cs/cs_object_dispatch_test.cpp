/* Dispatch by sort: creation through a test sort that accepts or declines, the fallback wrapper
   and its unwrapping, and the operations without a backend. */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cs/object/cs_object.h"
#include "cs/object/cs_object_private.h"
#include "cs/object/cs_wrapped.h"
#include "cs/sort/cs_sort_backend.h"
#include "cs_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace cs_object_dispatch_test {
namespace {

using cstest::str;

/* IN_STACK accepts every configuration but one with "decline"; its object's id is "id". */
pbObj *stackCreate(pbObj *, pbStore *config, trAnchor *)
{
    // The mere presence of "decline" makes the sort refuse, whatever its value; a null result is
    // how a create function declines. A null configuration is accepted and gives id 0.
    if (config && pbStoreHasValueCstr(config, "decline", -1)) return nullptr;
    PB_INT id = 0;
    if (config) pbStoreValueIntCstr(config, &id, "id", -1);
    // release() hands the object's reference over to the caller, which adopts it.
    return cstest::thing(cstest::stackSort(), (int)id).release();
}

pbStore *stackConfig(pbObj *, pbObj *object, PB_BOOL full, PB_BOOL priv)
{
    pbStore *s = pbStoreCreate();
    pbStoreSetValueIntCstr(&s, "id", -1, cstest::thingId(object));
    // Encodes both flags in one number, full worth 2 and priv worth 1, so that a flag passed on as
    // anything but 0 or 1 shows up in the sum.
    pbStoreSetValueIntCstr(&s, "flags", -1, full * 2 + priv);
    return s;
}

class ObjectDispatchTest : public ::testing::Test {
protected:
    // Registers IN_STACK with a create and a config function only, and for as long as the fixture
    // lives. IN_FILTER has no backend, which makes it the unregistered sort of the tests.
    pb::Ref<csSortBackend> backend = pb::adopt(csSortBackendCreate(
        cstest::stackSort(), stackCreate, stackConfig, nullptr, nullptr, nullptr, nullptr, nullptr));
};

pb::Ref<pbStore> idConfig(PB_INT id, bool decline = false)
{
    auto s = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(s.ptr(), "id", -1, id);
    if (decline) pbStoreSetValueBoolCstr(s.ptr(), "decline", -1, PB_TRUE);
    return s;
}

// Builds the stored form of a wrapper, with the wrapped sort's name, the mode and the inner
// configuration, as a CS_WRAPPED object would be restored from it.
pb::Ref<pbStore> wrappedConfig(const char *sort, PB_INT mode, pbStore *inner)
{
    auto o = pb::adopt(csWrappedOptionsCreate());
    csWrappedOptionsSetSortName(o.ptr(), str(sort).get());
    csWrappedOptionsSetMode(o.ptr(), mode);
    csWrappedOptionsSetConfig(o.ptr(), inner);
    return pb::adopt(csWrappedOptionsStore(o.get()));
}

TEST_F(ObjectDispatchTest, CreationAndFallback)
{
    auto accepted = idConfig(7), declined = idConfig(7, true);
    struct Case {
        const char *what, *sort;
        pb::Ref<pbStore> config;
        bool direct;           // csObjectTryCreateBySortName gives an object
        const char *result;    // the fallback's sort
        const char *wrapsSort; // a wrapper's sort name, or null
        PB_INT mode;
    } cases[] = {
        {"accepted", "IN_STACK", pb::retain(accepted.get()), true, "IN_STACK", nullptr, 0},
        {"declined", "IN_STACK", pb::retain(declined.get()), false, "CS_WRAPPED", "IN_STACK", 0},
        {"unregistered", "IN_FILTER", pb::retain(accepted.get()), false, "CS_WRAPPED", "IN_FILTER", 0},
        {"unregistered without config", "IN_FILTER", {}, false, "CS_WRAPPED", "IN_FILTER", 0},
        {"stored fallback, sort registered", "CS_WRAPPED",
         wrappedConfig("IN_STACK", CS_WRAPPED_MODE_FALLBACK, accepted.get()), true, "IN_STACK", nullptr, 0},
        {"stored fallback, sort declines", "CS_WRAPPED",
         wrappedConfig("IN_STACK", CS_WRAPPED_MODE_FALLBACK, declined.get()), true, "CS_WRAPPED", "IN_STACK", 0},
        {"stored fallback, sort missing", "CS_WRAPPED",
         wrappedConfig("IN_FILTER", CS_WRAPPED_MODE_FALLBACK, accepted.get()), true, "CS_WRAPPED", "IN_FILTER", 0},
        {"disabled", "CS_WRAPPED", wrappedConfig("IN_STACK", CS_WRAPPED_MODE_DISABLED, accepted.get()), true,
         "CS_WRAPPED", "IN_STACK", CS_WRAPPED_MODE_DISABLED},
        {"disabled here", "CS_WRAPPED", wrappedConfig("IN_STACK", CS_WRAPPED_MODE_DISABLED_HERE, accepted.get()),
         true, "CS_WRAPPED", "IN_STACK", CS_WRAPPED_MODE_DISABLED_HERE},
    };
    // Each case goes through both ways of creating. The direct one gives null when the sort is
    // unregistered or declines; the fallback gives a CS_WRAPPED object in its place.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto direct = pb::adopt(csObjectTryCreateBySortName(str(c.sort).get(), c.config.get(), nullptr));
        // For the CS_WRAPPED cases this is true even when the inner sort is missing, because the
        // wrapper itself is the object that gets created.
        EXPECT_EQ(direct.get() != nullptr, c.direct);
        auto made = pb::adopt(cs___ObjectCreateWithFallback(str(c.sort).get(), c.config.get()));
        ASSERT_TRUE(made);
        EXPECT_EQ(cstest::text(pb::adopt(pbSortName(pbObjSort(made.get()))).get()), c.result);
        if (!c.wrapsSort) {
            // The id 7 shows that the configuration reached stackCreate, also where it had to be
            // taken out of a stored fallback wrapper first.
            EXPECT_EQ(cstest::thingId(made.get()), 7);
            continue;
        }
        auto o = pb::adopt(csWrappedOptions(csWrappedFrom(made.get())));
        EXPECT_EQ(cstest::text(pb::adopt(csWrappedOptionsSortName(o.get())).get()), c.wrapsSort);
        // Disabled modes keep the wrapper although IN_STACK is registered and would accept; only
        // the fallback mode tries the inner sort again.
        EXPECT_EQ(csWrappedOptionsMode(o.get()), c.mode);
        auto inner = pb::adopt(csWrappedOptionsConfig(o.get()));
        // A fresh wrapper holds the config given, a stored one its own; none gives an empty one.
        pbStore *expected = c.config && std::string(c.sort) != "CS_WRAPPED" ? c.config.get() : nullptr;
        // A stored wrapper keeps the inner configuration under "config"; the outer store also
        // holds the sort name and the mode, so it is not the one to compare.
        if (std::string(c.sort) == "CS_WRAPPED") expected = pb::adopt(pbStoreStoreCstr(c.config.get(), "config", -1)).get();
        if (expected) EXPECT_TRUE(pbStoreEquals(inner.get(), expected));
        else EXPECT_EQ(pbStoreLength(inner.get()), 0);
    }
    // Creation by sort has no fallback of its own: without a backend it gives null and no wrapper.
    EXPECT_EQ(pb::adopt(csObjectTryCreateBySort(cstest::filterSort(), nullptr, nullptr)).get(), nullptr);
}

TEST_F(ObjectDispatchTest, OperationsFollowTheBackend)
{
    auto obj = pb::adopt(csObjectTryCreateBySort(cstest::stackSort(), idConfig(3).get(), nullptr));
    // The flags reach the backend as 0 or 1.
    PB_INT flags = -1;
    pbStoreValueIntCstr(pb::adopt(csObjectConfig(obj.get(), 5, 9)).get(), &flags, "flags", -1);
    // Passed on unchanged, 5 and 9 would give 5 * 2 + 9 = 19; as 1 and 1 they give 3.
    EXPECT_EQ(flags, 3);
    // No such function: an empty store, null, nothing.
    csObjectSetConfig(obj.get(), idConfig(4).get());
    EXPECT_EQ(csObjectStatus(obj.get()), nullptr);
    auto trs = pb::adopt(trStreamCreateCstr("T", -1));
    csObjectTraceCompleteAnchor(obj.get(), pb::adopt(trAnchorCreate(trs.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD)).get());
    // An object whose sort has no backend at all takes the same calls: empty configuration, null
    // status, and no effect from the other two.
    auto other = cstest::thing(cstest::filterSort());
    EXPECT_EQ(pbStoreLength(pb::adopt(csObjectConfig(other.get(), 1, 1)).get()), 0);
    csObjectSetConfig(other.get(), idConfig(4).get());
    EXPECT_EQ(csObjectStatus(other.get()), nullptr);
    csObjectTraceCompleteAnchor(other.get(), nullptr);
    // A backend whose functions are all null must act like none.
    auto bare = pb::adopt(csSortBackendCreate(cstest::filterSort(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr));
    EXPECT_EQ(pbStoreLength(pb::adopt(csObjectConfig(other.get(), 1, 1)).get()), 0);
}

TEST(ObjectDispatchDeathTest, MisuseAborts)
{
    // Argument checks, each before the sort table is locked: a fork of this program serves them. The
    // object is made here, as its sort's record is looked up under the table's lock.
    const std::string object = "source/cs/object/cs_object";
    auto stack = cstest::thing(cstest::stackSort());
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {object, "obj", [] { csObjectConfig(nullptr, 0, 0); }},
        {object, "obj", [] { csObjectSetConfig(nullptr, pb::adopt(pbStoreCreate()).get()); }},
        {object, "config", [&] { csObjectSetConfig(stack.get(), nullptr); }},
        {object, "obj", [] { csObjectStatus(nullptr); }},
        {object, "obj", [] { csObjectTraceCompleteAnchor(nullptr, nullptr); }},
        {object, "sort", [] { csObjectTryCreateBySort(nullptr, nullptr, nullptr); }},
        {"source/cs/sort/cs_sort_table", "pbNameUpperCaseOk( sortName, PB_TRUE )",
         [] { cs___ObjectCreateWithFallback(str("inStack").get(), nullptr); }},
        {"source/cs/sort/cs_sort_table", "sortName", [] { csObjectTryCreateBySortName(nullptr, nullptr, nullptr); }},
    };
    // The expected text names file and expression, so a case passes only if the intended check
    // aborts, not some later one.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace cs_object_dispatch_test
