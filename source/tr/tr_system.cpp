/* The trace system: the slot table of live streams, their properties, the backend sets and the
   routing of events to them, registration with the replay of the current state, time
   synchronisation. Links and marks are in tr_system_link and tr_system_mark. */
#include "tr/tr_mark_private.h"
#include "tr/tr_property_value_private.h"
#include "tr/tr_system.h"

#include <algorithm>
#include <vector>

#include "pb/base/pb_barrier.h"
#include "pb/base/pb_name.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_private.h"
#include "tr/tr_system_private.h"

extern "C" {

// Keeps a table of live streams and passes what happens to them on to the registered backends. A
// stream takes a slot from the free list when it starts, is known by the slot's index, and gives
// the slot back when it ends. Properties and links stay in the slot and messages do not, so a
// backend that registers later is sent the stream starts, then properties and links in time order,
// but no earlier messages. Guard holds the lock over this state, and its destructor also runs the
// hand-overs that callbacks asked for. Startup must come first, then a time synchronisation,
// before a stream or backend is accepted.
pbIdentifier *tr___SystemIdent = nullptr;
pbRegion *tr___SystemRegion = nullptr;
// Holds pointers and not the slots themselves, so a slot keeps its address when the array is
// reallocated to grow.
tr___SystemStream **tr___SystemStreamsArray = nullptr;
PB_INT tr___SystemStreamsArrayLength = 0;
// A slot is in either the free or the used list, never both, because the two lists share its prev
// and next fields.
tr___SystemStream *tr___SystemStreamsFreeFirst = nullptr;
tr___SystemStream *tr___SystemStreamsFreeLast = nullptr;
tr___SystemStream *tr___SystemStreamsUsedFirst = nullptr;
tr___SystemStream *tr___SystemStreamsUsedLast = nullptr;
tr___SystemLinkEntry *tr___SystemLinksFreeFirst = nullptr;
tr___SystemLinkEntry *tr___SystemLinksFreeLast = nullptr;
PB_INT tr___SystemLinksFreeLength = 0;
// Stays -1 until the first time synchronisation; assertTimeSynced relies on that.
PB_INT tr___SystemTimeSyncTimestamp = -1;
pbTime *tr___SystemTimeSyncTime = nullptr;
PB_INT tr___SystemTimeSyncUtcOffset = 0;
// Holds each registered backend once, with the backend as both key and value. The four vectors
// below sort the same backends by what they receive.
pbDict *tr___SystemBackendsDict = nullptr;
// A backend goes into either the all-streams or the marked set, and also into the high-volume set
// beside it unless it ignores such messages.
pbVector *tr___SystemBackendsAll = nullptr;
pbVector *tr___SystemBackendsAllHighVolume = nullptr;
pbVector *tr___SystemBackendsMarked = nullptr;
pbVector *tr___SystemBackendsMarkedHighVolume = nullptr;
// Asserted at the end of a registration and not reset when backends leave, so it tells that a
// backend has been registered at some time, not that one is there now.
pbSignal *tr___SystemBackendRegistered = nullptr;

}  // extern "C"

namespace tr::sys {

// Copies of whether the sets are empty, kept so that callers can ask without taking the lock. The
// answer may be out of date a moment later; the routing itself reads the sets under the lock.
std::atomic<PB_BOOL> acceptsMessages{PB_FALSE};
std::atomic<PB_BOOL> acceptsHighVolumeMessages{PB_FALSE};

namespace {

// Tells the two record types apart by their sort, so one sorting function can serve property and
// link vectors alike.
PB_INT timestampOf(pbObj *record)
{
    if (pbObjSort(record) == &tr___sort_TR___SYSTEM_PROPERTY_RECORD)
        return reinterpret_cast<tr___SystemPropertyRecord *>(record)->timestamp;
    return tr___SystemLinkRecordFrom(record)->timestamp;
}

}  // namespace

// Replaces the vector by a sorted one. The sort is stable: records with timestamps 5, 3, 5 come
// out as 3, 5, 5 with the two fives in the order they were collected.
void sortByTimestamp(pbVector **records)
{
    PB_INT n = pbVectorLength(*records);
    if (n < 2) return;
    pbObj **backing = pbVectorBacking(*records);
    // These are plain pointers without references; the old vector keeps the records alive until it
    // is replaced at the end.
    std::vector<pbObj *> sorted(backing, backing + n);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](pbObj *a, pbObj *b) { return timestampOf(a) < timestampOf(b); });
    auto out = pb::adopt(pbVectorCreate());
    for (pbObj *record : sorted) pbVectorAppendObj(out.ptr(), record);
    pb::replace(records, out.release());
}

/* A property as set: what its record holds but the stream's index. A stream's properties are kept
   in name order (the string compare), each once; a record object is made of one only for a replay,
   so a property set while no backend is registered costs three words, not an object. A slot keeps
   its list from one stream to the next, so a stream's properties cost no container of their own. */
struct PropertyEntry {
    // The time the value was set. A replay passes this on, so a late backend sees when the change
    // happened and not when it registered.
    PB_INT timestamp;
    pbString *name;
    trPropertyValue *value;
};

struct PropertyList {
    std::vector<PropertyEntry> entries;

    /* The first entry whose name does not order before name. */
    std::vector<PropertyEntry>::iterator find(pbString *name)
    {
        // The pointer comparison comes first to save the string compare when both are the same
        // object. The result is also the place to insert: with entries a and c, looking for b
        // gives c, and b belongs before it.
        return std::lower_bound(entries.begin(), entries.end(), name, [](const PropertyEntry &e, pbString *n) {
            return e.name != n && pbObjCompare(pbStringObj(e.name), pbStringObj(n)) < 0;
        });
    }

    // Needed after find, which gives a position whether or not the name is there. The position may
    // be the end, so that is tested before the entry is read.
    bool holds(std::vector<PropertyEntry>::iterator at, pbString *name)
    {
        return at != entries.end() && (at->name == name || pbStringEquals(at->name, name));
    }

    // Gives up the entry's two references but leaves the entry in the vector with dangling
    // pointers; the caller must overwrite or erase it at once.
    static void release(PropertyEntry &e)
    {
        pbStringRelease(e.name);
        trPropertyValueRelease(e.value);
    }

    void clear()
    {
        for (PropertyEntry &e : entries) release(e);
        // Clearing a vector keeps its capacity, which the next stream in this slot then uses.
        entries.clear();
    }
};

// A missing annotation equals nothing, not even another missing one.
bool annotationEquals(pbString *a, pbString *b) { return a && b && pbStringEquals(a, b); }

}  // namespace tr::sys

using tr::sys::forEachBackend;

namespace {

// Compares instead of subtracting, since a difference could overflow.
PB_INT compareByTimestamp(PB_INT a, PB_INT b) { return a < b ? -1 : a > b ? 1 : 0; }

// Gives up the references that appendPropertyRecords took for the record.
void propertyRecordFree(pbObj *obj)
{
    auto *rec = reinterpret_cast<tr___SystemPropertyRecord *>(obj);
    if (rec->name) pbStringRelease(rec->name);
    if (rec->value) trPropertyValueRelease(rec->value);
}

PB_INT propertyRecordCompare(pbObj *a, pbObj *b)
{
    return compareByTimestamp(reinterpret_cast<tr___SystemPropertyRecord *>(a)->timestamp,
                              reinterpret_cast<tr___SystemPropertyRecord *>(b)->timestamp);
}

}  // namespace

PB_SORT_DEFINE(tr, TR___SYSTEM_PROPERTY_RECORD, .free = propertyRecordFree, .compare = propertyRecordCompare);
PB_OBJ_CREATE_DEFINE(propertyRecordCreateObj, tr___SystemPropertyRecord, tr___sort_TR___SYSTEM_PROPERTY_RECORD);

// Adds one record per property, in name order and not in time order, so the caller sorts
// afterwards. Records hold their own references to name and value and stay valid if the property
// changes later. A slot that never had a property has no list.
void tr::sys::appendPropertyRecords(tr___SystemStream *stream, pbVector **records)
{
    if (!stream->properties) return;
    for (const PropertyEntry &e : stream->properties->entries) {
        auto rec = pb::adopt(propertyRecordCreateObj());
        rec->timestamp = e.timestamp;
        rec->idx = stream->idx;
        rec->name = pbStringRetain(e.name);
        rec->value = trPropertyValueRetain(e.value);
        pbVectorAppendObj(records, reinterpret_cast<pbObj *>(rec.get()));
    }
}

namespace {

/* Property names that passed the camel-case check, each held so that no other string takes its
   address: most names are the same few strings, set again and again, and not checked again.
   Guarded by the system lock. */
constexpr size_t kCheckedNames = 16;
pbString *checkedNames[kCheckedNames];
size_t checkedNext = 0;

// Recognises a name by its address alone, so an equal name in another string object is checked
// again. The cache is a ring: after place 15 comes (15 + 1) % 16 = 0, and the oldest name gives
// way.
void checkName(pbString *prop)
{
    for (pbString *checked : checkedNames)
        if (checked == prop) return;
    // The check comes before the name is stored, so only names that passed it enter the cache.
    PB_ASSERT(pbNameCamelCaseOk( prop, PB_TRUE ));
    pb::replace(&checkedNames[checkedNext], pbStringRetain(prop));
    checkedNext = (checkedNext + 1) % kCheckedNames;
}

}  // namespace

/* The slot of a live stream; aborts on an index that names none. */
extern "C" tr___SystemStream *tr___SystemStreamLive(PB_INT idx)
{
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < tr___SystemStreamsArrayLength);
    tr___SystemStream *thisStream = tr___SystemStreamsArray[idx];
    PB_ASSERT(thisStream);
    // Slots on the free list exist in the table too, but have no identifier or title. These two
    // asserts are what catches the index of a stream that has ended.
    PB_ASSERT(thisStream->ident);
    PB_ASSERT(thisStream->title);
    return thisStream;
}

namespace {

void assertTimeSynced()
{
    PB_ASSERT(tr___SystemTimeSyncTimestamp >= 0);
    PB_ASSERT(tr___SystemTimeSyncTime);
}

/* Appends TR_STREAMS_GROW empty slots to the table and to the free list, in index order. */
void growStreams()
{
    // Makes sure the new length does not overflow before it is computed.
    PB_ASSERT(PB_INT_ADD_OK( tr___SystemStreamsArrayLength, TR_STREAMS_GROW ));
    PB_INT length = tr___SystemStreamsArrayLength + TR_STREAMS_GROW;
    tr___SystemStreamsArray = static_cast<tr___SystemStream **>(
        pbMemReallocN(tr___SystemStreamsArray, length, (PB_INT)sizeof(tr___SystemStream *)));
    for (PB_INT i = tr___SystemStreamsArrayLength; i < length; i++) {
        auto *slot = static_cast<tr___SystemStream *>(pbMemAlloc((PB_INT)sizeof(tr___SystemStream)));
        // Zeroing gives the slot empty link lists, no property list and no mark; only the index
        // and the start time need other values.
        pbMemSet(slot, 0, (PB_INT)sizeof(tr___SystemStream));
        slot->idx = i;
        slot->startTimestamp = -1;
        slot->prev = tr___SystemStreamsFreeLast;
        if (tr___SystemStreamsFreeLast) tr___SystemStreamsFreeLast->next = slot;
        else tr___SystemStreamsFreeFirst = slot;
        tr___SystemStreamsFreeLast = slot;
        tr___SystemStreamsArray[i] = slot;
    }
    tr___SystemStreamsArrayLength = length;
}

// Works for both lists, but first and last must be the ends of the list that holds the slot. The
// slot's own pointers are cleared, so it can be put into the other list.
void unlinkStream(tr___SystemStream *s, tr___SystemStream **first, tr___SystemStream **last)
{
    if (s->prev) s->prev->next = s->next;
    else *first = s->next;
    if (s->next) s->next->prev = s->prev;
    else *last = s->prev;
    s->prev = s->next = nullptr;
}

void sendStreamStart(pbVector *set, tr___SystemStream *s)
{
    forEachBackend(set, [&](tr___BackendImp *b) {
        tr___BackendImpStreamStart(b, s->startTimestamp, s->idx, s->ident, s->title);
    });
}

/* The all-streams set, then the marked set when the stream is marked. */
template <class F>
void sendToStreamSets(tr___SystemStream *s, F &&f)
{
    // Since a backend is in only one of these two sets, it gets the event once even for a marked
    // stream.
    forEachBackend(tr___SystemBackendsAll, f);
    if (s->marked) forEachBackend(tr___SystemBackendsMarked, f);
}

// Must run after a change to the sets, with the lock still held, or callers go on by the old
// answer.
void updateAcceptFlags()
{
    tr::sys::acceptsMessages.store(pbVectorLength(tr___SystemBackendsAll) || pbVectorLength(tr___SystemBackendsMarked));
    tr::sys::acceptsHighVolumeMessages.store(pbVectorLength(tr___SystemBackendsAllHighVolume) ||
                                             pbVectorLength(tr___SystemBackendsMarkedHighVolume));
}

// A backend that is not in the set is passed over, so unregistering can try all four sets without
// knowing which ones hold it.
void removeFromSet(pbVector **set, pbObj *backend)
{
    PB_INT at = pbVectorIndexOfObj(*set, backend, PB_FALSE);
    if (at >= 0) pbVectorDelAt(set, at);
}

/* Brings the mark relay up to date for the first marked-only backend: every explicit-level mark of
   every marked stream, relayed from there. */
void relayAllMarks()
{
    for (tr___SystemStream *s = tr___SystemStreamsUsedFirst; s; s = s->next) {
        if (!s->marked) continue;
        // The extra reference keeps this dictionary alive for the loop while the relay works on
        // the same streams.
        auto marks = pb::retain(s->marksExplicitLevel);
        for (PB_INT i = 0; i < pbDictLength(marks.get()); i++)
            tr___SystemMarkRelayExplicit(reinterpret_cast<trMark *>(marks->items[i].key), s, nullptr, nullptr);
    }
}

// Adds a backend and brings it up to the current state under the caller's lock. The start call
// comes first because its return value decides the sets. Time follows, then the stream starts, and
// last the properties and links, which refer to streams by index and so need the starts before
// them.
void registerBackend(tr___BackendImp *imp)
{
    tr___BackendImp *reg = imp;
    pbObj *regObj = tr___BackendImpObj(reg);
    assertTimeSynced();
    // Registering the same backend twice aborts; otherwise it would be in the sets twice and get
    // its events double.
    PB_ASSERT(!pbDictHasObjKey( tr___SystemBackendsDict, tr___BackendImpObj( imp ) ));
    pbDictSetObjKey(&tr___SystemBackendsDict, regObj, regObj);

    // Only the low two bits are looked at. A result of 0 means all streams with high-volume
    // messages included.
    PB_INT flags = tr___BackendImpStart(reg, tr___SystemIdent) & 3;
    bool markedOnly = flags & TR_BACKEND_FLAG_MARKED;
    bool highVolume = !(flags & TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
    pbVectorAppendObj(markedOnly ? &tr___SystemBackendsMarked : &tr___SystemBackendsAll, regObj);
    if (highVolume)
        pbVectorAppendObj(markedOnly ? &tr___SystemBackendsMarkedHighVolume : &tr___SystemBackendsAllHighVolume,
                          regObj);
    tr___BackendImpTimeSync(reg, tr___SystemTimeSyncTimestamp, tr___SystemTimeSyncTime, tr___SystemTimeSyncUtcOffset);
    for (tr___SystemStream *s = tr___SystemStreamsUsedFirst; s; s = s->next)
        if (!markedOnly || s->marked) tr___BackendImpStreamStart(reg, s->startTimestamp, s->idx, s->ident, s->title);
    // A length of 1 means this is the first such backend. The relay must run before the loop
    // below, which picks streams by their marked state.
    if (markedOnly && pbVectorLength(tr___SystemBackendsMarked) == 1) relayAllMarks();

    auto props = pb::adopt(pbVectorCreate());
    auto links = pb::adopt(pbVectorCreate());
    for (tr___SystemStream *s = tr___SystemStreamsUsedFirst; s; s = s->next) {
        if (markedOnly && !s->marked) continue;
        tr::sys::appendPropertyRecords(s, props.ptr());
        // Links are collected from the source side only. Going through the destination lists as
        // well would collect them twice. For a marked-only backend both ends must be marked.
        for (tr___SystemLinkEntry *l = s->linkSrcFirst; l; l = l->srcNext)
            if (!markedOnly || tr___SystemStreamsArray[l->record->destIdx]->marked)
                pbVectorAppendObj(links.ptr(), reinterpret_cast<pbObj *>(l->record));
    }
    // The loop collected stream by stream, so the records of different streams are not yet in time
    // order, which the merge below requires.
    tr::sys::sortByTimestamp(props.ptr());
    tr::sys::sortByTimestamp(links.ptr());
    tr___SystemBackendSetPropertiesAndLinks(reg, props.get(), links.get());

    auto tool = pb::adopt(pbStringCreateFromCstr("qjwo", -1));
    auto function = pb::adopt(pbStringCreateFromCstr("trLive", -1));
    tr___BackendImpToolSpecificData(reg, tool.get(), function.get(), nullptr);
    // Done after the replay, so callers that ask the flags first do not start producing messages
    // for this backend before it has the current state.
    updateAcceptFlags();
    pbSignalAssert(tr___SystemBackendRegistered);
}

// Does nothing for a backend that is not registered, so a repeated call is harmless. The backend
// leaves the dictionary and sets before its end call, so no event is routed to it after that.
void unregisterBackend(tr___BackendImp *unreg)
{
    pbObj *obj = tr___BackendImpObj(unreg);
    if (!pbDictHasObjKey(tr___SystemBackendsDict, obj)) return;
    // The sets hold references too; keep one until the end call is made.
    auto keep = pb::retain(obj);
    pbDictDelObjKey(&tr___SystemBackendsDict, obj);
    removeFromSet(&tr___SystemBackendsAll, obj);
    removeFromSet(&tr___SystemBackendsAllHighVolume, obj);
    removeFromSet(&tr___SystemBackendsMarked, obj);
    removeFromSet(&tr___SystemBackendsMarkedHighVolume, obj);
    tr___BackendImpEnd(unreg);
    updateAcceptFlags();
}

/* Hand-overs asked for while the lock is held, oldest first: each holds a reference to both
   records. A list of plain nodes, so nothing is left for the exit handlers to destroy. */
struct HandOver {
    HandOver *next;
    tr___BackendImp *reg;
    tr___BackendImp *unreg;
};
constinit HandOver *handOversFirst = nullptr;
constinit HandOver *handOversLast = nullptr;

// Takes an entry off the list before acting on it, because the registration calls into backends,
// which may ask for further hand-overs; the loop then finds those too. The new backend joins
// before the old one leaves, so acceptsMessages does not fall to false between them.
void handOverPending()
{
    while (HandOver *next = handOversFirst) {
        handOversFirst = next->next;
        if (!handOversFirst) handOversLast = nullptr;
        // Asked for from one of its callbacks under this hold of the lock: it is still registered.
        PB_ASSERT(pbDictHasObjKey( tr___SystemBackendsDict, tr___BackendImpObj( next->unreg ) ));
        registerBackend(next->reg);
        unregisterBackend(next->unreg);
        tr___BackendImpRelease(next->reg);
        tr___BackendImpRelease(next->unreg);
        pbMemFree(next);
    }
}

}  // namespace

tr::sys::Guard::Guard() { pbRegionEnter(tr___SystemRegion, true); }

// Runs the pending hand-overs at the last moment of the hold, when the body of the guarded
// function is done and no longer walks the backend sets that they change.
tr::sys::Guard::~Guard()
{
    if (handOversFirst) [[unlikely]]
        handOverPending();
    pbRegionLeave(tr___SystemRegion);
}

extern "C" {

pbIdentifier *trSystemIdentifier(void) { return pbIdentifierRetain(tr___SystemIdent); }

PB_BOOL trSystemAcceptsMessages(void) { return tr::sys::acceptsMessages.load(std::memory_order_relaxed); }

PB_BOOL trSystemAcceptsHighVolumeMessages(void)
{
    return tr::sys::acceptsHighVolumeMessages.load(std::memory_order_relaxed);
}

// Blocks until a backend has been registered or abortSignal is asserted; with a null abortSignal
// only a registration ends the wait. The result comes from the backend signal, so if both are
// asserted it is PB_TRUE.
PB_BOOL tr___SystemWaitForBackend(pbSignal *abortSignal)
{
    if (pbSignalAsserted(tr___SystemBackendRegistered)) return PB_TRUE;
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pbSignalAddBarrier(tr___SystemBackendRegistered, barrier.get());
    if (abortSignal) pbSignalAddBarrier(abortSignal, barrier.get());
    pbBarrierPass(barrier.get());
    // The barrier is taken off both signals again, as it is of use to this call alone.
    pbSignalDelBarrier(tr___SystemBackendRegistered, barrier.get());
    if (abortSignal) pbSignalDelBarrier(abortSignal, barrier.get());
    return pbSignalAsserted(tr___SystemBackendRegistered);
}

// Returns the slot index by which the other calls name the stream until tr___SystemStreamEnd.
PB_INT tr___SystemStreamStart(pbIdentifier *ident, pbString *title)
{
    PB_ASSERT(ident);
    PB_ASSERT(title);
    tr::sys::Guard guard;
    assertTimeSynced();
    if (!tr___SystemStreamsFreeFirst) growStreams();

    tr___SystemStream *s = tr___SystemStreamsFreeFirst;
    unlinkStream(s, &tr___SystemStreamsFreeFirst, &tr___SystemStreamsFreeLast);
    // Appending at the end keeps the used list in order of start, and registration replays the
    // stream starts in that order.
    s->prev = tr___SystemStreamsUsedLast;
    if (tr___SystemStreamsUsedLast) tr___SystemStreamsUsedLast->next = s;
    else tr___SystemStreamsUsedFirst = s;
    tr___SystemStreamsUsedLast = s;

    s->startTimestamp = pbTimestamp();
    s->ident = pbIdentifierRetain(ident);
    s->title = pbStringRetain(title);
    s->marksExplicit = pbDictCreate();
    s->marksExplicitLevel = pbDictCreate();
    s->marksRelayedLevel = pbDictCreate();
    // A new stream has no marks yet, so the marked set is left out.
    sendStreamStart(tr___SystemBackendsAll, s);
    return s->idx;
}

// Ends the stream in a fixed order: explicit marks, the end event, links, then the slot's
// contents. The backends are told while the slot is still filled and in the used list.
void tr___SystemStreamEnd(PB_INT idx)
{
    tr::sys::Guard guard;
    tr___SystemStream *s = tr___SystemStreamLive(idx);

    // Takes the first entry each time, since deleting shifts the rest. The mark is retained
    // because the dictionary may hold its last reference. When no stream has it explicitly any
    // more, its relayed copies are cleared as well.
    while (pbDictLength(s->marksExplicit)) {
        auto mark = pb::retain(reinterpret_cast<trMark *>(s->marksExplicit->items[0].key));
        pbDictDelAt(&s->marksExplicit, 0);
        pbDictDelObjKey(&s->marksExplicitLevel, trMarkObj(mark.get()));
        if (tr___MarkExplicitDecrement(mark.get()) == 0) tr___SystemMarkClearRelayed(mark.get());
    }

    // Taken once, so that all backends are given the same end time.
    PB_INT timestamp = pbTimestamp();
    sendToStreamSets(s, [&](tr___BackendImp *b) { tr___BackendImpStreamEnd(b, timestamp, s->idx); });

    while (s->linkSrcFirst) tr___SystemLinkFree(s->linkSrcFirst);
    while (s->linkDestFirst) tr___SystemLinkFree(s->linkDestFirst);
    tr::sys::linkIndexDrop(s);

    s->startTimestamp = -1;
    pb::replace(&s->ident, nullptr);
    pb::replace(&s->title, nullptr);
    // Empties the list but leaves it in the slot for the next stream.
    if (s->properties) s->properties->clear();
    pb::replace(&s->marksExplicit, nullptr);
    pb::replace(&s->marksExplicitLevel, nullptr);
    pb::replace(&s->marksRelayedLevel, nullptr);
    s->marked = PB_FALSE;
    unlinkStream(s, &tr___SystemStreamsUsedFirst, &tr___SystemStreamsUsedLast);
    // Last freed, first reused: the next stream gets this index.
    s->next = tr___SystemStreamsFreeFirst;
    if (tr___SystemStreamsFreeFirst) tr___SystemStreamsFreeFirst->prev = s;
    else tr___SystemStreamsFreeLast = s;
    tr___SystemStreamsFreeFirst = s;
}

// Stores the value with the current time and then tells the backends. The property is kept even
// when no backend is registered, for the replay to a later one.
void tr___SystemStreamSetProperty(PB_INT idx, pbString *prop, trPropertyValue *value)
{
    PB_ASSERT(prop);
    tr::sys::Guard guard;
    checkName(prop);
    PB_ASSERT(value);
    tr___SystemStream *s = tr___SystemStreamLive(idx);

    if (!s->properties) s->properties = new tr::sys::PropertyList;
    auto at = s->properties->find(prop);
    const bool replaces = s->properties->holds(at, prop);
    // An equal value returns before anything is touched, so the entry keeps the time at which it
    // first got this value.
    if (replaces && trPropertyValueEquals(at->value, value)) return;

    // New references are taken before the old entry is released, so a name or value that only the
    // old entry kept alive is not lost in between.
    const tr::sys::PropertyEntry entry = {pbTimestamp(), pbStringRetain(prop), trPropertyValueRetain(value)};
    if (replaces) {
        tr::sys::PropertyList::release(*at);
        *at = entry;
    } else {
        // Inserting at the position from find keeps the list in name order, on which its binary
        // search depends.
        s->properties->entries.insert(at, entry);
    }
    sendToStreamSets(s, [&](tr___BackendImp *b) {
        tr___BackendImpStreamSetProperty(b, entry.timestamp, s->idx, entry.name, entry.value);
    });
}

void tr___SystemStreamDelProperty(PB_INT idx, pbString *prop)
{
    PB_ASSERT(prop);
    tr::sys::Guard guard;
    checkName(prop);
    tr___SystemStream *s = tr___SystemStreamLive(idx);
    if (!s->properties) return;
    auto at = s->properties->find(prop);
    if (!s->properties->holds(at, prop)) return;
    tr::sys::PropertyList::release(*at);
    s->properties->entries.erase(at);
    // The backends are given the caller's name string, because the reference of the erased entry
    // is already gone.
    PB_INT timestamp = pbTimestamp();
    sendToStreamSets(s, [&](tr___BackendImp *b) { tr___BackendImpStreamDelProperty(b, timestamp, s->idx, prop); });
}

void tr___SystemStreamMessage(PB_INT idx, PB_BOOL highVolume, pbBuffer *payload, pbString *text)
{
    PB_ASSERT(text);
    tr::sys::Guard guard;
    tr___SystemStream *s = tr___SystemStreamLive(idx);
    PB_INT timestamp = pbTimestamp();
    auto send = [&](tr___BackendImp *b) {
        tr___BackendImpStreamMessage(b, timestamp, s->idx, highVolume ? PB_TRUE : PB_FALSE, payload, text);
    };
    // High-volume messages have their own pair of sets, so backends that ignore them are left out
    // without a test per backend.
    if (highVolume) {
        forEachBackend(tr___SystemBackendsAllHighVolume, send);
        if (s->marked) forEachBackend(tr___SystemBackendsMarkedHighVolume, send);
    } else {
        sendToStreamSets(s, send);
    }
}

// Stores the values, so that a backend registering later gets the latest synchronisation, and
// passes them to those already there.
void tr___SystemTimeSync(PB_INT timestamp, pbTime *tm, PB_INT utcOffset)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(tm);
    PB_ASSERT(utcOffset >= -86400 && utcOffset <= 86400);
    tr::sys::Guard guard;
    tr___SystemTimeSyncTimestamp = timestamp;
    pb::replace(&tr___SystemTimeSyncTime, pbTimeRetain(tm));
    tr___SystemTimeSyncUtcOffset = utcOffset;
    // Goes through the dictionary because a backend may be in two of the sets but is in here once.
    for (PB_INT i = 0; i < pbDictLength(tr___SystemBackendsDict); i++)
        tr___BackendImpTimeSync(tr___BackendImpFrom(tr___SystemBackendsDict->items[i].key), timestamp,
                                tm, utcOffset);
}

// Either argument may be null, but not both. Registering first means that in an exchange the new
// backend is in place before the old one ends.
void tr___SystemBackendRegisterUnregister(tr___BackendImp *reg, tr___BackendImp *unreg)
{
    PB_ASSERT(reg || unreg);
    tr::sys::Guard guard;
    if (reg) registerBackend(reg);
    if (unreg) unregisterBackend(unreg);
}

// For use from a backend callback, where the lock is already held; hence no Guard here. It only
// queues the exchange, which runs when the lock is about to be left. The references taken here are
// given up in handOverPending.
void tr___SystemBackendHandOver(tr___BackendImp *reg, tr___BackendImp *unreg)
{
    PB_ASSERT(reg);
    PB_ASSERT(unreg);
    auto *handOver = static_cast<HandOver *>(pbMemAlloc((PB_INT)sizeof(HandOver)));
    *handOver = {nullptr, tr___BackendImpRetain(reg), tr___BackendImpRetain(unreg)};
    if (handOversLast) handOversLast->next = handOver;
    else handOversFirst = handOver;
    handOversLast = handOver;
}

// Merges the two vectors by time; each must already be sorted. Properties at 10 and 20 with links
// at 10 and 15 are sent as property 10, link 10, link 15, property 20. When one vector runs out,
// the rest of the other follows.
void tr___SystemBackendSetPropertiesAndLinks(tr___BackendImp *backend, pbVector *sortedPropRecs,
                                             pbVector *sortedLinkRecs)
{
    PB_ASSERT(sortedPropRecs);
    PB_ASSERT(sortedLinkRecs);
    PB_INT np = pbVectorLength(sortedPropRecs), nl = pbVectorLength(sortedLinkRecs);
    pbObj **props = pbVectorBacking(sortedPropRecs);
    pbObj **links = pbVectorBacking(sortedLinkRecs);
    PB_INT ip = 0, il = 0;
    while (ip < np || il < nl) {
        tr___SystemPropertyRecord *p = ip < np ? tr___SystemPropertyRecordFrom(props[ip]) : nullptr;
        tr___SystemLinkRecord *l = il < nl ? tr___SystemLinkRecordFrom(links[il]) : nullptr;
        // On equal timestamps the property goes first.
        if (l && (!p || l->timestamp < p->timestamp)) {
            tr___BackendImpStreamSetLink(backend, l->timestamp, l->srcIdx, l->srcAnnotation, l->destIdx,
                                         l->destAnnotation, l->linkFlags);
            il++;
        } else {
            tr___BackendImpStreamSetProperty(backend, p->timestamp, p->idx, p->name, p->value);
            ip++;
        }
    }
}

// A checked cast: it aborts on null or on an object of another sort, and takes no reference.
tr___SystemPropertyRecord *tr___SystemPropertyRecordFrom(pbObj *obj)
{
    PB_ASSERT(obj && pbObjSort(obj) == &tr___sort_TR___SYSTEM_PROPERTY_RECORD);
    return reinterpret_cast<tr___SystemPropertyRecord *>(obj);
}

PB_INT tr___SystemDbgStreamsArrayLength(void)
{
    tr::sys::Guard guard;
    return tr___SystemStreamsArrayLength;
}

PB_INT tr___SystemDbgLinksFreeLength(void)
{
    tr::sys::Guard guard;
    return tr___SystemLinksFreeLength;
}

// Creates the lock itself, so it must be finished before any function that uses Guard is called.
// No time is set yet; that needs a call of tr___SystemTimeSync.
void tr___SystemStartup(void)
{
    tr___SystemIdent = pbIdentifierCreate();
    tr___SystemRegion = pbRegionCreate();
    tr___SystemStreamsArray = nullptr;
    tr___SystemStreamsArrayLength = 0;
    tr___SystemStreamsFreeFirst = tr___SystemStreamsFreeLast = nullptr;
    tr___SystemStreamsUsedFirst = tr___SystemStreamsUsedLast = nullptr;
    tr___SystemLinksFreeFirst = tr___SystemLinksFreeLast = nullptr;
    tr___SystemLinksFreeLength = 0;
    tr___SystemTimeSyncTimestamp = -1;
    tr___SystemTimeSyncTime = nullptr;
    tr___SystemTimeSyncUtcOffset = 0;
    tr___SystemBackendsDict = pbDictCreate();
    tr___SystemBackendsAll = pbVectorCreate();
    tr___SystemBackendsAllHighVolume = pbVectorCreate();
    tr___SystemBackendsMarked = pbVectorCreate();
    tr___SystemBackendsMarkedHighVolume = pbVectorCreate();
    tr___SystemBackendRegistered = pbSignalCreate();
    tr::sys::acceptsMessages.store(PB_FALSE);
    tr::sys::acceptsHighVolumeMessages.store(PB_FALSE);
}

// Requires that the streams have ended and the backends have been unregistered, and aborts if not.
// It runs without the lock, which it releases along the way, so no other call may be in progress.
void tr___SystemShutdown(void)
{
    PB_ASSERT(!tr___SystemStreamsUsedFirst);
    PB_ASSERT(!tr___SystemStreamsUsedLast);
    for (PB_INT i = 0; i < tr___SystemStreamsArrayLength; i++) {
        tr___SystemStream *thisStream = tr___SystemStreamsArray[i];
        PB_ASSERT(!thisStream->linkSrcFirst);
        PB_ASSERT(!thisStream->linkSrcLast);
        PB_ASSERT(!thisStream->linkDestFirst);
        PB_ASSERT(!thisStream->linkDestLast);
        PB_ASSERT(!thisStream->linkIndex);
        // A slot keeps its property list after its stream ends, so an empty list may still be here
        // and is deleted with the slot.
        PB_ASSERT(!thisStream->properties || thisStream->properties->entries.empty());
        delete thisStream->properties;
        pbMemFree(thisStream);
    }
    pbMemFree(tr___SystemStreamsArray);
    tr___SystemStreamsArray = nullptr;
    tr___SystemStreamsArrayLength = 0;
    tr___SystemStreamsFreeFirst = tr___SystemStreamsFreeLast = nullptr;
    tr___SystemLinksFreeAll();
    PB_ASSERT(!pbDictLength( tr___SystemBackendsDict ));
    pb::replace(&tr___SystemIdent, nullptr);
    pb::replace(&tr___SystemRegion, nullptr);
    pb::replace(&tr___SystemTimeSyncTime, nullptr);
    tr___SystemTimeSyncTimestamp = -1;
    pb::replace(&tr___SystemBackendsDict, nullptr);
    pb::replace(&tr___SystemBackendsAll, nullptr);
    pb::replace(&tr___SystemBackendsAllHighVolume, nullptr);
    pb::replace(&tr___SystemBackendsMarked, nullptr);
    pb::replace(&tr___SystemBackendsMarkedHighVolume, nullptr);
    pb::replace(&tr___SystemBackendRegistered, nullptr);
    // The name cache holds references of its own, which would otherwise outlast the system.
    for (pbString *&checked : checkedNames) pb::replace(&checked, nullptr);
    checkedNext = 0;
    tr::sys::acceptsMessages.store(PB_FALSE);
    tr::sys::acceptsHighVolumeMessages.store(PB_FALSE);
}

}  // extern "C"
