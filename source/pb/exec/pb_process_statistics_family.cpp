/* Process statistics families. */
#include "pb/exec/pb_process_statistics_family.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_keyed_items_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

/* The snapshots by identifier. */
struct SnapshotTraits {
    using Item = pbProcessStatistics;
    using Key = pbIdentifier;
    static constexpr auto itemFrom = pbProcessStatisticsFrom;
    static constexpr auto keyFrom = pbIdentifierFrom;
    static constexpr auto keyOf = pbProcessStatisticsIdentifier;
    static constexpr auto itemStore = pbProcessStatisticsStore;
    static constexpr auto itemRestore = pbProcessStatisticsTryRestore;
};
using Snapshots = pb::KeyedItems<SnapshotTraits>;

// One index serves both the groups array of a family and kGroupKeys, so the enumerators and the
// keys must stay in the same order: kPastSinceReset is 1 and picks "pastSinceReset". kGroupCount
// has to stay last, since it sizes both arrays and ends the loops. A new enumerator without a key
// would leave a null pointer in kGroupKeys.
enum GroupIndex { kPast, kPastSinceReset, kCurrentSinceCreation, kCurrentSinceReset, kGroupCount };

/* The store keys of the groups, by index. */
constexpr const char *kGroupKeys[kGroupCount] = {"past", "pastSinceReset", "currentSinceCreation",
                                                 "currentSinceReset"};

}  // namespace

// A family owns one reference to each member it holds. Both constructors set name and processes,
// so the other functions use these two without a null test, while a group slot may be empty at any
// time.
struct pbProcessStatisticsFamily {
    pbObj obj;
    pbString *name;
    // Null means that the group is absent, which differs from a present group whose sums are all
    // 0.
    pbProcessStatisticsGroup *groups[kGroupCount];
    pbDict *processes; /* identifier -> snapshot */
};

namespace {

// Gives up the family's own references only; groups and snapshots shared with a copy live on
// there. An empty group slot is normal, hence the test in the loop.
void familyFree(pbObj *obj)
{
    pbProcessStatisticsFamily *family = (pbProcessStatisticsFamily *)obj;
    if (family->name) pbStringRelease(family->name);
    for (pbProcessStatisticsGroup *group : family->groups)
        if (group) pbProcessStatisticsGroupRelease(group);
    if (family->processes) pbDictRelease(family->processes);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_PROCESS_STATISTICS_FAMILY, pbProcessStatisticsFamily, pbProcessStatisticsFamily, familyFree,
               nullptr, nullptr);

namespace {

// Every setter and deleter goes through here before it writes. With a shared family, *family is
// moved to a copy and the other holders keep the old object unchanged, so callers must write
// through the returned pointer and not through one they read earlier.
pbProcessStatisticsFamily *makePrivate(pbProcessStatisticsFamily **family)
{
    PB_ASSERT(family);
    PB_ASSERT(*family);
    // The pb:: qualifier is needed: the plain name would find this one-argument function instead
    // of the template that takes the copy function.
    return pb::makePrivate(family, pbProcessStatisticsFamilyCreateFrom);
}

// Returns a reference of the caller's own, to be released by the caller, or null when the slot is
// empty.
pbProcessStatisticsGroup *group(pbProcessStatisticsFamily *family, GroupIndex at)
{
    PB_ASSERT(family);
    return family->groups[at] ? pbProcessStatisticsGroupRetain(family->groups[at]) : nullptr;
}

PB_BOOL hasGroup(pbProcessStatisticsFamily *family, GroupIndex at)
{
    PB_ASSERT(family);
    return family->groups[at] != nullptr;
}

// Null is refused here; a group is taken away with delGroup instead. The caller keeps its own
// reference to the group.
void setGroup(pbProcessStatisticsFamily **family, GroupIndex at, pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    pbProcessStatisticsFamily *f = makePrivate(family);
    // The argument is evaluated first, so the new reference exists before the slot is touched.
    // That matters when the group passed in is the one already in the slot.
    pb::replace(&f->groups[at], pbProcessStatisticsGroupRetain(group));
}

// Deleting an absent group leaves the slot null, but a shared family is still copied first.
void delGroup(pbProcessStatisticsFamily **family, GroupIndex at)
{
    pbProcessStatisticsFamily *f = makePrivate(family);
    pb::replace(&f->groups[at], nullptr);
}

}  // namespace

extern "C" {

// The new family has no groups, as the slots are left as the object creation set them, and an
// empty dictionary rather than a null one, which the snapshot functions rely on.
pbProcessStatisticsFamily *pbProcessStatisticsFamilyCreate(pbString *name)
{
    PB_ASSERT(pbNameOk( name, PB_TRUE ));
    pbProcessStatisticsFamily *family = pbProcessStatisticsFamilyCreateObj();
    family->name = pbStringRetain(name);
    family->processes = pbDictCreate();
    return family;
}

// The copy function behind makePrivate. It is shallow: it takes new references to the same name,
// groups and dictionary, so its cost does not grow with the number of snapshots.
pbProcessStatisticsFamily *pbProcessStatisticsFamilyCreateFrom(pbProcessStatisticsFamily *source)
{
    PB_ASSERT(source);
    pbProcessStatisticsFamily *family = pbProcessStatisticsFamilyCreateObj();
    family->name = pbStringRetain(source->name);
    for (int i = 0; i < kGroupCount; i++)
        if (source->groups[i]) family->groups[i] = pbProcessStatisticsGroupRetain(source->groups[i]);
    family->processes = pbDictRetain(source->processes);
    return family;
}

pbString *pbProcessStatisticsFamilyName(pbProcessStatisticsFamily *family)
{
    PB_ASSERT(family);
    return pbStringRetain(family->name);
}

void pbProcessStatisticsFamilySetName(pbProcessStatisticsFamily **family, pbString *name)
{
    PB_ASSERT(pbNameOk( name, PB_TRUE ));
    pbProcessStatisticsFamily *f = makePrivate(family);
    pb::replace(&f->name, pbStringRetain(name));
}

// The group functions from here on only fix the index; ownership, null results and copying are
// settled in group, hasGroup, setGroup and delGroup.
pbProcessStatisticsGroup *pbProcessStatisticsFamilyGroupPast(pbProcessStatisticsFamily *family)
{
    return group(family, kPast);
}

PB_BOOL pbProcessStatisticsFamilyHasGroupPast(pbProcessStatisticsFamily *family) { return hasGroup(family, kPast); }

void pbProcessStatisticsFamilySetGroupPast(pbProcessStatisticsFamily **family, pbProcessStatisticsGroup *group)
{
    setGroup(family, kPast, group);
}

void pbProcessStatisticsFamilyDelGroupPast(pbProcessStatisticsFamily **family) { delGroup(family, kPast); }

pbProcessStatisticsGroup *pbProcessStatisticsFamilyGroupPastSinceReset(pbProcessStatisticsFamily *family)
{
    return group(family, kPastSinceReset);
}

PB_BOOL pbProcessStatisticsFamilyHasGroupPastSinceReset(pbProcessStatisticsFamily *family)
{
    return hasGroup(family, kPastSinceReset);
}

void pbProcessStatisticsFamilySetGroupPastSinceReset(pbProcessStatisticsFamily **family,
                                                     pbProcessStatisticsGroup *group)
{
    setGroup(family, kPastSinceReset, group);
}

void pbProcessStatisticsFamilyDelGroupPastSinceReset(pbProcessStatisticsFamily **family)
{
    delGroup(family, kPastSinceReset);
}

pbProcessStatisticsGroup *pbProcessStatisticsFamilyGroupCurrentSinceCreation(pbProcessStatisticsFamily *family)
{
    return group(family, kCurrentSinceCreation);
}

PB_BOOL pbProcessStatisticsFamilyHasGroupCurrentSinceCreation(pbProcessStatisticsFamily *family)
{
    return hasGroup(family, kCurrentSinceCreation);
}

void pbProcessStatisticsFamilySetGroupCurrentSinceCreation(pbProcessStatisticsFamily **family,
                                                           pbProcessStatisticsGroup *group)
{
    setGroup(family, kCurrentSinceCreation, group);
}

void pbProcessStatisticsFamilyDelGroupCurrentSinceCreation(pbProcessStatisticsFamily **family)
{
    delGroup(family, kCurrentSinceCreation);
}

pbProcessStatisticsGroup *pbProcessStatisticsFamilyGroupCurrentSinceReset(pbProcessStatisticsFamily *family)
{
    return group(family, kCurrentSinceReset);
}

PB_BOOL pbProcessStatisticsFamilyHasGroupCurrentSinceReset(pbProcessStatisticsFamily *family)
{
    return hasGroup(family, kCurrentSinceReset);
}

void pbProcessStatisticsFamilySetGroupCurrentSinceReset(pbProcessStatisticsFamily **family,
                                                        pbProcessStatisticsGroup *group)
{
    setGroup(family, kCurrentSinceReset, group);
}

void pbProcessStatisticsFamilyDelGroupCurrentSinceReset(pbProcessStatisticsFamily **family)
{
    delGroup(family, kCurrentSinceReset);
}

PB_INT pbProcessStatisticsFamilyProcessesLength(pbProcessStatisticsFamily *family)
{
    PB_ASSERT(family);
    return Snapshots::length(family->processes);
}

// The index counts in the same dictionary as in pbProcessStatisticsFamilyProcessAt, so the same
// idx gives the identifier and its snapshot as long as the family is not changed in between.
pbIdentifier *pbProcessStatisticsFamilyProcessIdentifierAt(pbProcessStatisticsFamily *family, PB_INT idx)
{
    PB_ASSERT(family);
    return Snapshots::keyAt(family->processes, idx);
}

pbProcessStatistics *pbProcessStatisticsFamilyProcessAt(pbProcessStatisticsFamily *family, PB_INT idx)
{
    PB_ASSERT(family);
    return Snapshots::at(family->processes, idx);
}

pbVector *pbProcessStatisticsFamilyProcessesVector(pbProcessStatisticsFamily *family)
{
    PB_ASSERT(family);
    return Snapshots::vector(family->processes);
}

PB_BOOL pbProcessStatisticsFamilyHasProcess(pbProcessStatisticsFamily *family, pbIdentifier *identifier)
{
    PB_ASSERT(family);
    PB_ASSERT(identifier);
    return Snapshots::has(family->processes, identifier);
}

void pbProcessStatisticsFamilySetProcess(pbProcessStatisticsFamily **family, pbProcessStatistics *statistics)
{
    PB_ASSERT(statistics);
    // A freshly copied family still shares its dictionary with the source. Passing the address of
    // the field lets the dictionary be exchanged for a changed one in this family alone.
    Snapshots::set(&makePrivate(family)->processes, statistics);
}

void pbProcessStatisticsFamilyDelProcess(pbProcessStatisticsFamily **family, pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    Snapshots::del(&makePrivate(family)->processes, identifier);
}

void pbProcessStatisticsFamilyClearProcesses(pbProcessStatisticsFamily **family)
{
    pbDictClear(&makePrivate(family)->processes);
}

void pbProcessStatisticsFamilySetProcessesVector(pbProcessStatisticsFamily **family, pbVector *vec)
{
    PB_ASSERT(vec);
    // Checked for the whole vector up front, because the key of each entry is read from the item
    // itself, which works for snapshots only.
    PB_ASSERT(pbVectorContainsOnly( vec, pbProcessStatisticsSort() ));
    Snapshots::setVector(&makePrivate(family)->processes, vec);
}

// An absent group writes no key at all. A family with only kPast and kCurrentSinceReset set gives
// "name", "past", "currentSinceReset" and "processes", and pbProcessStatisticsFamilyTryRestore
// reads the two missing keys as empty slots.
pbStore *pbProcessStatisticsFamilyStore(pbProcessStatisticsFamily *family)
{
    PB_ASSERT(family);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "name", -1, family->name);
    for (int i = 0; i < kGroupCount; i++) {
        if (!family->groups[i]) continue;
        // The adopted sub-store is released at the end of each turn, on top of whatever the outer
        // store keeps.
        auto sub = pb::adopt(pbProcessStatisticsGroupStore(family->groups[i]));
        pbStoreSetStoreCstr(store.ptr(), kGroupKeys[i], -1, sub.get());
    }
    Snapshots::store(store.ptr(), "processes", family->processes);
    return store.release();
}

// Builds the family step by step and returns null at the first bad part; the adopted references
// then release everything built so far.
pbProcessStatisticsFamily *pbProcessStatisticsFamilyTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto name = pb::adopt(pbStoreValueCstr(store, "name", -1));
    // Tested before the create call, which aborts on an invalid name: bad stored data has to end
    // in null, not in an abort.
    if (!name || !pbNameOk(name.get(), PB_TRUE)) return nullptr;
    auto family = pb::adopt(pbProcessStatisticsFamilyCreate(name.get()));
    for (int i = 0; i < kGroupCount; i++) {
        // A missing key is a valid absent group. A key that is there but yields no sub-store, or
        // one that is no valid group, fails the whole restore.
        if (!pbStoreHasAddressCstr(store, kGroupKeys[i], -1)) continue;
        auto sub = pb::adopt(pbStoreStoreCstr(store, kGroupKeys[i], -1));
        if (!sub) return nullptr;
        auto group = pb::adopt(pbProcessStatisticsGroupTryRestore(sub.get()));
        if (!group) return nullptr;
        setGroup(family.ptr(), (GroupIndex)i, group.get());
    }
    // The dictionary is written directly, without makePrivate, because the family was created
    // above and nobody else holds it yet.
    if (!Snapshots::restore(&family.get()->processes, store, "processes", Snapshots::Invalid::kFail)) return nullptr;
    return family.release();
}

}  // extern "C"
