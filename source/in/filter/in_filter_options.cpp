/* Filter options: the entries and stack name, and two settings with default marks driven by the
   settings table every options type of the library shares. */
#include "in/filter/in_filter_options.h"

#include "cs/object/cs_object_record.h"
#include "in/base/in_settings_private.h"
#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

enum : size_t { kStackAddressPermitted, kRebuildInterval, kCount };

constexpr in::settings::Setting kFilterSettings[kCount] = {
    {"stackAddressPermitted", true, 1, 0},
    {"rebuildInterval", false, 600000, 1},
};

}  // namespace

struct inFilterOptions {
    pbObj obj;
    pbVector *entries;
    inStack *stack;
    pbString *stackName;
    in::settings::Slot slots[kCount];
};

namespace {

void filterOptionsFree(pbObj *obj)
{
    inFilterOptions *options = inFilterOptionsFrom(obj);
    pb::replace(&options->entries, nullptr);
    pb::replace(&options->stack, nullptr);
    pb::replace(&options->stackName, nullptr);
}

inFilterOptions *edit(inFilterOptions **options) { return in::editable(options, inFilterOptionsCreateFrom); }

inFilterOptions *readable(inFilterOptions *options)
{
    PB_ASSERT(options);
    return options;
}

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
    in::settings::reset(options->slots, kFilterSettings);
    return options;
}

inFilterOptions *inFilterOptionsCreateFrom(inFilterOptions *source)
{
    PB_ASSERT(source);
    inFilterOptions *options = inFilterOptionsCreateObj();
    options->entries = pbVectorRetain(source->entries);
    if (source->stack) options->stack = inStackRetain(source->stack);
    if (source->stackName) options->stackName = pbStringRetain(source->stackName);
    for (size_t i = 0; i < kCount; i++) options->slots[i] = source->slots[i];
    return options;
}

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
    if (options->stackName) pbStoreSetValueCstr(store.ptr(), "stackName", -1, options->stackName);
    in::settings::store(store.ptr(), options->slots, kFilterSettings, full);
    return store.release();
}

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
    if (auto name = pb::adopt(pbStoreValueCstr(store, "stackName", -1)))
        if (csObjectRecordNameOk(name.get())) options->stackName = name.release();
    in::settings::restore(store, options->slots, kFilterSettings);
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
    PB_ASSERT(pbVectorContainsOnly(entries, inFilterEntrySort()));
    pb::replace(&edit(options)->entries, pbVectorRetain(entries));
}

void inFilterOptionsClearEntries(inFilterOptions **options) { pb::replace(&edit(options)->entries, pbVectorCreate()); }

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
void inFilterOptionsSetStack(inFilterOptions **options, inStack *stack)
{
    PB_ASSERT(stack);
    pb::replace(&edit(options)->stack, inStackRetain(stack));
}
void inFilterOptionsDelStack(inFilterOptions **options) { pb::replace(&edit(options)->stack, nullptr); }

pbString *inFilterOptionsStackName(inFilterOptions *options)
{
    pbString *name = readable(options)->stackName;
    return name ? pbStringRetain(name) : nullptr;
}
PB_BOOL inFilterOptionsHasStackName(inFilterOptions *options) { return PB_BOOL_FROM(readable(options)->stackName); }
void inFilterOptionsSetStackName(inFilterOptions **options, pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(csObjectRecordNameOk(name));
    pb::replace(&edit(options)->stackName, pbStringRetain(name));
}
void inFilterOptionsDelStackName(inFilterOptions **options) { pb::replace(&edit(options)->stackName, nullptr); }

PB_BOOL inFilterOptionsStackAddressPermitted(inFilterOptions *options)
{
    return PB_BOOL_FROM(readable(options)->slots[kStackAddressPermitted].value);
}
void inFilterOptionsSetStackAddressPermitted(inFilterOptions **options, PB_BOOL permitted)
{
    edit(options)->slots[kStackAddressPermitted] = {0, permitted ? 1 : 0};
}
PB_BOOL inFilterOptionsStackAddressPermittedDefault(inFilterOptions *options)
{
    return PB_BOOL_FROM(readable(options)->slots[kStackAddressPermitted].isDefault);
}
void inFilterOptionsSetStackAddressPermittedDefault(inFilterOptions **options)
{
    edit(options)->slots[kStackAddressPermitted] = {1, kFilterSettings[kStackAddressPermitted].defaultValue};
}

PB_INT inFilterOptionsRebuildInterval(inFilterOptions *options)
{
    return readable(options)->slots[kRebuildInterval].value;
}
void inFilterOptionsSetRebuildInterval(inFilterOptions **options, PB_INT milliseconds)
{
    PB_ASSERT(milliseconds > 0);
    edit(options)->slots[kRebuildInterval] = {0, milliseconds};
}
PB_BOOL inFilterOptionsRebuildIntervalDefault(inFilterOptions *options)
{
    return PB_BOOL_FROM(readable(options)->slots[kRebuildInterval].isDefault);
}
void inFilterOptionsSetRebuildIntervalDefault(inFilterOptions **options)
{
    edit(options)->slots[kRebuildInterval] = {1, kFilterSettings[kRebuildInterval].defaultValue};
}

}  // extern "C"
