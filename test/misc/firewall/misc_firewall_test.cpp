/* The firewall table through its enumeration seam: the entries in name order, the trace property
   and the update signal once per change and never for an equal table; the refresh interval; the
   entry value. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "misc/firewall/misc_firewall.h"
#include "misc/firewall/misc_firewall_private.h"
#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_internal.h"

namespace misc_firewall_test {

namespace {

using Entries = std::vector<std::pair<std::string, bool>>;

/* What the seam's enumeration hands out, and how often it was asked. */
std::mutex seamMutex;
std::condition_variable seamCalled;
Entries seamEntries;
int seamCalls = 0;

pbVector *enumerate()
{
    std::lock_guard<std::mutex> guard(seamMutex);
    auto vec = pb::adopt(pbVectorCreate());
    for (const auto &[name, enabled] : seamEntries) {
        auto fe = pb::adopt(miscFirewallEntryCreate(pb::adopt(pbStringCreateFromCstr(name.c_str(), -1)).get(),
                                                     enabled ? PB_TRUE : PB_FALSE));
        pbVectorAppendObj(vec.ptr(), miscFirewallEntryObj(fe.get()));
    }
    seamCalls++;
    seamCalled.notify_all();
    return vec.release();
}

/* Puts the seam in and takes it out again, leaving the table empty as the platform has it. */
class Seam {
public:
    explicit Seam(Entries entries = {})
    {
        set(std::move(entries));
        misc___FirewallDbgSetEnumerateFunc(enumerate);
    }
    ~Seam()
    {
        misc___FirewallDbgSetEnumerateFunc(nullptr);
        misc___FirewallDbgRefresh();
    }
    void set(Entries entries)
    {
        std::lock_guard<std::mutex> guard(seamMutex);
        seamEntries = std::move(entries);
    }
    int calls()
    {
        std::lock_guard<std::mutex> guard(seamMutex);
        return seamCalls;
    }
    /* Whether the enumeration was asked count times in all within the time. */
    bool waitForCalls(int count, std::chrono::milliseconds within)
    {
        std::unique_lock<std::mutex> lock(seamMutex);
        return seamCalled.wait_for(lock, within, [&] { return seamCalls >= count; });
    }
};

class Counter {
public:
    Counter()
        : signalable_(pb::adopt(
              pbSignalableCreateWithSignalFunc(fire, pb::adopt(pb___BoxedPointerCreate(this, nullptr)).obj())))
    {
    }
    pbSignalable *signalable() const { return signalable_.get(); }
    int count() const { return count_.load(); }

private:
    static void fire(pbObj *argument)
    {
        static_cast<Counter *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(argument)))->count_++;
    }
    std::atomic<int> count_{0};
    pb::Ref<pbSignalable> signalable_;
};

std::string tableText()
{
    auto vec = pb::adopt(miscFirewallVector());
    std::string text;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++) {
        auto fe = pb::adopt(miscFirewallEntryFrom(pbVectorObjAt(vec.get(), i)));
        text += (text.empty() ? "" : " ") + pbtest::textOf(miscFirewallEntryName(fe.get())) +
                (miscFirewallEntryEnabled(fe.get()) ? "+" : "-");
    }
    return text;
}

/* The property line's value as the recording backend writes a store. */
std::string encoded(const Entries &entries)
{
    auto array = pb::adopt(pbStoreCreateArray());
    for (const auto &[name, enabled] : entries) {
        auto fe = pb::adopt(miscFirewallEntryCreate(pb::adopt(pbStringCreateFromCstr(name.c_str(), -1)).get(),
                                                     enabled ? PB_TRUE : PB_FALSE));
        pbStoreAppendStore(array.ptr(), pb::adopt(miscFirewallEntryStore(fe.get())).get());
    }
    auto value = pb::adopt(trPropertyValueCreateStore(array.get()));
    auto bytes = pb::adopt(tr___PropertyValueEncode(value.get()));
    std::string hex = "miscFirewalls=enc:";
    for (PB_INT i = 0; i < pbBufferLength(bytes.get()); i++) {
        char b[3];
        snprintf(b, sizeof b, "%02x", (unsigned)pbBufferReadByte(bytes.get(), i));
        hex += b;
    }
    return hex;
}

TEST(MiscFirewallTest, EmptyOnLinux)
{
    EXPECT_EQ(tableText(), "");
    auto entries = pb::adopt(misc___FirewallEnumerate());
    EXPECT_EQ(pbVectorLength(entries.get()), 0);
    EXPECT_TRUE(miscFirewallUpdateIntervalDefault());
    EXPECT_EQ(miscFirewallUpdateInterval(), 60000);
    // The platform's empty enumeration equals the empty table: a refresh publishes nothing.
    trtest::RecordingBackend rec(0);
    rec.take();
    Counter counter;
    miscFirewallUpdateAddSignalable(counter.signalable());
    misc___FirewallDbgRefresh();
    EXPECT_TRUE(trtest::matching(rec.take(), "miscFirewalls").empty());
    EXPECT_EQ(counter.count(), 0);
    miscFirewallUpdateDelSignalable(counter.signalable());
}

TEST(MiscFirewallTest, PublishesEachChangeOnce)
{
    trtest::RecordingBackend rec(0);
    rec.take();
    Seam seam;
    const struct Step {
        const char *what;
        Entries enumerated;
        Entries table;  // in name order; empty with published false: unchanged
        bool published;
    } steps[] = {
        {"two entries, B first", {{"B", true}, {"A", true}}, {{"A", true}, {"B", true}}, true},
        {"the same again", {{"A", true}, {"B", true}}, {{"A", true}, {"B", true}}, false},
        {"B disabled", {{"A", true}, {"B", false}}, {{"A", true}, {"B", false}}, true},
        {"a name twice: the later wins", {{"C", true}, {"C", false}}, {{"C", false}}, true},
        {"none", {}, {}, true},
        {"none again", {}, {}, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        Counter counter, removed;
        miscFirewallUpdateAddSignalable(counter.signalable());
        miscFirewallUpdateAddSignalable(removed.signalable());
        miscFirewallUpdateDelSignalable(removed.signalable());
        seam.set(step.enumerated);
        misc___FirewallDbgRefresh();
        std::string want;
        for (const auto &[name, enabled] : step.table) want += (want.empty() ? "" : " ") + name + (enabled ? "+" : "-");
        EXPECT_EQ(tableText(), want);
        const auto lines = trtest::matching(rec.take(), "miscFirewalls");
        if (step.published) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(encoded(step.table)), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_EQ(counter.count(), step.published ? 1 : 0);
        EXPECT_EQ(removed.count(), 0);
        // A registration fires at the next change only: the one that fired stays at one, the one
        // still waiting fires now.
        seam.set({{"Z", true}});
        misc___FirewallDbgRefresh();
        EXPECT_EQ(counter.count(), 1);
        seam.set(step.enumerated);
        misc___FirewallDbgRefresh();
        rec.take();
        miscFirewallUpdateDelSignalable(counter.signalable());
    }
}

/* A short interval refreshes at once and then again and again; the default one refreshes at once
   and not again for a minute. The refreshes awaited may take long on a loaded machine, but three
   within the limit still need an interval well below the default's; the default is told apart by
   a quiet second, which the short interval would fill ten times. */
TEST(MiscFirewallTest, Interval)
{
    Seam seam;
    const auto limit = std::chrono::milliseconds(pbtest::waitBoundMs);
    const auto quiet = std::chrono::milliseconds(1000);
    int calls = seam.calls();
    miscFirewallSetUpdateInterval(100);
    EXPECT_EQ(miscFirewallUpdateInterval(), 100);
    EXPECT_FALSE(miscFirewallUpdateIntervalDefault());
    EXPECT_TRUE(seam.waitForCalls(calls + 3, limit));

    // Counted before the change: the run the change schedules may come before the count is read.
    calls = seam.calls();
    miscFirewallSetUpdateIntervalDefault();
    EXPECT_EQ(miscFirewallUpdateInterval(), 60000);
    EXPECT_TRUE(miscFirewallUpdateIntervalDefault());
    // The runs the short interval had scheduled may still come before the default takes over.
    ASSERT_TRUE(seam.waitForCalls(calls + 1, limit));
    calls = seam.calls();
    EXPECT_FALSE(seam.waitForCalls(calls + 2, quiet));
}

TEST(MiscFirewallTest, Entry)
{
    auto a = pb::adopt(miscFirewallEntryCreate(pb::adopt(pbStringCreateFromCstr("a", -1)).get(), PB_FALSE));
    auto aOn = pb::adopt(miscFirewallEntryCreate(pb::adopt(pbStringCreateFromCstr("a", -1)).get(), PB_TRUE));
    auto b = pb::adopt(miscFirewallEntryCreate(pb::adopt(pbStringCreateFromCstr("b", -1)).get(), PB_FALSE));
    auto aAgain = pb::adopt(miscFirewallEntryCreate(pb::adopt(pbStringCreateFromCstr("a", -1)).get(), PB_FALSE));
    EXPECT_LT(miscFirewallEntryCompare(a.get(), aOn.get()), 0);
    EXPECT_LT(miscFirewallEntryCompare(aOn.get(), b.get()), 0);
    EXPECT_GT(miscFirewallEntryCompare(b.get(), a.get()), 0);
    EXPECT_EQ(miscFirewallEntryCompare(a.get(), aAgain.get()), 0);
    auto store = pb::adopt(miscFirewallEntryStore(aOn.get()));
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(store.get(), "name", -1)), "a");
    PB_BOOL enabled = PB_FALSE;
    EXPECT_TRUE(pbStoreValueBoolCstr(store.get(), &enabled, "enabled", -1));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(pbStoreLength(store.get()), 2);
}

TEST(MiscFirewallDeathTest, IntervalBelowOne)
{
    EXPECT_DEATH(miscFirewallSetUpdateInterval(0), pbtest::abortReport("source/misc/firewall/misc_firewall",
                                                                       "milliseconds > 0"));
}

}  // namespace

}  // namespace misc_firewall_test
