/* The object table. One monitor guards everything; observers are called with it held and the
   update signal is asserted after it is left. Every change keeps what it drops referenced until the
   monitor is left (its own references, the name dictionary retained at its start, an update's
   snapshot), so free functions of dropped objects may use the table. */
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"

#include <utility>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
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
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace {

pbMonitor *cs___Monitor = nullptr;
pbDict *cs___NameDict = nullptr;
pbDict *cs___ObjectDict = nullptr;
pbDict *cs___TrsDict = nullptr;
pbDict *cs___ObjectObserverImpsDict = nullptr;
pbDict *cs___ObjectMultiObserverImpsDict = nullptr;
pbDict *cs___ObjectDomainObserverImpsDict = nullptr;
pbSignal *cs___UpdateSignal = nullptr;
PB_INT cs___UpdateInProgress = 0;
pbDict *cs___UpdateInProgressObjectTable = nullptr;
PB_BOOL cs___Halted = PB_FALSE;
trStream *cs___Trs = nullptr;

void handOverMulti(pbObj *imp, pbDict *objectTable)
{
    cs___ObjectMultiObserverImpSetObjectTable(cs___ObjectMultiObserverImpFrom(imp), objectTable);
}

void handOverDomain(pbObj *imp, pbDict *objectTable)
{
    cs___ObjectDomainObserverImpSetObjectTable(cs___ObjectDomainObserverImpFrom(imp), objectTable);
}

void handOverObject(pbObj *imp, pbDict *objectTable)
{
    cs___ObjectObserverImpSetObjectTable(cs___ObjectObserverImpFrom(imp), objectTable);
}

/* Hands the current name dictionary to every registered implementation, kind by kind, each in its
   dictionary's order; the monitor is held. */
void updateObservers()
{
    const std::pair<pbDict *, void (*)(pbObj *, pbDict *)> kinds[] = {
        {cs___ObjectObserverImpsDict, handOverObject},
        {cs___ObjectMultiObserverImpsDict, handOverMulti},
        {cs___ObjectDomainObserverImpsDict, handOverDomain},
    };
    for (const auto &[imps, handOver] : kinds)
        for (PB_INT i = 0; i < pbDictLength(imps); i++)
            handOver(pb::adopt(pbDictKeyAt(imps, i)).get(), cs___NameDict);
}

/* Puts a fresh update signal in place and updates the observers; gives the replaced signal, which
   the caller asserts after the monitor is left. */
pb::Ref<pbSignal> publish()
{
    auto replaced = pb::adopt(cs___UpdateSignal);
    cs___UpdateSignal = pbSignalCreate();
    updateObservers();
    return replaced;
}

/* What one change holds until the monitor is left. */
struct Held {
    pb::Ref<pbDict> nameDict;
    pb::Ref<csObjectRecord> records[2];
    pb::Ref<trStream> streams[2];
    pb::Ref<pbSignal> replaced;
};

/* Takes a record out of the three dictionaries; its reference and its stream go to the holder. The
   keys a record replacing it sets at once (an equal name, an equal object; null: none) stay, to be
   overwritten in place: a pair taken out of a large dictionary and put back moves half of it twice,
   which made setting every record of a large table again quadratic. */
void removeRecord(pb::Ref<csObjectRecord> &&rec, pb::Ref<csObjectRecord> *heldRecord, pb::Ref<trStream> *heldStream,
                  pbString *nextName = nullptr, pbObj *nextObject = nullptr)
{
    auto name = pb::adopt(csObjectRecordName(rec.get()));
    auto object = pb::adopt(csObjectRecordObject(rec.get()));
    *heldStream = pb::adopt(trStreamFrom(pbDictObjKey(cs___TrsDict, object.get())));
    if (!nextName || !pbStringEquals(name.get(), nextName)) pbDictDelStringKey(&cs___NameDict, name.get());
    if (!nextObject || pbObjCompare(object.get(), nextObject) != 0) {
        pbDictDelObjKey(&cs___ObjectDict, object.get());
        pbDictDelObjKey(&cs___TrsDict, object.get());
    }
    *heldRecord = std::move(rec);
}

/* Ends a change: outside an update, publishes it. The monitor is held. */
void endChange(Held *held)
{
    if (!cs___UpdateInProgress) held->replaced = publish();
}

void assertReplaced(Held *held)
{
    if (held->replaced) pbSignalAssert(held->replaced.get());
}

/* Deletes the record found (retained, or null) under the monitor; nothing when absent. */
template <class Find>
void deleteRecord(Find find)
{
    Held held;
    {
        pb::MonitorGuard guard(cs___Monitor);
        auto rec = pb::adopt(find());
        if (!rec) return;
        if (!cs___UpdateInProgress) held.nameDict = pb::retain(cs___NameDict);
        removeRecord(std::move(rec), &held.records[0], &held.streams[0]);
        endChange(&held);
    }
    assertReplaced(&held);
}

/* Adds an implementation (mapped to itself) and hands it the current name dictionary. */
void registerImp(pbDict **imps, pbObj *imp, void (*handOver)(pbObj *, pbDict *))
{
    pbDictSetObjKey(imps, imp, imp);
    handOver(imp, cs___NameDict);
}

}  // namespace

extern "C" {

void cs___ObjectTableStartup(void)
{
    cs___Halted = PB_FALSE;
    cs___Trs = trStreamCreateCstr("CS_OBJECT_TABLE", -1);
    cs___Monitor = pbMonitorCreate();
    cs___NameDict = pbDictCreate();
    cs___ObjectDict = pbDictCreate();
    cs___TrsDict = pbDictCreate();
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
    pb::Ref<pbDict> old[] = {pb::adopt(pbDictCreate()), pb::adopt(pbDictCreate()), pb::adopt(pbDictCreate())};
    {
        pb::MonitorGuard guard(cs___Monitor);
        PB_ASSERT(!cs___Halted);
        std::swap(*old[0].ptr(), cs___NameDict);
        std::swap(*old[1].ptr(), cs___ObjectDict);
        std::swap(*old[2].ptr(), cs___TrsDict);
        cs___Halted = PB_TRUE;
        if (!cs___UpdateInProgress) updateObservers();
    }
}

void cs___ObjectTableShutdown(void)
{
    PB_ASSERT(!cs___UpdateInProgress);
    trStreamRelease(cs___Trs);
    cs___Trs = cs___Invalid<trStream>();
    pbMonitorRelease(cs___Monitor);
    cs___Monitor = cs___Invalid<pbMonitor>();
    for (pbDict **dict : {&cs___NameDict, &cs___ObjectDict, &cs___TrsDict, &cs___ObjectObserverImpsDict,
                          &cs___ObjectMultiObserverImpsDict, &cs___ObjectDomainObserverImpsDict}) {
        pbDictRelease(*dict);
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
    pb::MonitorGuard guard(cs___Monitor);
    return pbDictValuesVector(cs___NameDict);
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
    return csObjectRecordFrom(pbDictStringKey(cs___NameDict, name));
}

csObjectRecord *csObjectTableLookupRecordByObject(pbObj *object)
{
    PB_ASSERT(object);
    pb::MonitorGuard guard(cs___Monitor);
    return csObjectRecordFrom(pbDictObjKey(cs___ObjectDict, object));
}

pbObj *csObjectTableLookupObjectByName(pbString *name)
{
    auto rec = pb::adopt(csObjectTableLookupRecordByName(name));
    return rec ? csObjectRecordObject(rec.get()) : nullptr;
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
    pb::Ref<trStream> trs;
    {
        pb::MonitorGuard guard(cs___Monitor);
        if (cs___Halted) return;
        if (!cs___UpdateInProgress) held.nameDict = pb::retain(cs___NameDict);
        auto byName = pb::adopt(csObjectRecordFrom(pbDictStringKey(cs___NameDict, name.get())));
        auto byObject = pb::adopt(csObjectRecordFrom(pbDictObjKey(cs___ObjectDict, object.get())));
        if (byObject.get() == byName.get()) byObject = nullptr;
        if (byName) removeRecord(std::move(byName), &held.records[0], &held.streams[0], name.get(), object.get());
        if (byObject) removeRecord(std::move(byObject), &held.records[1], &held.streams[1], name.get(), object.get());
        pbDictSetStringKey(&cs___NameDict, name.get(), csObjectRecordObj(rec));
        pbDictSetObjKey(&cs___ObjectDict, object.get(), csObjectRecordObj(rec));
        anchor = pb::adopt(trAnchorCreateWithAnnotation(cs___Trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_BACKWARD,
                                                        name.get()));
        trs = pb::adopt(cs___ObjectRecordTrace(rec, anchor.get()));
        pbDictSetObjKey(&cs___TrsDict, object.get(), trStreamObj(trs.get()));
        endChange(&held);
    }
    assertReplaced(&held);
}

void csObjectTableDelByName(pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(csObjectRecordNameOk( name ));
    deleteRecord([name] { return csObjectRecordFrom(pbDictStringKey(cs___NameDict, name)); });
}

void csObjectTableDelByObject(pbObj *object)
{
    PB_ASSERT(object);
    deleteRecord([object] { return csObjectRecordFrom(pbDictObjKey(cs___ObjectDict, object)); });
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
    pb::Ref<pbDict> older;
    pb::MonitorGuard guard(cs___Monitor);
    if (!cs___UpdateInProgress) {
        older = pb::adopt(cs___UpdateInProgressObjectTable);
        cs___UpdateInProgressObjectTable = pbDictRetain(cs___NameDict);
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
        held.replaced = publish();
        snapshot = pb::adopt(std::exchange(cs___UpdateInProgressObjectTable, nullptr));
    }
    assertReplaced(&held);
}

void cs___ObjectTableObjectObserverImpRegister(cs___ObjectObserverImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(cs___Monitor);
    PB_ASSERT(!pbDictHasObjKey( cs___ObjectObserverImpsDict, cs___ObjectObserverImpObj( imp ) ));
    registerImp(&cs___ObjectObserverImpsDict, cs___ObjectObserverImpObj(imp), handOverObject);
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
    registerImp(&cs___ObjectMultiObserverImpsDict, cs___ObjectMultiObserverImpObj(imp), handOverMulti);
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
    registerImp(&cs___ObjectDomainObserverImpsDict, cs___ObjectDomainObserverImpObj(imp), handOverDomain);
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
