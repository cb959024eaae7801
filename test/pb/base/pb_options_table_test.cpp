/*
 * Runs a table of seven settings through the option functions: reset to defaults, write to a
 * store, read back and compare. kTable holds the rules, Slots holds the current state of every
 * setting, and the enum names the index that both share. The tests start from slots at their
 * defaults, change some, and check the value or text together with the marker that says a slot
 * still has its default. That marker decides what a partial store leaves out and takes part in
 * comparison, so a slot with an unchanged value can still count as changed.
 */
#include "pb/base/pb_options_table.h"

#include <string>

#include "pb/exec/pb_thread_priority.h"
#include "pb/io/pb_nlf_flags.h"
#include "container_test_support.h"

namespace pb_options_table_test {

namespace {

namespace opts = pb::options;

// Accepts up to three characters: "abc" and "xyz" pass, "long" with four is refused.
PB_BOOL shortText(pbString *text) { return PB_BOOL_FROM(pbStringLength(text) <= 3); }
// Trims a flag set instead of refusing it, so a stored set with flags outside bits 0 and 1 still
// restores, with those flags dropped.
PB_INT lowTwoBits(PB_INT flags) { return flags & 3; }

// The order must match the rows of kTable, because the same constant indexes the table and the
// slots. kSettings stays last, which makes it the number of settings, 7.
enum : size_t { kCount, kTrace, kPriority, kNewlines, kName, kLabel, kLength, kSettings };

/* One setting of each kind and rule; kTrace and kLabel without a marker. */
constexpr opts::Setting kTable[kSettings] = {
    opts::integer("count", 10, 1, 100),
    opts::boolean("trace", true).unmarked(),
    opts::enumeration("priority", PB_THREAD_PRIORITY_NORMAL, pbThreadPriorityToString, pbThreadPriorityFromString),
    opts::flags("newlines", PB_NLF_FLAG_LF, pbNlfFlagsToString, pbNlfFlagsFromString, lowTwoBits),
    opts::text("name", "abc", shortText),
    opts::text("label").unmarked(),
    opts::integer("length", -1, 4).orNone(-1),
};

// Owns the texts in its slots and releases them at the end of its life. Copying goes through
// opts::copy, since a plain member copy would leave two objects releasing one text pointer;
// assignment is deleted for the same hazard.
struct Slots {
    // Zeroed first, so that reset and copy find null text pointers and not indeterminate ones.
    opts::Slot slots[kSettings] = {};
    Slots() { opts::reset(slots, kTable); }
    Slots(const Slots &other) { opts::copy(slots, other.slots); }
    Slots &operator=(const Slots &) = delete;
    ~Slots() { opts::release(slots); }
};

// Writes the slots into a new store; with full set, defaults that carry a marker are written too.
pb::Ref<pbStore> storeOf(const Slots &s, PB_BOOL full)
{
    auto store = pb::adopt(pbStoreCreate());
    opts::store(store.ptr(), s.slots, kTable, full);
    return store;
}

std::string valueAt(pbStore *store, const char *key)
{
    return pbtest::textOf(pbStoreValueCstr(store, key, -1));
}

TEST(OptionsTable, ResetGivesDefaultsAndMarkers)
{
    // The constructor has already run opts::reset, so these are the table's defaults. A text
    // setting without a default gets a null text, not an empty one.
    Slots s;
    EXPECT_EQ(s.slots[kCount].value, 10);
    EXPECT_EQ(s.slots[kCount].isDefault, 1);
    EXPECT_EQ(s.slots[kTrace].value, 1);
    EXPECT_EQ(s.slots[kTrace].isDefault, 0);  // no marker
    EXPECT_EQ(pbtest::utf8(s.slots[kName].text), "abc");
    EXPECT_EQ(s.slots[kLabel].text, nullptr);
}

TEST(OptionsTable, StoreSkipsMarkedDefaultsUnlessFull)
{
    Slots s;
    auto partial = storeOf(s, PB_FALSE);
    EXPECT_EQ(pbStoreLength(partial.get()), 1);  // the unmarked boolean only; no label to store
    EXPECT_EQ(valueAt(partial.get(), "trace"), "true");

    auto full = storeOf(s, PB_TRUE);
    // Six of the seven: full adds the marked defaults, but the label still has a null text and so
    // no entry.
    EXPECT_EQ(pbStoreLength(full.get()), kSettings - 1);
    EXPECT_EQ(valueAt(full.get(), "count"), "10");
    EXPECT_EQ(valueAt(full.get(), "priority"), "PB_THREAD_PRIORITY_NORMAL");
    EXPECT_EQ(valueAt(full.get(), "newlines"), "PB_NLF_FLAG_LF");
    EXPECT_EQ(valueAt(full.get(), "name"), "abc");
    EXPECT_EQ(valueAt(full.get(), "length"), "-1");

    // Setting a slot clears its marker, so a partial store now holds count and label beside the
    // unmarked trace: three entries.
    opts::setText(s.slots[kLabel], pbtest::str("x").get());
    opts::setValue(s.slots[kCount], 42);
    auto changed = storeOf(s, PB_FALSE);
    EXPECT_EQ(pbStoreLength(changed.get()), 3);
    EXPECT_EQ(valueAt(changed.get(), "count"), "42");
    EXPECT_EQ(valueAt(changed.get(), "label"), "x");
}

/* Each row puts one text at one key: whether it restores, and the value or text it leaves. */
TEST(OptionsTable, RestoreAcceptsOrRefusesEachValue)
{
    struct Case {
        size_t setting;
        const char *stored;
        bool restores;
        PB_INT value;  // the slot's value after (Text: unused)
    } const cases[] = {
        {kCount, "1", true, 1},
        {kCount, "100", true, 100},
        {kCount, "0", false, 10},        // below the bounds
        {kCount, "101", false, 10},      // above the bounds
        {kCount, "-1", false, 10},       // no none for this one
        {kCount, "ten", false, 10},      // not an integer
        {kCount, "true", false, 10},     // a boolean is no integer
        {kLength, "-1", true, -1},       // none
        {kLength, "4", true, 4},
        {kLength, "3", false, -1},
        {kLength, "-2", false, -1},
        {kTrace, "false", true, 0},
        {kTrace, "maybe", false, 1},
        {kPriority, "PB_THREAD_PRIORITY_HIGH", true, PB_THREAD_PRIORITY_HIGH},
        {kPriority, "5", true, 5},       // a named value written as a number
        {kPriority, "9", false, PB_THREAD_PRIORITY_NORMAL},
        {kPriority, "PB_THREAD_PRIORITY_NONE", false, PB_THREAD_PRIORITY_NORMAL},
        {kPriority, "pb_thread_priority_high", false, PB_THREAD_PRIORITY_NORMAL},
        {kNewlines, "PB_NLF_FLAG_CR|PB_NLF_FLAG_CRLF", true, PB_NLF_FLAG_CR},  // fitted
        {kNewlines, "NONSENSE", true, 0},  // a flag set reads every text
        {kName, "xyz", true, 0},
        {kName, "long", false, 0},       // fails the text check
        {kLabel, "anything at all", true, 0},
    };
    // Every row gets its own store with a single key and fresh slots, so no row depends on an
    // earlier one and restore can return only 1 or 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(kTable[c.setting].key) + " = " + c.stored);
        auto store = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(store.ptr(), kTable[c.setting].key, -1, pbtest::str(c.stored).get());
        Slots s;
        // Kept to show that a refused value leaves all slots as they were, not just the one under
        // test.
        const Slots before = s;
        EXPECT_EQ(opts::restore(store.get(), s.slots, kTable), c.restores ? 1u : 0u);
        const opts::Slot &slot = s.slots[c.setting];
        if (!c.restores) {
            EXPECT_EQ(opts::compare(s.slots, before.slots), 0);  // the marker stays too
            continue;
        }
        // A restored value counts as set even when it equals the default: "-1" for length leaves
        // -1, but without the marker.
        EXPECT_EQ(slot.isDefault, 0);
        if (kTable[c.setting].kind == opts::Kind::Text)
            EXPECT_EQ(pbtest::utf8(slot.text), c.stored);
        else
            EXPECT_EQ(slot.value, c.value);
    }
}

TEST(OptionsTable, RestoreRefusesAStoreWhereAValueBelongs)
{
    auto store = pb::adopt(pbStoreCreate());
    auto inner = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(inner.ptr(), "x", -1, pbtest::str("1").get());
    // All kinds must refuse a nested store, including flags, which accept every text, and label,
    // which has no text check.
    for (const opts::Setting &setting : kTable) pbStoreSetStoreCstr(store.ptr(), setting.key, -1, inner.get());
    Slots s;
    const Slots before = s;
    EXPECT_EQ(opts::restore(store.get(), s.slots, kTable), 0u);
    EXPECT_EQ(opts::compare(s.slots, before.slots), 0);
}

TEST(OptionsTable, FullStoreRestoresToTheSameValues)
{
    Slots s;
    opts::setValue(s.slots[kCount], 55);
    opts::setValue(s.slots[kTrace], 0);
    opts::setValue(s.slots[kPriority], PB_THREAD_PRIORITY_IDLE);
    opts::setValue(s.slots[kNewlines], PB_NLF_FLAG_CR);
    opts::setText(s.slots[kName], pbtest::str("q").get());
    opts::setText(s.slots[kLabel], pbtest::str("label").get());
    // Same value as the default, set only to clear the marker. Restored slots carry no marker, so
    // the comparison below would fail if this one kept it.
    opts::setValue(s.slots[kLength], -1);
    auto store = storeOf(s, PB_TRUE);
    Slots restored;
    // All seven this time, because the label now has a text to store.
    EXPECT_EQ(opts::restore(store.get(), restored.slots, kTable), (size_t)kSettings);
    EXPECT_EQ(opts::compare(restored.slots, s.slots), 0);
}

TEST(OptionsTable, CompareOrdersMarkerThenValueThenText)
{
    Slots a, b;
    EXPECT_EQ(opts::compare(a.slots, b.slots), 0);
    opts::setValue(b.slots[kCount], 10);  // same value, marker cleared
    // Slot a still has marker 1 and b has 0, so a sorts after b although both values are 10.
    EXPECT_EQ(opts::compare(a.slots, b.slots), 1);
    EXPECT_EQ(opts::compare(b.slots, a.slots), -1);
    // This clears the marker in a as well; the markers tie and 11 against 10 decides.
    opts::setValue(a.slots[kCount], 11);
    EXPECT_EQ(opts::compare(a.slots, b.slots), 1);
    opts::setValue(a.slots[kCount], 10);
    opts::setText(b.slots[kLabel], pbtest::str("l").get());
    EXPECT_EQ(opts::compare(a.slots, b.slots), -1);  // no text before any
    opts::setText(a.slots[kLabel], pbtest::str("m").get());
    // Only the sign is checked here, as the result comes from comparing the two texts.
    EXPECT_GT(opts::compare(a.slots, b.slots), 0);
    // Going back to a default that has no text must drop the text "m" and leave null.
    opts::setDefault(a.slots[kLabel], kTable[kLabel]);
    EXPECT_EQ(a.slots[kLabel].text, nullptr);
}

}  // namespace

}  // namespace pb_options_table_test
