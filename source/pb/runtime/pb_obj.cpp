/* Object creation, reference counting and freeing, default compare and text form, the object
   database (live objects per sort, per module) and the per-object creation log. */
#include "pb/runtime/pb_obj.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "pb/base/pb_stack_trace.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_lock.h"
#include "pb/sys/pb_mem.h"
#include "pb/sys/pb_unique_private.h"

namespace {

pb___Lock odbLock;
pb___Lock logLock;
bool odbEnabled = false;
bool logEnabled = false;

PB_INT atomicAdd(PB_INT *p, PB_INT d) { return __atomic_fetch_add(p, d, __ATOMIC_ACQ_REL); }

/* Live counts of sorts, kept per thread: a creation or free adds one to its thread's own table
   with a plain load and store, where one shared counter cost a locked add each time, on every
   object. A thread's creations and frees of a sort are two counts that only grow, written only by
   it (release); the sum reads them under countsMutex (acquire), every thread's frees first, then
   the creations: a free it sees was preceded by its object's creation, which it then sees too, so
   the figure is never below the objects alive throughout the read nor above those alive at some
   moment of it, and exact once the changes it depends on were synchronised with (a join, a lock).
   An ending thread folds its table into its sorts' totals under the same mutex; later changes on
   it (its other destructors) go to the totals. Sorts with a slot keep no module sortsCount: the
   module's figure adds them when asked. */
constexpr PB_INT kCountSlots = 512;

struct SlotCounts {
    PB_INT made;
    PB_INT freed;
};

struct ThreadCounts {
    SlotCounts counts[kCountSlots];
    ThreadCounts *previous;
    ThreadCounts *next;
};

constinit std::mutex countsMutex;
ThreadCounts *countsFirst = nullptr;  // the live threads' tables
pbSort *slotSorts[kCountSlots] = {};  // by slot, from 1
SlotCounts slotTotals[kCountSlots] = {};  // of the threads that ended
PB_INT slotsUsed = 1;
// The calling thread's table; null before its first count and after it ended (retired).
__thread ThreadCounts *threadCounts __attribute__((tls_model("initial-exec"))) = nullptr;
__thread bool threadRetired __attribute__((tls_model("initial-exec"))) = false;

/* Folds the thread's table into the totals and unlinks it when the thread ends. */
struct CountsRetire {
    ~CountsRetire()
    {
        ThreadCounts *table = threadCounts;
        threadCounts = nullptr;
        threadRetired = true;
        if (!table) return;
        {
            std::lock_guard<std::mutex> guard(countsMutex);
            for (PB_INT slot = 1; slot < slotsUsed; slot++) {
                atomicAdd(&slotTotals[slot].made, __atomic_load_n(&table->counts[slot].made, __ATOMIC_RELAXED));
                atomicAdd(&slotTotals[slot].freed, __atomic_load_n(&table->counts[slot].freed, __ATOMIC_RELAXED));
            }
            if (table->previous) table->previous->next = table->next;
            else countsFirst = table->next;
            if (table->next) table->next->previous = table->previous;
        }
        free(table);
    }
};

/* The slot of a sort, given one on its first count; -1 when the tables are full. */
PB_INT countSlotOf(pbSort *sort)
{
    std::lock_guard<std::mutex> guard(countsMutex);
    PB_INT slot = sort->countSlot;
    if (slot != 0) return slot;
    slot = slotsUsed < kCountSlots ? slotsUsed++ : -1;
    if (slot > 0) slotSorts[slot] = sort;
    __atomic_store_n(&sort->countSlot, slot, __ATOMIC_RELEASE);
    return slot;
}

/* The calling thread's table, made and linked on its first count; null once it ended. */
ThreadCounts *threadCountsMade()
{
    if (threadRetired) return nullptr;
    auto *table = (ThreadCounts *)calloc(1, sizeof(ThreadCounts));
    if (!table) PB_ABORT_MSG("thread counts");
    {
        std::lock_guard<std::mutex> guard(countsMutex);
        table->next = countsFirst;
        if (countsFirst) countsFirst->previous = table;
        countsFirst = table;
    }
    static thread_local CountsRetire retire;
    (void)&retire;
    threadCounts = table;
    return table;
}

/* Counts a creation or a free of an object of sort without the object database. */
__attribute__((always_inline)) inline void countObject(pbSort *sort, bool made)
{
    PB_INT slot = __atomic_load_n(&sort->countSlot, __ATOMIC_RELAXED);
    if (slot == 0) slot = countSlotOf(sort);
    if (slot > 0) {
        ThreadCounts *table = threadCounts ? threadCounts : threadCountsMade();
        PB_INT *count = table ? (made ? &table->counts[slot].made : &table->counts[slot].freed)
                              : (made ? &slotTotals[slot].made : &slotTotals[slot].freed);
        if (table) __atomic_store_n(count, __atomic_load_n(count, __ATOMIC_RELAXED) + 1, __ATOMIC_RELEASE);
        else atomicAdd(count, 1);
        return;
    }
    // No slot: the shared count, which keeps the module's count of sorts with objects too.
    const PB_INT before = atomicAdd(&sort->objectsCount, made ? 1 : -1);
    if (sort->module && before == (made ? 0 : 1)) atomicAdd(&sort->module->sortsCount, made ? 1 : -1);
}

/* The live objects of a sort; the caller holds countsMutex. Frees are read before creations. */
PB_INT countedLocked(pbSort *sort)
{
    const PB_INT slot = __atomic_load_n(&sort->countSlot, __ATOMIC_ACQUIRE);
    PB_INT freed = 0;
    if (slot > 0) {
        freed = __atomic_load_n(&slotTotals[slot].freed, __ATOMIC_ACQUIRE);
        for (ThreadCounts *table = countsFirst; table; table = table->next)
            freed += __atomic_load_n(&table->counts[slot].freed, __ATOMIC_ACQUIRE);
    }
    PB_INT n = __atomic_load_n(&sort->objectsCount, __ATOMIC_ACQUIRE) - freed;
    if (slot > 0) {
        n += __atomic_load_n(&slotTotals[slot].made, __ATOMIC_ACQUIRE);
        for (ThreadCounts *table = countsFirst; table; table = table->next)
            n += __atomic_load_n(&table->counts[slot].made, __ATOMIC_ACQUIRE);
    }
    return n;
}

/* Sorts whose objects are the log's own material get no creation log. */
bool sortLogged(pbSort *sort)
{
    static const char *const excluded[] = {"PB_STRING", "PB_VECTOR", "PB_DICT", "PB_BUFFER", "PB_STACK_TRACE"};
    for (const char *name : excluded)
        if (strcmp(sort->name, name) == 0) return false;
    return true;
}

/* Doubly linked list through member links: objects in their sort, sorts in their module. */
template <class Owner, class Node, Node *Owner::*First, Node *Owner::*Last, Node *Node::*Prev, Node *Node::*Next>
struct List {
    static void append(Owner *owner, Node *node)
    {
        node->*Prev = owner->*Last;
        node->*Next = nullptr;
        if (owner->*Last) (owner->*Last)->*Next = node;
        else owner->*First = node;
        owner->*Last = node;
    }
    static void unlink(Owner *owner, Node *node)
    {
        if (node->*Prev) (node->*Prev)->*Next = node->*Next;
        else owner->*First = node->*Next;
        if (node->*Next) (node->*Next)->*Prev = node->*Prev;
        else owner->*Last = node->*Prev;
        node->*Prev = node->*Next = nullptr;
    }
};

using SortObjects = List<pbSort, pbObj, &pbSort::objectsFirst, &pbSort::objectsLast, &pbObj::odbPrevious, &pbObj::odbNext>;
using ModuleSorts =
    List<pb___Module, pbSort, &pb___Module::sortsFirst, &pb___Module::sortsLast, &pbSort::sortsPrevious, &pbSort::sortsNext>;

void logAppendChars(pbObj *obj, const PB_CHAR *chars, PB_INT length)
{
    auto *node = (pb___ObjLogNode *)pbMemAlloc(sizeof(pb___ObjLogNode));
    node->length = length;
    node->chars = length ? (PB_CHAR *)pbMemDupN(chars, length, sizeof(PB_CHAR)) : nullptr;
    node->next = nullptr;
    if (obj->logLast) obj->logLast->next = node;
    else obj->logFirst = node;
    obj->logLast = node;
}

}  // namespace

extern "C" {

void pb___ObjStartup(void)
{
    pb___LockInitialize(&logLock);
    pb___LockInitialize(&odbLock);
    odbEnabled = (pbRuntimeFlags() & PB_RUNTIME_FLAG_OBJECT_DATABASE) != 0;
    logEnabled = (pbRuntimeFlags() & PB_RUNTIME_FLAG_OBJECT_ORIGIN) != 0;
}

void pb___ObjShutdown(void)
{
    pb___LockFinalize(&odbLock);
    pb___LockFinalize(&logLock);
    odbEnabled = false;
    logEnabled = false;
}

PB_BOOL pb___ObjOdbEnabled(void) { return odbEnabled; }
PB_BOOL pb___ObjLogEnabled(void) { return logEnabled; }

void pb___ObjOdbLock(void)
{
    PB_ASSERT(odbEnabled);
    pb___LockAcquire(&odbLock);
}

void pb___ObjOdbUnlock(void)
{
    PB_ASSERT(odbEnabled);
    pb___LockRelease(&odbLock);
}

namespace {

/* A new object in the counts of live objects: with the database the shared count alone, beside
   the lists it keeps in step with. */
__attribute__((always_inline)) inline void countMade(pbObj *obj)
{
    pbSort *sort = obj->sort;
    if (!odbEnabled) {
        countObject(sort, true);
        return;
    }
    pb::LockGuard guard(&odbLock);
    if (atomicAdd(&sort->objectsCount, 1) == 0 && sort->module) {
        atomicAdd(&sort->module->sortsCount, 1);
        PB_ASSERT(sort->sortsNext == NULL);
        PB_ASSERT(sort->sortsPrevious == NULL);
        ModuleSorts::append(sort->module, sort);
    }
    SortObjects::append(sort, obj);
}

/* An object gone from the count of its sort's objects (the database's list it left before). */
__attribute__((always_inline)) inline void countDropped(pbSort *sort)
{
    if (!odbEnabled) {
        countObject(sort, false);
        return;
    }
    pb::LockGuard guard(&odbLock);
    if (atomicAdd(&sort->objectsCount, -1) == 1 && sort->module) {
        ModuleSorts::unlink(sort->module, sort);
        atomicAdd(&sort->module->sortsCount, -1);
    }
}

/* The same for an object that leaves its list here too. */
void countFreed(pbObj *obj)
{
    if (odbEnabled) {
        pb::LockGuard guard(&odbLock);
        SortObjects::unlink(obj->sort, obj);
    }
    countDropped(obj->sort);
}

}  // namespace

pbObj *pb___ObjCreate(PB_INT size, pbSort *sort)
{
    PB_ASSERT(size >= (PB_INT)sizeof(pbObj));
    return pb___ObjCreateAt(pbMemAlloc(size), size, sort);
}

pbObj *pb___ObjCreateAt(void *memory, PB_INT size, pbSort *sort)
{
    PB_ASSERT(memory);
    PB_ASSERT(sort);
    PB_ASSERT(size >= (PB_INT)sizeof(pbObj));
    auto *result = (pbObj *)memory;
    *result = pbObj{PB___OBJ_TYPE_OBJECT, sort, -1, 1, size, 0, nullptr, nullptr, nullptr, nullptr};
    countMade(result);
    if (logEnabled && sortLogged(sort)) pb___ObjLogAppendCallStack(result, 1, PB_INT_MAX);
    return result;
}

PB_BOOL pb___ObjRetire(pbObj *obj)
{
    PB_ASSERT(obj && obj->type == PB___OBJ_TYPE_OBJECT);
    PB_ASSERT(PB___RETAIN_COUNT_VALUE( obj->retainCount ) == 1);
    // What a free would give back and a creation not make again stays out: origins and numbers.
    if (logEnabled || obj->logFirst || obj->unique != -1) return PB_FALSE;
    countFreed(obj);
    return PB_TRUE;
}

void pb___ObjRevive(pbObj *obj)
{
    PB_ASSERT(obj && obj->type == PB___OBJ_TYPE_OBJECT);
    PB_ASSERT(PB___RETAIN_COUNT_VALUE( obj->retainCount ) == 1);
    countMade(obj);
}

pbObj *pbObjRetain(pbObj *obj)
{
    PB_ASSERT(obj);
    __atomic_fetch_add(&obj->retainCount, 1, __ATOMIC_RELAXED);
    return obj;
}

void pbObjRelease(pbObj *obj)
{
    PB_ASSERT(obj);
    // The one reference is the caller's: no other thread can take one (only the object database's
    // walk and the holders of tryRetained sorts take references they do not hold), so the count
    // needs no locked decrement. The acquire load still orders the free after the releases other
    // threads made before.
    if (!odbEnabled && __atomic_load_n(&obj->retainCount, __ATOMIC_ACQUIRE) == 1) {
        pbSort *sort = obj->sort;
        if (!(sort && sort->tryRetained)) {
            __atomic_store_n(&obj->retainCount, 0, __ATOMIC_RELAXED);
            pb___ObjFree(obj);
            return;
        }
        if (sort->releaseLastFunc && sort->releaseLastFunc(obj)) return;
    }
    if (__atomic_fetch_sub(&obj->retainCount, 1, __ATOMIC_ACQ_REL) == 1) pb___ObjFree(obj);
}

void pb___ObjRetainN(pbObj *obj, PB_INT n)
{
    PB_ASSERT(obj);
    PB_ASSERT(n >= 1);
    __atomic_fetch_add(&obj->retainCount, n, __ATOMIC_RELAXED);
}

void pb___ObjReleaseN(pbObj *obj, PB_INT n)
{
    PB_ASSERT(obj);
    PB_ASSERT(n >= 1);
    const PB_INT before = __atomic_fetch_sub(&obj->retainCount, n, __ATOMIC_ACQ_REL);
    PB_ASSERT(before >= n);
    if (before == n) pb___ObjFree(obj);
}

PB_INT pb___SortObjectsCounted(pbSort *sort)
{
    PB_ASSERT(sort);
    std::lock_guard<std::mutex> guard(countsMutex);
    return countedLocked(sort);
}

PB_INT pb___ModuleSortsWithObjects(pb___Module *module)
{
    PB_ASSERT(module);
    std::lock_guard<std::mutex> guard(countsMutex);
    PB_INT n = __atomic_load_n(&module->sortsCount, __ATOMIC_ACQUIRE);
    if (odbEnabled) return n;
    for (PB_INT slot = 1; slot < slotsUsed; slot++)
        if (slotSorts[slot]->module == module && countedLocked(slotSorts[slot]) != 0) n++;
    return n;
}

void pb___ModuleWriteSortsWithObjects(pb___Module *module)
{
    PB_ASSERT(module);
    std::lock_guard<std::mutex> guard(countsMutex);
    for (PB_INT slot = 1; slot < slotsUsed; slot++) {
        pbSort *sort = slotSorts[slot];
        if (sort->module != module) continue;
        if (const PB_INT n = countedLocked(sort))
            fprintf(stderr, "sort with objects: %s (%lld)\n", sort->name ? sort->name : "?", (long long)n);
    }
}

PB_BOOL pb___ObjTryRetain(pbObj *obj)
{
    PB_INT count = __atomic_load_n(&obj->retainCount, __ATOMIC_ACQUIRE);
    while (count != 0)
        if (__atomic_compare_exchange_n(&obj->retainCount, &count, count + 1, 1, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return PB_TRUE;
    return PB_FALSE;
}

PB_INT pb___RetainCountIncrement(PB_INT *count) { return __atomic_add_fetch(count, 1, __ATOMIC_ACQ_REL); }
PB_INT pb___RetainCountDecrement(PB_INT *count) { return __atomic_sub_fetch(count, 1, __ATOMIC_ACQ_REL); }
PB_INT pb___RetainCountValue(PB_INT *count) { return __atomic_load_n(count, __ATOMIC_ACQUIRE); }

void pb___ObjFree(pbObj *thisObj)
{
    PB_ASSERT(thisObj);
    if (thisObj->type != PB___OBJ_TYPE_OBJECT) return;
    PB_ASSERT(thisObj->type != PB___OBJ_TYPE_OBJECT || PB___RETAIN_COUNT_VALUE( thisObj->retainCount ) == 0);
    PB_ASSERT(thisObj->type != PB___OBJ_TYPE_OBJECT || thisObj->sort);
    pbSort *sort = thisObj->sort;

    if (odbEnabled) {
        pb::LockGuard guard(&odbLock);
        SortObjects::unlink(sort, thisObj);
    }
    if (sort->freeFunc) sort->freeFunc(thisObj);
    for (pb___ObjLogNode *node = thisObj->logFirst, *next; node; node = next) {
        next = node->next;
        pbMemFree(node->chars);
        pbMemFree(node);
    }
    if (thisObj->unique != -1) pb___UniquePut(thisObj->unique);
    countDropped(sort);
    if (sort->deallocFunc) sort->deallocFunc(thisObj);
    else pbMemFree(thisObj);
}

pbSort *pbObjSort(pbObj *obj)
{
    PB_ASSERT(obj);
    switch (obj->type) {
    case PB___OBJ_TYPE_OBJECT: return obj->sort;
    case PB___OBJ_TYPE_SORT: return &pb___sort_PB_SORT;
    case PB___OBJ_TYPE_MODULE: return &pb___sort_PB_MODULE;
    }
    PB_UNREACHABLE();
}

PB_INT pb___ObjUnique(pbObj *obj)
{
    PB_ASSERT(obj);
    if (obj->type != PB___OBJ_TYPE_OBJECT) return -1;
    PB_INT uni = __atomic_load_n(&obj->unique, __ATOMIC_ACQUIRE);
    if (uni != -1) return uni;
    PB_INT fresh = pb___UniqueGet();
    PB_INT found = pb___AtomicIntCompareExchange(&obj->unique, -1, fresh);
    if (found == -1) return fresh;
    pb___UniquePut(fresh);
    return found;
}

PB_INT pbObjCompare(pbObj *objA, pbObj *objB)
{
    PB_ASSERT(objA);
    PB_ASSERT(objB);
    if (objA == objB) return 0;
    pbSort *sortA = pbObjSort(objA);
    if (sortA == pbObjSort(objB) && sortA->compareFunc) return sortA->compareFunc(objA, objB);
    return pbObjDefaultCompareFunc(objA, objB);
}

PB_INT pbObjDefaultCompareFunc(pbObj *objA, pbObj *objB)
{
    PB_ASSERT(objA);
    PB_ASSERT(objB);
    pbSort *sortA = pbObjSort(objA);
    pbSort *sortB = pbObjSort(objB);
    if (sortA != sortB) {
        PB_INT r = pb___sort_PB_SORT.compareFunc(&sortA->obj, &sortB->obj);
        PB_ASSERT(r != 0);
        return r;
    }
    PB_INT ua = pb___ObjUnique(objA), ub = pb___ObjUnique(objB);
    return ua < ub ? -1 : ua > ub ? 1 : 0;
}

PB_BOOL pbObjEquals(pbObj *objA, pbObj *objB) { return pbObjCompare(objA, objB) == 0; }

pbString *pbObjToString(pbObj *obj)
{
    PB_ASSERT(obj);
    pbSort *sort = pbObjSort(obj);
    pbString *result = sort->toStringFunc ? sort->toStringFunc(obj) : pbObjDefaultToStringFunc(obj);
    PB_ASSERT(result);
    return result;
}

pbString *pbObjDefaultToStringFunc(pbObj *obj)
{
    PB_ASSERT(obj);
    auto name = pb::adopt(pbSortName(pbObjSort(obj)));
    return pbStringCreateFromFormatCstr("%s(%^!16i)", -1, name.get(), pb___ObjUnique(obj));
}

PB_INT pb___ObjDbgObjectSize(pbObj *obj)
{
    PB_ASSERT(obj);
    return obj->size;
}

PB_INT pb___ObjDbgAllocationSize(pbObj *obj)
{
    PB_ASSERT(obj);
    return __atomic_load_n(&obj->dbgAllocationSize, __ATOMIC_ACQUIRE);
}

void pb___ObjDbgSetAllocationSize(pbObj *thisObj, PB_INT size)
{
    PB_ASSERT(thisObj);
    PB_ASSERT(size >= 0);
    PB_INT old = __atomic_load_n(&thisObj->dbgAllocationSize, __ATOMIC_ACQUIRE);
    PB_ASSERT(old == PB___ATOMIC_INT_COMPARE_EXCHANGE( &thisObj->dbgAllocationSize, old, size ));
}

void pb___ObjDbgSetAllocationSizeN(pbObj *obj, PB_INT count, PB_INT size)
{
    PB_ASSERT(count >= 0);
    PB_ASSERT(size >= 0);
    PB_ASSERT(PB_INT_MUL_OK( count, size ));
    pb___ObjDbgSetAllocationSize(obj, count * size);
}

pbVector *pb___ObjLog(pbObj *obj)
{
    PB_ASSERT(obj);
    pb___ObjLogNode *node;
    {
        pb::LockGuard guard(&logLock);
        node = obj->logFirst;
    }
    if (!node) return nullptr;
    auto result = pb::adopt(pbVectorCreate());
    while (node) {
        auto line = pb::adopt(pbStringCreateFromCharsCopy(node->chars, node->length));
        pbVectorAppendObj(result.ptr(), line.obj());
        pb::LockGuard guard(&logLock);
        node = node->next;
    }
    return result.release();
}

void pb___ObjLogAppend(pbObj *obj, pbString *logMessage)
{
    PB_ASSERT(obj);
    PB_ASSERT(logMessage);
    pb::LockGuard guard(&logLock);
    logAppendChars(obj, pbStringBacking(logMessage), pbStringLength(logMessage));
}

void pb___ObjLogAppendVector(pbObj *obj, pbVector *vec)
{
    PB_ASSERT(obj);
    PB_ASSERT(vec);
    pb::LockGuard guard(&logLock);
    for (PB_INT i = 0; i < pbVectorLength(vec); i++) {
        auto item = pb::adopt(pbVectorObjAt(vec, i));
        auto line = pb::adopt(pbObjToString(item.get()));
        logAppendChars(obj, pbStringBacking(line.get()), pbStringLength(line.get()));
    }
}

void pb___ObjLogAppendCallStack(pbObj *obj, PB_INT skip, PB_INT maxLength)
{
    PB_ASSERT(obj);
    PB_ASSERT(skip >= 0);
    PB_ASSERT(PB_INT_ADD_OK( skip, 1 ));
    auto trace = pb::adopt(pbStackTraceCreate(skip + 1, maxLength));
    auto lines = pb::adopt(pbStackTraceVector(trace.get()));
    pb___ObjLogAppendVector(obj, lines.get());
    pb::LockGuard guard(&logLock);
    logAppendChars(obj, nullptr, 0);
}

}  // extern "C"

namespace pb {

/* Live objects of a sort in creation order, each with a new reference; objects whose last
   release is under way are left out. */
void odbCollect(pbSort *sort, pbObj *skip, std::vector<pbObj *> *out)
{
    for (pbObj *o = sort->objectsFirst; o; o = o->odbNext)
        if (o != skip && pb___ObjTryRetain(o)) out->push_back(o);
}

}  // namespace pb

namespace pb {

void odbAppendAll(pbVector **vec, std::vector<pbObj *> *objs)
{
    for (pbObj *o : *objs) {
        pbVectorAppendObj(vec, o);
        pbObjRelease(o);
    }
    objs->clear();
}

}  // namespace pb
