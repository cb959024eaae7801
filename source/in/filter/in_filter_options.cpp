/* Filter options: the entries, the stack, and the stack name and two settings with default marks
   driven by one table (pb_options_table.h). */
#include "in/filter/in_filter_options.h"

#include "cs/object/cs_object_record.h"
#include "in/in_private.h"
#include "pb/base/pb_options_table.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Holds a filter's configuration as a reference-counted object and converts it to and from a
// store. Getters go through readable, which asserts a non-null object; setters go through edit,
// which may put a different object into the caller's pointer before the change is made. The name
// and the two plain settings live in slots indexed by this enum, and the table of the same order
// gives their keys, defaults and checks. Entries and the stack are separate counted references;
// the stack is lost on a trip through the store.
enum : size_t { kStackName, kStackAddressPermitted, kRebuildInterval, kCount };

// Rows must stand in the enum's order, since slots and rows are paired by index alone. A new
// setting needs an enumerator before kCount and a row at the same position. The interval's default
// of 600000 milliseconds is ten minutes.
constexpr pb::options::Setting kFilterSettings[kCount] = {
    pb::options::text("stackName", nullptr, csObjectRecordNameOk).unmarked(),
    pb::options::boolean("stackAddressPermitted", true),
    pb::options::integer("rebuildInterval", 600000, 1),
};

}  // namespace

struct inFilterOptions {
    pbObj obj;
    // Never null after creation: an empty list is an empty vector, so the readers need no null
    // check.
    pbVector *entries;
    inStack *stack;
    pb::options::Slot slots[kCount];
};

namespace {

void filterOptionsFree(pbObj *obj)
{
    inFilterOptions *options = inFilterOptionsFrom(obj);
    pb::replace(&options->entries, nullptr);
    pb::replace(&options->stack, nullptr);
    pb::options::release(options->slots);
}

// Passes inFilterOptionsCreateFrom as the way to copy, so a field added to the struct must be
// copied there too, or an edit could lose it. Use the returned pointer, not one read from *options
// earlier.
inFilterOptions *edit(inFilterOptions **options) { return in::editable(options, inFilterOptionsCreateFrom); }

inFilterOptions *readable(inFilterOptions *options)
{
    PB_ASSERT(options);
    return options;
}

// Asserts the entry before edit runs, so a null entry is caught with the options still untouched.
// The result points into the edited object, which lets the pbVector calls replace the vector held
// there.
pbVector **entriesToChange(inFilterOptions **options, inFilterEntry *entry)
{
    PB_ASSERT(entry);
    return &edit(options)->entries;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_FILTER_OPTIONS, inFilterOptions, inFilterOptions, filterOptionsFree, nullptr, nullptr);

extern "C" {

inFilterOptions *inFilterOptionsCreate(void)
{
    inFilterOptions *options = inFilterOptionsCreateObj();
    options->entries = pbVectorCreate();
    pb::options::reset(options->slots, kFilterSettings);
    return options;
}

inFilterOptions *inFilterOptionsCreateFrom(inFilterOptions *source)
{
    PB_ASSERT(source);
    inFilterOptions *options = inFilterOptionsCreateObj();
    // The copy shares the source's vector instead of duplicating its entries. Changes must
    // therefore go through the pbVector calls that take the pointer's address.
    options->entries = pbVectorRetain(source->entries);
    if (source->stack) options->stack = inStackRetain(source->stack);
    pb::options::copy(options->slots, source->slots);
    return options;
}

// The full flag reaches only the table's settings; the entries array is written in either case,
// even when empty. The caller owns the returned store.
pbStore *inFilterOptionsStore(inFilterOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    auto entries = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbVectorLength(options->entries); i++) {
        auto entry = pb::adopt(inFilterEntryFrom(pbVectorObjAt(options->entries, i)));
        pbStoreAppendStore(entries.ptr(), pb::adopt(inFilterEntryStore(entry.get())).get());
    }
    pbStoreSetStoreCstr(store.ptr(), "entries", -1, entries.get());
    pb::options::store(store.ptr(), options->slots, kFilterSettings, full);
    return store.release();
}

// Starts from the defaults, so a store without "entries" gives an empty list. Dropped entries
// leave no gap: of three stored entries with an unreadable second, two remain and the third moves
// to index 1.
inFilterOptions *inFilterOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(inFilterOptionsCreate());
    if (auto entries = pb::adopt(pbStoreStoreCstr(store, "entries", -1))) {
        for (PB_INT i = 0; i < pbStoreLength(entries.get()); i++) {
            auto sub = pb::adopt(pbStoreStoreAt(entries.get(), i));
            if (!sub) continue;
            if (auto entry = pb::adopt(inFilterEntryTryRestore(sub.get())))
                pbVectorAppendObj(&options->entries, inFilterEntryObj(entry.get()));
        }
    }
    pb::options::restore(store, options->slots, kFilterSettings);
    return options.release();
}

PB_INT inFilterOptionsEntriesLength(inFilterOptions *options) { return pbVectorLength(readable(options)->entries); }
pbVector *inFilterOptionsEntriesVector(inFilterOptions *options)
{
    return pbVectorRetain(readable(options)->entries);
}

void inFilterOptionsSetEntriesVector(inFilterOptions **options, pbVector *entries)
{
    PB_ASSERT(entries);
    // Checked here because readers later convert each element with inFilterEntryFrom.
    PB_ASSERT(pbVectorContainsOnly(entries, inFilterEntrySort()));
    // The new reference is taken before replace drops the old one, so passing the vector already
    // held is harmless.
    pb::replace(&edit(options)->entries, pbVectorRetain(entries));
}

// Installs a fresh vector instead of emptying the old one, which a copy or a caller may still
// hold.
void inFilterOptionsClearEntries(inFilterOptions **options) { pb::replace(&edit(options)->entries, pbVectorCreate()); }

// The caller owns the returned reference, as inFilterOptionsStore does when it adopts the same
// pbVectorObjAt result.
inFilterEntry *inFilterOptionsEntryAt(inFilterOptions *options, PB_INT index)
{
    return inFilterEntryFrom(pbVectorObjAt(readable(options)->entries, index));
}

void inFilterOptionsSetEntryAt(inFilterOptions **options, PB_INT index, inFilterEntry *entry)
{
    pbVectorSetObjAt(entriesToChange(options, entry), index, inFilterEntryObj(entry));
}

void inFilterOptionsDelEntryAt(inFilterOptions **options, PB_INT index)
{
    pbVectorDelAt(&edit(options)->entries, index);
}

void inFilterOptionsAppendEntry(inFilterOptions **options, inFilterEntry *entry)
{
    pbVectorAppendObj(entriesToChange(options, entry), inFilterEntryObj(entry));
}

void inFilterOptionsPrependEntry(inFilterOptions **options, inFilterEntry *entry)
{
    pbVectorPrependObj(entriesToChange(options, entry), inFilterEntryObj(entry));
}

void inFilterOptionsInsertEntry(inFilterOptions **options, PB_INT index, inFilterEntry *entry)
{
    pbVectorInsertObj(entriesToChange(options, entry), index, inFilterEntryObj(entry));
}

inStack *inFilterOptionsStack(inFilterOptions *options)
{
    inStack *stack = readable(options)->stack;
    return stack ? inStackRetain(stack) : nullptr;
}
PB_BOOL inFilterOptionsHasStack(inFilterOptions *options) { return PB_BOOL_FROM(readable(options)->stack); }
// Leaves the stack name alone: the two are independent, and both can be set at once.
void inFilterOptionsSetStack(inFilterOptions **options, inStack *stack)
{
    PB_ASSERT(stack);
    pb::replace(&edit(options)->stack, inStackRetain(stack));
}
void inFilterOptionsDelStack(inFilterOptions **options) { pb::replace(&edit(options)->stack, nullptr); }

pbString *inFilterOptionsStackName(inFilterOptions *options)
{
    return in::retained(readable(options)->slots[kStackName].text);
}
PB_BOOL inFilterOptionsHasStackName(inFilterOptions *options)
{
    return PB_BOOL_FROM(readable(options)->slots[kStackName].text);
}
void inFilterOptionsSetStackName(inFilterOptions **options, pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(csObjectRecordNameOk(name));
    pb::options::setText(edit(options)->slots[kStackName], name);
}
void inFilterOptionsDelStackName(inFilterOptions **options)
{
    // Null text is the "no name" state that inFilterOptionsHasStackName tests for.
    pb::options::setText(edit(options)->slots[kStackName], nullptr);
}

PB_BOOL inFilterOptionsStackAddressPermitted(inFilterOptions *options)
{
    return PB_BOOL_FROM(readable(options)->slots[kStackAddressPermitted].value);
}
void inFilterOptionsSetStackAddressPermitted(inFilterOptions **options, PB_BOOL permitted)
{
    // Any non-zero argument is stored as 1, so 5 and 1 give the same slot value.
    pb::options::setValue(edit(options)->slots[kStackAddressPermitted], permitted ? 1 : 0);
}
PB_BOOL inFilterOptionsStackAddressPermittedDefault(inFilterOptions *options)
{
    return PB_BOOL_FROM(readable(options)->slots[kStackAddressPermitted].isDefault);
}
void inFilterOptionsSetStackAddressPermittedDefault(inFilterOptions **options)
{
    pb::options::setDefault(edit(options)->slots[kStackAddressPermitted], kFilterSettings[kStackAddressPermitted]);
}

PB_INT inFilterOptionsRebuildInterval(inFilterOptions *options)
{
    return readable(options)->slots[kRebuildInterval].value;
}
void inFilterOptionsSetRebuildInterval(inFilterOptions **options, PB_INT milliseconds)
{
    PB_ASSERT(milliseconds > 0);
    pb::options::setValue(edit(options)->slots[kRebuildInterval], milliseconds);
}
PB_BOOL inFilterOptionsRebuildIntervalDefault(inFilterOptions *options)
{
    return PB_BOOL_FROM(readable(options)->slots[kRebuildInterval].isDefault);
}
void inFilterOptionsSetRebuildIntervalDefault(inFilterOptions **options)
{
    // Slot and row must use the same index, or the slot would take another setting's default.
    pb::options::setDefault(edit(options)->slots[kRebuildInterval], kFilterSettings[kRebuildInterval]);
}

}  // extern "C"
