/* The object table. One monitor guards everything; observers are called with it held and the
   update signal is asserted after it is left. Every change keeps what it drops referenced until the
   monitor is left (its own references, the name dictionary retained at its start, an update's
   snapshot), so free functions of dropped objects may use the table.

   The records live in a hash index by name and a tree by object, so a change or a lookup costs the
   same among a hundred thousand records as among ten, whatever the order of the names. The name
   dictionary, a sorted array, is brought up to date only when it is read: inserting each name of an
   update into it moved half the array per record.

   Observers are handed the records under the names they follow, and only when a change touched one
   of those names: handing each the whole dictionary made the next change copy it, so that every
   single change cost the whole table once any observer was registered. An observer changes the
   names it follows with the table monitor held (cs::ObjectTableLock), so no change falls between
   reading their records and following them. */
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"

#include <map>
#include <utility>
#include <vector>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_index.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "cs/cs_module.h"
#include "cs/cs_module_private.h"
#include "cs/cs_private.h"
#include "cs/object/cs_object_domain_observer_private.h"
#include "cs/object/cs_object_multi_observer_private.h"
#include "cs/object/cs_object_observer_private.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_record_private.h"
#include "cs/object/cs_object_set_observer.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace {

/* A record with what the table keeps beside it: its name and object (the record's own), and its
   trace stream. */
struct Entry {
    pb::Ref<csObjectRecord> rec;
    pb::Ref<pbString> name;
    pb::Ref<pbObj> object;
    pb::Ref<trStream> trs;
};

struct ObjectLess {
    bool operator()(pbObj *a, pbObj *b) const { return pbObjCompare(a, b) < 0; }
};

/* A slot of the index by name carries the object too, so a lookup of the object by name stops there. */
struct Named {
    Entry *entry = nullptr;
    pbObj *object = nullptr;
    bool operator==(const Named &) const = default;
};

struct Records {
    pb::StringIndex<Named> byName; /* owns the entries; keyed by each entry's name */
    std::map<pbObj *, Entry *, ObjectLess> byObject;
    /* Names set or deleted since the name dictionary was last brought up to date; past a few, only
       that it is to be made anew. */
    std::vector<pb::Ref<pbString>> changedNames;
    bool remake = false;
    /* Likewise since observers were last handed their records; past a few, all are handed theirs. */
    std::vector<pb::Ref<pbString>> unpublishedNames;
    bool publishAll = false;
    void changed(const pb::Ref<pbString> &name);
};

pbMonitor *cs___Monitor = nullptr;
Records *cs___Records = nullptr;
pbDict *cs___NameDict = nullptr;
pbDict *cs___ObjectObserverImpsDict = nullptr;
pbDict *cs___ObjectMultiObserverImpsDict = nullptr;
pbDict *cs___ObjectDomainObserverImpsDict = nullptr;
pbSignal *cs___UpdateSignal = nullptr;
PB_INT cs___UpdateInProgress = 0;
pbDict *cs___UpdateInProgressObjectTable = nullptr;
PB_BOOL cs___Halted = PB_FALSE;
trStream *cs___Trs = nullptr;

/* Up to this many changed names go into the dictionary one by one; more, and it is made anew
   from the records, sorted once. */
constexpr size_t kFewChanges = 64;

/* Notes a name in a list of the few; past them, only that everything changed. The names are not kept
   past the few: a table changed record by record while no one reads the dictionary would otherwise
   keep every name it ever changed. */
void noteChanged(std::vector<pb::Ref<pbString>> *names, bool *all, const pb::Ref<pbString> &name)
{
    if (*all) return;
    if (names->size() < kFewChanges) {
        names->push_back(name);
        return;
    }
    names->clear();
    *all = true;
}

void Records::changed(const pb::Ref<pbString> &name)
{
    noteChanged(&changedNames, &remake, name);
    noteChanged(&unpublishedNames, &publishAll, name);
}

/* The name dictionary with every change made; the one it replaces goes to *keep, to be released
   after the monitor is left. The monitor is held. */
pbDict *nameDict(pb::Ref<pbDict> *keep)
{
    auto &changed = cs___Records->changedNames;
    if (cs___NameDict && changed.empty() && !cs___Records->remake) return cs___NameDict;
    *keep = pb::adopt(cs___NameDict ? pbDictRetain(cs___NameDict) : nullptr);
    if (cs___NameDict && !cs___Records->remake) {
        for (const auto &name : changed) {
            Entry *e = cs___Records->byName.find(name.get()).entry;
            if (e) pbDictSetStringKey(&cs___NameDict, e->name.get(), csObjectRecordObj(e->rec.get()));
            else pbDictDelStringKey(&cs___NameDict, name.get());
        }
    } else {
        auto names = pb::adopt(pbVectorCreate());
        auto records = pb::adopt(pbVectorCreate());
        cs___Records->byName.forEach([&](pbString *name, const Named &named) {
            pbVectorAppendObj(names.ptr(), pbStringObj(name));
            pbVectorAppendObj(records.ptr(), csObjectRecordObj(named.entry->rec.get()));
        });
        pb::replace(&cs___NameDict, pbDictCreateWithKeysAndValues(names.get(), records.get()));
    }
    changed.clear();
    cs___Records->remake = false;
    return cs___NameDict;
}

Entry *entryByName(pbString *name) { return cs___Records->byName.find(name).entry; }

/* The records under the names (name -> name, or null) as observers are to see them: the table's, or
   during an update, those of the snapshot taken at its start. The monitor is held. */
pbDict *recordsOf(pbDict *optionalNames)
{
    auto records = pb::adopt(pbDictCreate());
    for (PB_INT i = 0; optionalNames && i < pbDictLength(optionalNames); i++) {
        auto name = pb::adopt(pbStringFrom(pbDictKeyAt(optionalNames, i)));
        pb::Ref<pbObj> rec;
        if (cs___UpdateInProgress) rec = pb::adopt(pbDictStringKey(cs___UpdateInProgressObjectTable, name.get()));
        else if (Entry *e = entryByName(name.get())) rec = pb::retain(csObjectRecordObj(e->rec.get()));
        if (rec) pbDictSetStringKey(records.ptr(), name.get(), rec.get());
    }
    return records.release();
}

Entry *entryByObject(pbObj *object)
{
    auto it = cs___Records->byObject.find(object);
    return it == cs___Records->byObject.end() ? nullptr : it->second;
}

using Names = std::vector<pb::Ref<pbString>>;

bool followsAny(pbDict *optionalNames, const Names &changed)
{
    if (!optionalNames || !pbDictLength(optionalNames)) return false;
    for (const auto &name : changed)
        if (pbDictHasStringKey(optionalNames, name.get())) return true;
    return false;
}

/* A set observer's names are retained as they are; the check runs at every change. */
bool setFollowsAny(cs::SetObserver *core, const Names &changed)
{
    return followsAny(pb::adopt(cs::setObserverNames(core)).get(), changed);
}

/* What the table does with one kind of observer implementation: whether it follows any of the
   changed names, the names it follows (name -> name, retained, or null) and the hand-over of their
   records. */
struct Kind {
    bool (*follows)(pbObj *imp, const Names &changed);
    pbDict *(*names)(pbObj *imp);
    void (*handOver)(pbObj *imp, pbDict *records);
};

const Kind kObjectKind = {
    [](pbObj *imp, const Names &changed) {
        auto name = pb::adopt(cs___ObjectObserverImpObservedName(cs___ObjectObserverImpFrom(imp)));
        for (const auto &other : changed)
            if (name && pbObjEquals(pbStringObj(name.get()), pbStringObj(other.get()))) return true;
        return false;
    },
    [](pbObj *imp) { return cs___ObjectObserverImpObservedNames(cs___ObjectObserverImpFrom(imp)); },
    [](pbObj *imp, pbDict *records) {
        cs___ObjectObserverImpSetObjectTable(cs___ObjectObserverImpFrom(imp), records);
    },
};

/* The domain and multi observers: the same shared part, reached through each kind's own. */
template <class Imp, Imp *(*from)(pbObj *), cs::SetObserver *(*core)(Imp *), void (*setTable)(Imp *, pbDict *)>
constexpr Kind setKind()
{
    return {
        [](pbObj *imp, const Names &changed) { return setFollowsAny(core(from(imp)), changed); },
        [](pbObj *imp) { return cs::setObserverNames(core(from(imp))); },
        [](pbObj *imp, pbDict *records) { setTable(from(imp), records); },
    };
}

const Kind kMultiKind = setKind<cs___ObjectMultiObserverImp, cs___ObjectMultiObserverImpFrom, cs::multiObserverCore,
                                cs___ObjectMultiObserverImpSetObjectTable>();
const Kind kDomainKind = setKind<cs___ObjectDomainObserverImp, cs___ObjectDomainObserverImpFrom,
                                 cs::domainObserverCore, cs___ObjectDomainObserverImpSetObjectTable>();

/* Hands an implementation the records under the names it follows; the monitor is held. */
void handOver(const Kind &kind, pbObj *imp)
{
    auto names = pb::adopt(kind.names(imp));
    kind.handOver(imp, pb::adopt(recordsOf(names.get())).get());
}

/* Hands the implementations that follow a name changed since the last hand-over (all of them after
   many changes or the halt) their records, kind by kind, each in its dictionary's order; the
   monitor is held. */
void updateObservers()
{
    const std::pair<pbDict *, const Kind *> kinds[] = {
        {cs___ObjectObserverImpsDict, &kObjectKind},
        {cs___ObjectMultiObserverImpsDict, &kMultiKind},
        {cs___ObjectDomainObserverImpsDict, &kDomainKind},
    };
    const bool all = std::exchange(cs___Records->publishAll, false);
    const Names changed = std::exchange(cs___Records->unpublishedNames, {});
    for (const auto &[imps, kind] : kinds)
        for (PB_INT i = 0; i < pbDictLength(imps); i++) {
            auto imp = pb::adopt(pbDictKeyAt(imps, i));
            if (!all && !kind->follows(imp.get(), changed)) continue;
            handOver(*kind, imp.get());
        }
}

/* What one change holds until the monitor is left. */
struct Held {
    pb::Ref<pbDict> nameDict;
    pb::Ref<csObjectRecord> records[2];
    pb::Ref<trStream> streams[2];
    pb::Ref<pbSignal> replaced;
};

/* Puts a fresh update signal in place and updates the observers; the replaced signal goes to the
   holder, which asserts it after the monitor is left. The name dictionary is dropped (to the holder,
   so what only it held goes when the monitor is left) and made again when it is next read: bringing
   it up to date copies it, as whoever read it last may still hold it, which would cost every change
   the whole table. */
void publish(Held *held)
{
    held->replaced = pb::adopt(cs___UpdateSignal);
    cs___UpdateSignal = pbSignalCreate();
    held->nameDict = pb::adopt(std::exchange(cs___NameDict, nullptr));
    cs___Records->changedNames.clear();
    cs___Records->remake = false;
    updateObservers();
}

/* Takes an entry out of the table; its record and its stream go to the holder's slot i. */
void removeEntry(Entry *e, Held *held, int i)
{
    cs___Records->byName.remove(e->name.get(), Named{e, e->object.get()});
    cs___Records->byObject.erase(e->object.get());
    cs___Records->changed(e->name);
    held->records[i] = std::move(e->rec);
    held->streams[i] = std::move(e->trs);
    delete e;
}

/* Ends a change: outside an update, publishes it. The monitor is held. */
void endChange(Held *held)
{
    if (!cs___UpdateInProgress) publish(held);
}

void assertReplaced(Held *held)
{
    if (held->replaced) pbSignalAssert(held->replaced.get());
}

/* Deletes the entry found (or null) under the monitor; nothing when absent. */
template <class Find>
void deleteRecord(Find find)
{
    Held held;
    {
        pb::MonitorGuard guard(cs___Monitor);
        Entry *e = find();
        if (!e) return;
        removeEntry(e, &held, 0);
        endChange(&held);
    }
    assertReplaced(&held);
}

/* Adds an implementation (mapped to itself) and hands it the records it follows; the monitor is
   held. */
void registerImp(pbDict **imps, pbObj *imp, const Kind &kind)
{
    pbDictSetObjKey(imps, imp, imp);
    handOver(kind, imp);
}

}  // namespace

extern "C" {

void cs___ObjectTableStartup(void)
{
    cs___Halted = PB_FALSE;
    cs___Trs = trStreamCreateCstr("CS_OBJECT_TABLE", -1);
    cs___Monitor = pbMonitorCreate();
    cs___Records = new Records;
    cs___NameDict = pbDictCreate();
    cs___ObjectObserverImpsDict = pbDictCreate();
    cs___ObjectMultiObserverImpsDict = pbDictCreate();
    cs___ObjectDomainObserverImpsDict = pbDictCreate();
    cs___UpdateSignal = pbSignalCreate();
    cs___UpdateInProgress = 0;
    cs___UpdateInProgressObjectTable = nullptr;
    auto moduleStream = pb::adopt(cs___ModuleTrStream());
    if (moduleStream) {
        auto anchor = pb::adopt(trAnchorCreate(moduleStream.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
        trAnchorComplete(anchor.get(), cs___Trs);
    }
}

void cs___ObjectTableHalt(void)
{
    auto oldNameDict = pb::adopt(pbDictCreate());
    std::vector<Entry *> entries;
    {
        pb::MonitorGuard guard(cs___Monitor);
        PB_ASSERT(!cs___Halted);
        std::swap(*oldNameDict.ptr(), cs___NameDict);
        cs___Records->byName.forEach([&](pbString *, const Named &named) { entries.push_back(named.entry); });
        cs___Records->byName.clear();
        cs___Records->byObject.clear();
        cs___Records->changedNames.clear();
        cs___Records->remake = false;
        cs___Records->unpublishedNames.clear();
        cs___Records->publishAll = true;
        cs___Halted = PB_TRUE;
        if (!cs___UpdateInProgress) updateObservers();
    }
    for (Entry *e : entries) delete e;
}

void cs___ObjectTableShutdown(void)
{
    PB_ASSERT(!cs___UpdateInProgress);
    trStreamRelease(cs___Trs);
    cs___Trs = cs___Invalid<trStream>();
    pbMonitorRelease(cs___Monitor);
    cs___Monitor = cs___Invalid<pbMonitor>();
    cs___Records->byName.forEach([](pbString *, const Named &named) { delete named.entry; });
    delete cs___Records;
    cs___Records = nullptr;
    for (pbDict **dict : {&cs___NameDict, &cs___ObjectObserverImpsDict, &cs___ObjectMultiObserverImpsDict,
                          &cs___ObjectDomainObserverImpsDict}) {
        if (*dict) pbDictRelease(*dict);
        *dict = cs___Invalid<pbDict>();
    }
    pbSignalRelease(cs___UpdateSignal);
    cs___UpdateSignal = cs___Invalid<pbSignal>();
    if (cs___UpdateInProgressObjectTable) pbDictRelease(cs___UpdateInProgressObjectTable);
    cs___UpdateInProgressObjectTable = nullptr;
    cs___Halted = PB_FALSE;
    cs___UpdateInProgress = 0;
}

pbVector *csObjectTableRecordsVector(void)
{
    pb::Ref<pbDict> keep;
    pb::MonitorGuard guard(cs___Monitor);
    return pbDictValuesVector(nameDict(&keep));
}

pbVector *csObjectTableRecordsVectorBySort(pbSort *sort)
{
    PB_ASSERT(sort);
    auto all = pb::adopt(csObjectTableRecordsVector());
    auto bySort = pb::adopt(pbVectorCreate());
    for (PB_INT i = 0; i < pbVectorLength(all.get()); i++) {
        auto rec = pb::adopt(csObjectRecordFrom(pbVectorObjAt(all.get(), i)));
        if (csObjectRecordObjectSort(rec.get()) == sort) pbVectorAppendObj(bySort.ptr(), csObjectRecordObj(rec.get()));
    }
    return bySort.release();
}

csObjectRecord *csObjectTableLookupRecordByName(pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(csObjectRecordNameOk( name ));
    pb::MonitorGuard guard(cs___Monitor);
    Entry *e = entryByName(name);
    return e ? pb::retain(e->rec.get()).release() : nullptr;
}

csObjectRecord *csObjectTableLookupRecordByObject(pbObj *object)
{
    PB_ASSERT(object);
    pb::MonitorGuard guard(cs___Monitor);
    Entry *e = entryByObject(object);
    return e ? pb::retain(e->rec.get()).release() : nullptr;
}

pbObj *csObjectTableLookupObjectByName(pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(csObjectRecordNameOk( name ));
    pb::MonitorGuard guard(cs___Monitor);
    pbObj *object = cs___Records->byName.find(name).object;
    return object ? pbObjRetain(object) : nullptr;
}

pbObj *csObjectTableLookupObjectByNameAndSort(pbString *name, pbSort *sort)
{
    PB_ASSERT(sort);
    auto object = pb::adopt(csObjectTableLookupObjectByName(name));
    return object && pbObjSort(object.get()) == sort ? object.release() : nullptr;
}

pbString *csObjectTableLookupNameByObject(pbObj *object)
{
    auto rec = pb::adopt(csObjectTableLookupRecordByObject(object));
    return rec ? csObjectRecordName(rec.get()) : nullptr;
}

void csObjectTableSet(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    auto name = pb::adopt(csObjectRecordName(rec));
    auto object = pb::adopt(csObjectRecordObject(rec));
    Held held;
    pb::Ref<trAnchor> anchor;
    {
        pb::MonitorGuard guard(cs___Monitor);
        if (cs___Halted) return;
        Entry *byName = entryByName(name.get());
        Entry *byObject = entryByObject(object.get());
        if (byObject == byName) byObject = nullptr;
        if (byName) removeEntry(byName, &held, 0);
        if (byObject) removeEntry(byObject, &held, 1);
        auto *e = new Entry{pb::retain(rec), name, object, nullptr};
        cs___Records->byName.add(e->name.get(), Named{e, e->object.get()});
        cs___Records->byObject.emplace(e->object.get(), e);
        cs___Records->changed(name);
        anchor = pb::adopt(trAnchorCreateWithAnnotation(cs___Trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_BACKWARD,
                                                        name.get()));
        e->trs = pb::adopt(cs___ObjectRecordTrace(rec, anchor.get()));
        endChange(&held);
    }
    assertReplaced(&held);
}

void csObjectTableDelByName(pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(csObjectRecordNameOk( name ));
    deleteRecord([name] { return entryByName(name); });
}

void csObjectTableDelByObject(pbObj *object)
{
    PB_ASSERT(object);
    deleteRecord([object] { return entryByObject(object); });
}

void csObjectTableUpdateAddSignalable(pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    pb::MonitorGuard guard(cs___Monitor);
    pbSignalAddSignalable(cs___UpdateSignal, sigb);
}

void csObjectTableUpdateDelSignalable(pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    pb::MonitorGuard guard(cs___Monitor);
    pbSignalDelSignalable(cs___UpdateSignal, sigb);
}

void cs___ObjectTableUpdateBegin(void)
{
    pb::Ref<pbDict> older, keep;
    pb::MonitorGuard guard(cs___Monitor);
    if (!cs___UpdateInProgress) {
        older = pb::adopt(cs___UpdateInProgressObjectTable);
        cs___UpdateInProgressObjectTable = pbDictRetain(nameDict(&keep));
    }
    PB_ASSERT(PB_INT_ADD_OK( cs___UpdateInProgress, 1 ));
    cs___UpdateInProgress++;
}

void cs___ObjectTableUpdateEnd(void)
{
    pb::Ref<pbDict> snapshot;
    Held held;
    {
        pb::MonitorGuard guard(cs___Monitor);
        PB_ASSERT(cs___UpdateInProgress > 0);
        if (--cs___UpdateInProgress > 0) return;
        publish(&held);
        snapshot = pb::adopt(std::exchange(cs___UpdateInProgressObjectTable, nullptr));
    }
    assertReplaced(&held);
}

void cs___ObjectTableObjectObserverImpRegister(cs___ObjectObserverImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(cs___Monitor);
    PB_ASSERT(!pbDictHasObjKey( cs___ObjectObserverImpsDict, cs___ObjectObserverImpObj( imp ) ));
    registerImp(&cs___ObjectObserverImpsDict, cs___ObjectObserverImpObj(imp), kObjectKind);
}

void cs___ObjectTableObjectObserverImpUnregister(cs___ObjectObserverImp *imp)
{
    PB_ASSERT(imp);
    pb::Ref<cs___ObjectObserverImp> held = pb::retain(imp);
    pb::MonitorGuard guard(cs___Monitor);
    PB_ASSERT(pbDictHasObjKey( cs___ObjectObserverImpsDict, cs___ObjectObserverImpObj( imp ) ));
    pbDictDelObjKey(&cs___ObjectObserverImpsDict, cs___ObjectObserverImpObj(imp));
}

void cs___ObjectTableObjectMultiObserverImpRegister(cs___ObjectMultiObserverImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(cs___Monitor);
    PB_ASSERT(!pbDictHasObjKey( cs___ObjectMultiObserverImpsDict, cs___ObjectMultiObserverImpObj( imp ) ));
    registerImp(&cs___ObjectMultiObserverImpsDict, cs___ObjectMultiObserverImpObj(imp), kMultiKind);
}

void cs___ObjectTableObjectMultiObserverImpUnregister(cs___ObjectMultiObserverImp *imp)
{
    PB_ASSERT(imp);
    pb::Ref<pbObj> held = pb::retain(cs___ObjectMultiObserverImpObj(imp));
    pb::MonitorGuard guard(cs___Monitor);
    PB_ASSERT(pbDictHasObjKey( cs___ObjectMultiObserverImpsDict, cs___ObjectMultiObserverImpObj( imp ) ));
    pbDictDelObjKey(&cs___ObjectMultiObserverImpsDict, cs___ObjectMultiObserverImpObj(imp));
}

void cs___ObjectTableObjectDomainObserverImpRegister(cs___ObjectDomainObserverImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(cs___Monitor);
    PB_ASSERT(!pbDictHasObjKey( cs___ObjectDomainObserverImpsDict, cs___ObjectDomainObserverImpObj( imp ) ));
    registerImp(&cs___ObjectDomainObserverImpsDict, cs___ObjectDomainObserverImpObj(imp), kDomainKind);
}

void cs___ObjectTableObjectDomainObserverImpUnregister(cs___ObjectDomainObserverImp *imp)
{
    PB_ASSERT(imp);
    pb::Ref<pbObj> held = pb::retain(cs___ObjectDomainObserverImpObj(imp));
    pb::MonitorGuard guard(cs___Monitor);
    PB_ASSERT(pbDictHasObjKey( cs___ObjectDomainObserverImpsDict, cs___ObjectDomainObserverImpObj( imp ) ));
    pbDictDelObjKey(&cs___ObjectDomainObserverImpsDict, cs___ObjectDomainObserverImpObj(imp));
}

}  // extern "C"

namespace cs {

ObjectTableLock::ObjectTableLock() { pbMonitorEnter(cs___Monitor); }

ObjectTableLock::~ObjectTableLock() { pbMonitorLeave(cs___Monitor); }

pbDict *objectTableRecordsOf(const ObjectTableLock &, pbDict *optionalNames) { return recordsOf(optionalNames); }

}  // namespace cs
