/* JSON values: the shared null, false and true, number texts with their readings, members in
   name order and items, copy on write. */
#include "pb/json/pb_json_value.h"
#include "pb/json/pb_json_value_private.h"
#include "pb/runtime/pb_obj_private.h"

#include <charconv>
#include <cstddef>
#include <cmath>
#include <memory>
#include <thread>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <linux/futex.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_dict_private.h"
#include "pb/base/pb_format.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/io/pb_location.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_memory_barrier_private.h"
#include "pb/sys/pb_mem.h"
#include "pb/sys/pb_real.h"

static_assert(sizeof(pbJsonValue) <= 112, "a JSON value fits the allocator's fast bins");

PB_TYPE_CREATE_DECLARE(pbJsonValue, pbJsonValue);

namespace {

using pb::json::Rep;

pbJsonValue *sharedNull = nullptr;
pbJsonValue *sharedFalse = nullptr;
pbJsonValue *sharedTrue = nullptr;

pbObj *asObj(void *p) { return reinterpret_cast<pbObj *>(p); }

template <class T>
T *retained(T *p)
{
    if (p) pbObjRetain(asObj(p));
    return p;
}

template <class T>
void drop(T *&p)
{
    if (p) pbObjRelease(asObj(p));
    p = nullptr;
}

/* The elements a value holds right after itself. */
template <class T>
T *tailOf(pbJsonValue *v)
{
    return (T *)(v + 1);
}

/* A packed container's names (objects) and elements after it. */
using pb::json::Packed;
pbObj **packedNames(pbJsonValue *v) { return tailOf<pbObj *>(v); }
Packed *packedItems(pbJsonValue *v)
{
    return (Packed *)(tailOf<pbObj *>(v) + (v->type == PB_JSON_TYPE_OBJECT ? v->integer : 0));
}

/* The calling thread, for the records biased to it: the address of its own byte. */
__thread char threadTag __attribute__((tls_model("initial-exec")));

/* Waits a little for another thread: spins first, then naps, so that a waiter on a SCHED_RR
   thread lets a holder of lower priority on its processor run. */
void waitBriefly(int *spins)
{
    if ((*spins)++ < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        return;
    }
    const timespec nap = {0, 50 * 1000};
    nanosleep(&nap, nullptr);
}

/* What a packed container's reads of number and string elements made: the values borrowed reads
   keep (pinned, a reference each, for the container's life) and, by element, the values public
   reads made that are still alive (found, no reference: each is freed when its last holder lets
   it go and leaves the table then). A read finds a live one under the lock and retains it only if
   its count is not already 0 (pb___ObjTryRetain; the sort's last release counts down atomically),
   so the same element gives the same value while anyone holds it. The record goes when its
   container is gone and the last value that points to it is freed. */
struct Made {
    struct Entry {
        PB_INT idx;
        pbObj *value;  // null: an empty place
    };
    enum : uint32_t { kShared, kBiased, kRevoking };
    uint32_t lockState;  // 0 free, 1 held, 2 held and a reader may sleep on it
    uint32_t bias;       // kBiased: its owner locks it without atomic instructions
    uint32_t ownerBusy;  // the owner holds it biased
    bool orphaned;       // the container is gone
    uint8_t blockShift;  // of the block it lies in (ValueBlocks), 0 when from the allocator
    const char *owner;   // the thread it is biased to (threadTag)
    uint32_t used;       // places of found taken
    PB_INT capacity;     // of found: a power of two
    PB_INT live;         // values alive that point here
    pbObj **pinned;      // as many as the container's elements, or null
    Entry *found;        // first the one place inline: a walk holds one value at a time
    Entry inlineFound[2];

    /* Held for a few loads and stores, or one allocation; lock tells unlock how it was taken.
       A record is biased to the thread that made it, as a rule the one walking its container:
       that thread raises ownerBusy and looks whether the bias still holds, with no atomic
       instruction and no fence, which would cost as much as the rest of a read. Any other thread
       revokes the bias first (revoke), and from then on all take the lock word. */
    bool lock()
    {
        if (lockBiased()) return true;
        if (__atomic_load_n(&bias, __ATOMIC_ACQUIRE) != kShared) revoke();
        lockShared();
        return false;
    }
    /* The lock as its owner takes it while the bias holds, else nothing (false). */
    bool lockBiased()
    {
        if (__atomic_load_n(&owner, __ATOMIC_RELAXED) != &threadTag) return false;
        __atomic_store_n(&ownerBusy, 1, __ATOMIC_RELAXED);
        // The revoker's heavy barrier orders this store before the load.
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        if (__atomic_load_n(&bias, __ATOMIC_RELAXED) == kBiased) return true;
        __atomic_store_n(&ownerBusy, 0, __ATOMIC_RELEASE);
        return false;
    }
    void unlock(bool biased)
    {
        if (biased) __atomic_store_n(&ownerBusy, 0, __ATOMIC_RELEASE);
        else unlockShared();
    }

    /* Marks the record when the bias still holds, for finishRevoke after a heavy barrier. */
    bool startRevoke()
    {
        uint32_t expected = kBiased;
        return __atomic_compare_exchange_n(&bias, &expected, kRevoking, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    /* After the barrier the owner either sees the mark or is seen inside: waits for it to leave. */
    void finishRevoke()
    {
        for (int spins = 0; __atomic_load_n(&ownerBusy, __ATOMIC_ACQUIRE);) waitBriefly(&spins);
        __atomic_store_n(&owner, nullptr, __ATOMIC_RELAXED);
        __atomic_store_n(&bias, kShared, __ATOMIC_RELEASE);
    }
    void revoke()
    {
        if (startRevoke()) {
            pb___MemoryBarrierHeavy();
            finishRevoke();
            return;
        }
        for (int spins = 0; __atomic_load_n(&bias, __ATOMIC_ACQUIRE) != kShared;) waitBriefly(&spins);
    }
    /* Biased to another thread: a free of its container revokes such records in batches. */
    bool biasedElsewhere() const
    {
        return __atomic_load_n(&bias, __ATOMIC_ACQUIRE) == kBiased &&
               __atomic_load_n(&owner, __ATOMIC_RELAXED) != &threadTag;
    }

    /* A waiter on the lock word spins briefly, then sleeps in the kernel: a yielding spinner on a
       SCHED_RR thread would never give a holder of lower priority on its processor the time to
       let go. */
    void lockShared()
    {
        uint32_t expected = 0;
        if (__atomic_compare_exchange_n(&lockState, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
        for (int spins = 0; spins < 64 && __atomic_load_n(&lockState, __ATOMIC_RELAXED); spins++) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        while (__atomic_exchange_n(&lockState, 2, __ATOMIC_ACQUIRE) != 0)
            syscall(SYS_futex, &lockState, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
    }
    void unlockShared()
    {
        if (__atomic_exchange_n(&lockState, 0, __ATOMIC_RELEASE) == 2)
            syscall(SYS_futex, &lockState, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    /* Linear probing from the element's home place; deletion shifts the run back. */
    PB_INT home(PB_INT idx) const { return (PB_INT)(((uint64_t)idx * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1); }
    Entry *find(PB_INT idx)
    {
        for (PB_INT at = home(idx);; at = (at + 1) & (capacity - 1)) {
            if (!found[at].value) return nullptr;
            if (found[at].idx == idx) return &found[at];
        }
    }
    void insert(PB_INT idx, pbObj *value)
    {
        if ((used + 1) * 2 > capacity) grow();
        PB_INT at = home(idx);
        while (found[at].value) at = (at + 1) & (capacity - 1);
        found[at] = {idx, value};
        used++;
    }
    void grow()
    {
        Entry *old = found;
        const PB_INT oldCapacity = capacity;
        capacity = old == inlineFound ? 8 : capacity * 2;
        found = (Entry *)pbMemAllocN(capacity, (PB_INT)sizeof(Entry));
        memset((void *)found, 0, (size_t)capacity * sizeof(Entry));
        used = 0;
        for (PB_INT i = 0; i < oldCapacity; i++)
            if (old[i].value) insert(old[i].idx, old[i].value);
        if (old != inlineFound) pbMemFree(old);
    }
    void remove(Entry *entry)
    {
        PB_INT hole = entry - found;
        for (PB_INT at = (hole + 1) & (capacity - 1); found[at].value; at = (at + 1) & (capacity - 1)) {
            const PB_INT want = home(found[at].idx);
            // The entry may fill the hole unless its home lies cyclically after the hole, up to it.
            const bool stays = hole <= at ? (want > hole && want <= at) : (want > hole || want <= at);
            if (stays) continue;
            found[hole] = found[at];
            hole = at;
        }
        found[hole] = {0, nullptr};
        used--;
    }
    void destroy()
    {
        if (found != inlineFound) pbMemFree(found);
        pbMemFree(pinned);
        if (blockShift) pb::json::ValueBlocks::give(this, sizeof(Made), blockShift);
        else pbMemFree(this);
    }
};

/* Where a value public reads made is found: after the value, at the end of its memory. */
struct MadeAt {
    Made *made;
    PB_INT idx;
};
MadeAt *madeAtOf(pbJsonValue *v) { return (MadeAt *)((char *)v + v->obj.size - (PB_INT)sizeof(MadeAt)); }

/* The record of a packed container, after its elements: null until the first such read. */
Made **madeOf(pbJsonValue *v) { return (Made **)(packedItems(v) + v->integer); }

/* Where a packed container's texts are when they are in blocks of their own (textShift is then
   their block's shift): after its slots. */
struct OwnTexts {
    void *memory;
    size_t size;
};
OwnTexts *ownTexts(pbJsonValue *v) { return (OwnTexts *)(madeOf(v) + 1); }

/* A record's container is gone. The values made still alive free the record when the last goes;
   a pinned one may be among them, so the record is not touched after the pins are let go. */
void orphan(Made *made, PB_INT length)
{
    const bool biased = made->lock();
    made->orphaned = true;
    pbObj **pinned = made->pinned;
    made->pinned = nullptr;
    const bool last = made->live == 0;
    made->unlock(biased);
    if (last) made->destroy();
    if (pinned) {
        for (PB_INT i = 0; i < length; i++)
            if (pinned[i]) pbObjRelease(pinned[i]);
        pbMemFree(pinned);
    }
}

/* What a freed tree lets go of in batches, in tables of the thread's that the outermost free of a
   container fills until it is done, or until their places are wanted:
   - member names: a document's objects share them, and one atomic count change per member would
     be much of what freeing them costs. Each waits with how many references it lost.
   - the records biased to another thread (a tree walked on one thread and freed on another):
     one heavy barrier revokes a batch of them. */
struct TreeReleases {
    // A document's names take one place each as a rule: among 128 places a few dozen names would
    // share some and drive each other out, an atomic release each time.
    static constexpr int kSlots = 1024;
    pbObj *names[kSlots] = {};
    PB_INT counts[kSlots];
    int usedSlots = 0;
    uint16_t used[kSlots];  // the places taken, in the order taken
    static constexpr int kRecords = 64;
    int recordsUsed = 0;
    Made *records[kRecords];
    PB_INT lengths[kRecords];  // of the records' containers

    void release(pbObj *name)
    {
        const int slot = (int)(((uintptr_t)name * 0x9E3779B97F4A7C15ull) >> 54);
        if (names[slot] == name) {
            counts[slot]++;
            return;
        }
        if (names[slot]) pb___ObjReleaseN(names[slot], counts[slot]);
        else used[usedSlots++] = (uint16_t)slot;
        names[slot] = name;
        counts[slot] = 1;
    }
    void orphanLater(Made *made, PB_INT length)
    {
        if (recordsUsed == kRecords) orphanRecords();
        records[recordsUsed] = made;
        lengths[recordsUsed++] = length;
    }
    void orphanRecords()
    {
        bool marked[kRecords], any = false;
        for (int i = 0; i < recordsUsed; i++) any |= marked[i] = records[i]->startRevoke();
        if (any) pb___MemoryBarrierHeavy();
        for (int i = 0; i < recordsUsed; i++)
            if (marked[i]) records[i]->finishRevoke();
        // The rest were revoked meanwhile by others, whom lock waits for.
        for (int i = 0; i < recordsUsed; i++) orphan(records[i], lengths[i]);
        recordsUsed = 0;
    }
    /* Leaves the tables clean for the thread's next free. */
    void flush()
    {
        orphanRecords();
        for (int i = 0; i < usedSlots; i++) {
            const int slot = used[i];
            pbObj *name = names[slot];
            names[slot] = nullptr;
            pb___ObjReleaseN(name, counts[slot]);
        }
        usedSlots = 0;
    }
};
// The tables of the free under way on this thread, null when none is.
__thread TreeReleases *treeReleases __attribute__((tls_model("initial-exec"))) = nullptr;
// The thread's own tables, clean between frees (clearing the places of new ones would cost a small
// tree's free more than its releases): made by its first free, gone with the thread.
__thread TreeReleases *threadTables __attribute__((tls_model("initial-exec"))) = nullptr;
__thread bool threadEnded __attribute__((tls_model("initial-exec"))) = false;
void keepForThread();

void dropTailOf(pbJsonValue *v, TreeReleases *releases);

/* Drops the references to the members, names or items a decoded container holds after itself. */
void dropTail(pbJsonValue *v)
{
    if (TreeReleases *releases = treeReleases) return dropTailOf(v, releases);
    TreeReleases *releases = threadTables;
    std::unique_ptr<TreeReleases> own;  // after the thread's clean-up: this free's alone
    if (!releases) {
        if (threadEnded) {
            own = std::make_unique<TreeReleases>();
            releases = own.get();
        } else {
            keepForThread();
            releases = threadTables = new TreeReleases;
        }
    }
    treeReleases = releases;
    dropTailOf(v, releases);
    releases->flush();
    treeReleases = nullptr;
}

void dropTailOf(pbJsonValue *v, TreeReleases *releases)
{
    if (v->rep == Rep::Packed) {
        if (v->type == PB_JSON_TYPE_OBJECT)
            for (PB_INT i = 0; i < v->integer; i++) releases->release(packedNames(v)[i]);
        // Only a container with value elements looks at its elements: the rest of a large tree
        // is not read again to be freed.
        const Packed *items = packedItems(v);
        if (v->packedValues)
            for (PB_INT i = 0; i < v->integer; i++)
                if (items[i].kind() == Packed::kValue) pbObjRelease(items[i].value);
        if (Made *made = *madeOf(v)) {
            *madeOf(v) = nullptr;
            if (made->biasedElsewhere()) releases->orphanLater(made, v->integer);
            else orphan(made, v->integer);
        }
        if (v->textShift) pb::json::ValueBlocks::give(ownTexts(v)->memory, ownTexts(v)->size, v->textShift);
        v->textShift = 0;
        return;
    }
    if (v->type == PB_JSON_TYPE_OBJECT) {
        const pb___DictPair *pairs = tailOf<pb___DictPair>(v);
        for (PB_INT i = 0; i < v->integer; i++) {
            releases->release(pairs[i].key);
            pbObjRelease(pairs[i].val);
        }
    } else if (v->type == PB_JSON_TYPE_ARRAY) {
        pbObj *const *items = tailOf<pbObj *>(v);
        for (PB_INT i = 0; i < v->integer; i++) pbObjRelease(items[i]);
    }
}

/* Releases what the representation holds. */
void releaseHeld(pbJsonValue *v)
{
    switch (v->rep) {
    case Rep::Bare:
    case Rep::Short: return;
    case Rep::Tail:
    case Rep::Packed: dropTail(v); [[fallthrough]];
    case Rep::Held:
        if (v->held) pbObjRelease(v->held);  // for Tail only once it was asked for
        return;
    }
}

/* Leaves a value bare, without readings; its type and location stay. */
void clearFields(pbJsonValue *v)
{
    releaseHeld(v);
    v->held = nullptr;
    v->rep = Rep::Bare;
    v->valueIsInt = v->valueIsReal = PB_FALSE;
    v->integer = 0;
}

/* A value public reads made leaves its container's record (unless a later read already put
   another in its place) and frees the record when it was the last of an orphaned one. */
void leaveMade(pbJsonValue *v)
{
    const MadeAt at = *madeAtOf(v);
    Made *made = at.made;
    const bool biased = made->lock();
    Made::Entry *entry = made->find(at.idx);
    if (entry && entry->value == asObj(v)) made->remove(entry);
    const bool last = --made->live == 0 && made->orphaned;
    made->unlock(biased);
    if (last) made->destroy();
}

/* The memory of one value public reads made, kept by the thread that freed it for its next such
   read: a walk then reads a number or string without the allocator and without taking its
   record's lock a second time. The dead value stays in its record's table (a read there finds its
   count 0 and makes another) and among its live ones, so the record outlives it; it leaves them
   when it is reused, when a read of another container takes it, or when its thread ends. */
constexpr uint8_t kMapped = 1, kParked = 2;
/* Parked by releaseLast, which skips the free: the header is whole, the value counted as freed. */
constexpr uint8_t kParkedWhole = 3;
__thread pbJsonValue *parked __attribute__((tls_model("initial-exec"))) = nullptr;
/* Likewise the string a freed string value held alone, for the next string a public read makes:
   its storage takes the code points without an allocation. Up to kKeptSlots code points of it. It
   counts as freed while it is kept (pb___ObjRetire), so that what a walk made is gone after it. */
__thread pbString *keptString __attribute__((tls_model("initial-exec"))) = nullptr;
constexpr PB_INT kKeptSlots = 1024;
__thread bool threadKeeps __attribute__((tls_model("initial-exec"))) = false;
/* The records a thread makes lie one after another in blocks of its own: a walk makes one per
   container, and from the allocator each would cost as much as the reads of a small container
   (the frees of a whole tree's records at once also leave the allocator much to sort out). */
__thread pb::json::ValueBlocks *recordBlocks __attribute__((tls_model("initial-exec"))) = nullptr;

/* The calling thread's parked memory out of its record and back to the allocator. */
void releaseParked()
{
    if (pbJsonValue *v = parked) {
        parked = nullptr;
        leaveMade(v);
        pbMemFree(v);
    }
}

/* Gives what the thread keeps back when it ends. */
struct ThreadRelease {
    ~ThreadRelease()
    {
        releaseParked();
        if (pbString *s = std::exchange(keptString, nullptr)) {
            pb___ObjRevive(asObj(s));
            pbObjRelease(asObj(s));
        }
        delete std::exchange(recordBlocks, nullptr);  // its blocks go when their last records do
        threadEnded = true;
        delete std::exchange(threadTables, nullptr);
    }
};

void keepForThread()
{
    if (threadKeeps) return;
    static thread_local ThreadRelease release;
    (void)&release;
    threadKeeps = true;
}

void park(pbJsonValue *v)
{
    keepForThread();
    v->mapped = kParked;
    parked = v;
}

/* The string a made string value holds kept for the next, when no one else holds it. */
void keepString(pbJsonValue *v)
{
    if (v->type != PB_JSON_TYPE_STRING || v->rep != Rep::Held || keptString || threadEnded) return;
    auto *s = (pbString *)v->held;
    if (!s || pb::isShared(s) || s->fspace + s->length + s->bspace > kKeptSlots || !pb___ObjRetire(asObj(s))) return;
    keepForThread();
    keptString = s;
    v->held = nullptr;
}

/* The parked memory taken out of its record, which is not `keep`: its record's lock is taken
   here, before the reader takes keep's. Null when there is none or it belongs to keep. */
pbJsonValue *unparkOther(Made *keep)
{
    pbJsonValue *v = parked;
    if (!v || madeAtOf(v)->made == keep) return nullptr;
    parked = nullptr;
    leaveMade(v);
    return v;
}

void valueFree(pbObj *obj)
{
    auto *v = (pbJsonValue *)obj;
    if (v->mapped) {
        // After the thread's clean-up nothing it parked would be given back.
        if (!parked && !v->blockShift && !threadEnded) park(v);
        else leaveMade(v);
        keepString(v);
    }
    releaseHeld(v);
    if (v->location) pbObjRelease(asObj(v->location));
}

pbJsonValue *valueFresh(PB_INT type)
{
    pbJsonValue *v = pbJsonValueCreateObj();
    v->type = (uint8_t)type;
    return v;
}

/* A held value for a fresh or cleared one: it takes over the reference. */
template <class T>
void hold(pbJsonValue *v, T *object)
{
    v->held = asObj(object);
    v->rep = Rep::Held;
}

/* A zeroed value of size bytes (the value and what follows it), from blocks when they have room. */
pbJsonValue *valueMade(pb::json::ValueBlocks *blocks, PB_INT size, PB_INT type)
{
    int shift = 0;
    void *memory = blocks ? blocks->take((size_t)size, &shift) : nullptr;
    auto *v = (pbJsonValue *)(memory ? pb___ObjCreateAt(memory, size, &pb___sort_PB_JSON_VALUE)
                                     : pb___ObjCreate(size, &pb___sort_PB_JSON_VALUE));
    memset((char *)v + sizeof(pbObj), 0, sizeof(pbJsonValue) - sizeof(pbObj));
    v->type = (uint8_t)type;
    v->blockShift = memory ? (uint8_t)shift : 0;
    return v;
}

/* The same in allocator memory of size bytes that a freed value left; one parked whole keeps its
   header and is only counted again. */
pbJsonValue *valueRemade(void *memory, PB_INT size, PB_INT type)
{
    auto *v = (pbJsonValue *)memory;
    if (v->mapped == kParkedWhole) {
        __atomic_store_n(&v->obj.retainCount, 1, __ATOMIC_RELAXED);
        pb___ObjRevive(&v->obj);
    } else {
        v = (pbJsonValue *)pb___ObjCreateAt(memory, size, &pb___sort_PB_JSON_VALUE);
    }
    memset((char *)v + sizeof(pbObj), 0, sizeof(pbJsonValue) - sizeof(pbObj));
    v->type = (uint8_t)type;
    return v;
}

/* A value of type with a copy of length elements after it (tailOf); integer holds length. */
template <class T>
pbJsonValue *valueWithTail(pb::json::ValueBlocks *blocks, PB_INT type, const T *src, PB_INT length)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(src || length == 0);
    PB_ASSERT(length <= (PB_INT_MAX - (PB_INT)sizeof(pbJsonValue)) / (PB_INT)sizeof(T));
    pbJsonValue *v = valueMade(blocks, (PB_INT)sizeof(pbJsonValue) + length * (PB_INT)sizeof(T), type);
    if (length) memcpy((void *)tailOf<T>(v), src, (size_t)length * sizeof(T));
    v->integer = length;
    v->rep = Rep::Tail;
    return v;
}

/* The last release of a number value public reads made, on the thread its record is biased to:
   no other thread can find the value and retain it while that thread holds the record's lock, so
   the count goes to 0 without an atomic instruction, and the memory is parked without a free (the
   value holds nothing to let go of) for the next read to take up as it is. */
PB_BOOL valueReleaseLast(pbObj *obj)
{
    auto *v = (pbJsonValue *)obj;
    if (v->mapped != kMapped || v->type != PB_JSON_TYPE_NUMBER || (v->rep != Rep::Bare && v->rep != Rep::Short) ||
        v->location || v->blockShift || parked || threadEnded)
        return PB_FALSE;
    Made *made = madeAtOf(v)->made;
    if (!made->lockBiased()) return PB_FALSE;
    const bool alone = __atomic_load_n(&obj->retainCount, __ATOMIC_RELAXED) == 1 && pb___ObjRetire(obj);
    if (alone) {
        __atomic_store_n(&obj->retainCount, 0, __ATOMIC_RELAXED);
        keepForThread();
        v->mapped = kParkedWhole;
        parked = v;
    }
    made->unlock(true);
    return alone;
}

void valueDealloc(pbObj *obj)
{
    if (((pbJsonValue *)obj)->mapped == kParked) return;  // kept: parked (never kParkedWhole: no free)
    if (const int shift = ((pbJsonValue *)obj)->blockShift) pb::json::ValueBlocks::give(obj, (size_t)obj->size, shift);
    else pbMemFree(obj);
}

/* A value public reads made is shared with every later read of its element, whatever its count. */
void makePrivate(pbJsonValue **val)
{
    if ((*val)->mapped) pb::replace(val, pbJsonValueCreateFrom(*val));
    else pb::makePrivate(val, pbJsonValueCreateFrom);
}

/* A string value's pbString, made from its characters the first time. */
pbString *stringOf(pbJsonValue *v)
{
    return pb::madeOnce(&v->string, [v] { return pb___StringCreateFromValidChars(tailOf<PB_CHAR>(v), v->integer); });
}

pbJsonValue *packedValue(pbJsonValue *v, PB_INT idx, bool retain = false);

/* A container's dictionary or vector, made from the members or items a decoded one holds the first
   time. */
pbDict *membersOf(pbJsonValue *v)
{
    return pb::madeOnce(&v->members, [v] {
        if (v->rep == Rep::Packed) {
            std::vector<pb___DictPair> pairs((size_t)v->integer);
            for (PB_INT i = 0; i < v->integer; i++)
                pairs[(size_t)i] = {pbObjRetain(packedNames(v)[i]), pbObjRetain(asObj(packedValue(v, i)))};
            return pb___DictCreateSortedUse(pairs.data(), v->integer);
        }
        const pb___DictPair *pairs = tailOf<pb___DictPair>(v);
        for (PB_INT i = 0; i < v->integer; i++) {
            pbObjRetain(pairs[i].key);
            pbObjRetain(pairs[i].val);
        }
        return pb___DictCreateSortedUse(pairs, v->integer);
    });
}

pbVector *itemsOf(pbJsonValue *v)
{
    return pb::madeOnce(&v->items, [v] {
        pbVector *made = pbVectorCreate();
        if (v->rep == Rep::Packed) {
            std::vector<pbObj *> items((size_t)v->integer);
            for (PB_INT i = 0; i < v->integer; i++) items[(size_t)i] = pbObjRetain(asObj(packedValue(v, i)));
            pb___VectorPushNoRetain(&made, items.data(), v->integer);
            return made;
        }
        pbObj **items = tailOf<pbObj *>(v);
        for (PB_INT i = 0; i < v->integer; i++) pbObjRetain(items[i]);
        pb___VectorPushNoRetain(&made, items, v->integer);
        return made;
    });
}

/* The caller's container made private and holding its dictionary or vector only, to be changed. */
pbJsonValue *ownContainer(pbJsonValue **val)
{
    makePrivate(val);
    pbJsonValue *v = *val;
    if (v->rep != Rep::Tail && v->rep != Rep::Packed) return v;
    if (v->type == PB_JSON_TYPE_OBJECT) membersOf(v);
    else itemsOf(v);
    dropTail(v);
    v->integer = 0;
    v->rep = Rep::Held;
    return v;
}

/* The caller's value made private and cleared for a new type; the location stays. */
pbJsonValue *retype(pbJsonValue **val, PB_INT type)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    makePrivate(val);
    clearFields(*val);
    (*val)->type = type;
    return *val;
}

template <class Unit>
void readingsOf(const Unit *chs, PB_INT length, PB_BOOL *isInt, PB_INT *integer, PB_BOOL *isReal, PB_REAL *real);

template <class Unit>
void setReadings(pbJsonValue *v, const Unit *chs, PB_INT length)
{
    PB_BOOL isInt, isReal;
    PB_INT integer;
    PB_REAL real;
    readingsOf(chs, length, &isInt, &integer, &isReal, &real);
    v->valueIsInt = isInt ? 1 : 0;
    v->valueIsReal = isReal ? 1 : 0;
    if (isInt) v->integer = integer;
    else v->real = real;
}

void setNumberText(pbJsonValue *v, pbString *text)
{
    hold(v, retained(text));
    setReadings(v, pbStringBacking(text), pbStringLength(text));
}

void setInt(pbJsonValue *v, PB_INT value)
{
    v->valueIsInt = 1;  // made from an integer, it has no real reading
    v->integer = value;
}

void setReal(pbJsonValue *v, PB_REAL value)
{
    hold(v, pbFormatEncodeReal(value, 10, 1, -1, 0));
    v->valueIsReal = 1;
    v->real = value;
}

void checkObject(pbJsonValue *val) { PB_ASSERT(val->type == PB_JSON_TYPE_OBJECT); }
void checkArray(pbJsonValue *val) { PB_ASSERT(val->type == PB_JSON_TYPE_ARRAY); }

bool isDigit(PB_CHAR ch) { return ch >= '0' && ch <= '9'; }

/* The real of digits with an optional point, correctly rounded; what the real scanner of the
   formatter gives for them, out-of-range included. */
PB_REAL realOfAscii(const char *ascii, PB_INT length)
{
    double value = 0;
    const auto result = std::from_chars(ascii, ascii + length, value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) return ascii[0] != '0' ? HUGE_VAL : 0;
    return value;
}

PB_REAL realOfDigits(const uint8_t *chs, PB_INT length) { return realOfAscii((const char *)chs, length); }

PB_REAL realOfDigits(const PB_CHAR *chs, PB_INT length)
{
    char small[64];
    std::string large;
    char *ascii = small;
    if (length > (PB_INT)sizeof small) {
        large.resize((size_t)length);
        ascii = large.data();
    }
    for (PB_INT i = 0; i < length; i++) ascii[i] = (char)chs[i];
    return realOfAscii(ascii, length);
}

/* The readings of valid number characters: code points or ASCII bytes. */
template <class Unit>
void readingsOf(const Unit *chs, PB_INT length, PB_BOOL *isInt, PB_INT *integer, PB_BOOL *isReal, PB_REAL *real)
{
    *isInt = *isReal = PB_FALSE;
    *integer = 0;
    *real = 0;
    PB_INT pos = 0, sign = 1;
    if (length > 0 && chs[0] == '-') sign = -1, pos = 1;
    bool fraction = false;
    for (PB_INT i = pos; i < length; i++) {
        if (chs[i] == 'e' || chs[i] == 'E') return;  // the scanners know no exponent
        if (chs[i] == '.') fraction = true;
    }
    if (pos == length) return;
    if (!fraction && length - pos <= 18) {
        // Most integers: eighteen digits cannot overflow, so no digit needs a check.
        PB_INT value = 0, i = pos;
        for (; i < length && isDigit(chs[i]); i++) value = value * 10 + (PB_INT)(chs[i] - '0');
        if (i == length) {
            *isInt = PB_TRUE;
            *integer = sign * value;
            *isReal = PB_TRUE;
            *real = (PB_REAL)(sign * value) + 0.0;  // -0 reads as 0.0
            return;
        }
    }
    if (!fraction) {
        // Digit by digit towards the sign, as the integer scanner reads: an overflow ends it early.
        PB_INT value = 0;
        bool whole = true;
        for (PB_INT i = pos; i < length && whole; i++) {
            const PB_CHAR ch = chs[i];
            whole = isDigit(ch) && !__builtin_mul_overflow(value, (PB_INT)10, &value) &&
                    !__builtin_add_overflow(value, sign * (PB_INT)(ch - '0'), &value);
        }
        if (whole) {
            *isInt = PB_TRUE;
            *integer = value;
            *isReal = PB_TRUE;
            *real = (PB_REAL)value + 0.0;  // -0 reads as 0.0
            return;
        }
    }
    uint64_t mantissa = 0;
    PB_INT digits = 0, fractionDigits = 0;
    bool point = false;
    for (PB_INT i = pos; i < length; i++) {
        if (chs[i] == '.') {
            point = true;
            continue;
        }
        if (!isDigit(chs[i])) return;
        if (digits < 19) mantissa = mantissa * 10 + (uint64_t)(chs[i] - '0');
        digits++;
        fractionDigits += point;
    }
    PB_REAL magnitude;
    if (digits <= 15 && fractionDigits <= 22) {
        // Both operands are exact doubles (below 2^53, a power of ten up to 10^22), so one
        // division rounds correctly: what the full scanner gives, without it.
        static constexpr PB_REAL kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        magnitude = (PB_REAL)mantissa / kPowers[fractionDigits];
    } else {
        magnitude = realOfDigits(chs + pos, length - pos);
    }
    *isReal = PB_TRUE;
    *real = sign < 0 && magnitude != 0 ? -magnitude : magnitude;
}

/* Keeps the text of a number whose readings are set. */
template <class Unit>
pbJsonValue *withNumberText(pbJsonValue *v, const Unit *chs, PB_INT length)
{
    // The text of an integer is its decimal (valid number text has no leading zero or plus),
    // but for "-0". Other short texts are kept in the value; a string is made only when asked for.
    if (v->valueIsInt && !(length == 2 && chs[0] == '-' && chs[1] == '0')) return v;
    if (length <= Packed::kLongest) {
        v->shortNumber = Packed::codes(chs, length);
        v->rep = Rep::Short;
    } else {
        if constexpr (std::is_same_v<Unit, PB_CHAR>) hold(v, pbStringCreateFromCharsCopy(chs, length));
        else hold(v, pbStringCreateFromCstr((const char *)chs, length));
    }
    return v;
}

template <class Unit>
pbJsonValue *numberOf(pb::json::ValueBlocks *blocks, const Unit *chs, PB_INT length)
{
    pbJsonValue *v = valueMade(blocks, (PB_INT)sizeof(pbJsonValue), PB_JSON_TYPE_NUMBER);
    setReadings(v, chs, length);
    return withNumberText(v, chs, length);
}

/* The value of a packed number: its readings as packed, not read again from the text. */
void setPackedNumber(pbJsonValue *v, const Packed &number);

pbJsonValue *numberOfPacked(pb::json::ValueBlocks *blocks, const Packed &number)
{
    pbJsonValue *v = valueMade(blocks, (PB_INT)sizeof(pbJsonValue), PB_JSON_TYPE_NUMBER);
    setPackedNumber(v, number);
    return v;
}

void setPackedNumber(pbJsonValue *v, const Packed &number)
{
    v->valueIsInt = number.isInt();
    v->valueIsReal = number.isReal();
    v->integer = number.integer;  // or the real
    // An integer's text is its decimal but for "-0"; the codes of any other are kept as packed.
    if (number.isInt() && (number.integer != 0 || ((number.text >> 4) & 15) != 10)) return;
    v->shortNumber = number.text & ~(uint64_t)15;
    v->rep = Rep::Short;
}

/* Memory for the values borrowed reads of packed elements make and keep: one stream of blocks
   between the runtime's start-up and shutdown, for one reader at a time (the others meanwhile use
   the allocator). A walk's values lie together in the order it reads them, each costs a pointer
   bump, and a large walk faults in a huge page per 2 MiB of them; its open block (at most 2 MiB)
   goes back at shutdown. */
constinit bool readTaken = false;  // by the reader using readStream; a flag, not a mutex: one exchange a read
pb::json::ValueBlocks *readStream = nullptr;

/* The value a borrowed read makes for a packed number or string element, kept by its container. */
pbJsonValue *madeForRead(const Packed &item)
{
    const bool took = !__atomic_exchange_n(&readTaken, true, __ATOMIC_ACQUIRE);
    pb::json::ValueBlocks *blocks = took ? readStream : nullptr;
    pbJsonValue *made = item.kind() == Packed::kString
                            ? pb___JsonValueCreateStringChars(blocks, item.chars, item.stringLength())
                            : numberOfPacked(blocks, item);
    if (took) __atomic_store_n(&readTaken, false, __ATOMIC_RELEASE);
    return made;
}

/* The size of the value a public read makes for a packed number or string element: the same for
   both, so that the memory one leaves serves the next read whatever it is. */
constexpr PB_INT kMadeSize = (PB_INT)sizeof(pbJsonValue) + (PB_INT)sizeof(MadeAt);

/* The value a public read makes for a packed number or string element, findable through made: in
   memory (of size bytes) a freed one left when given, else from the allocator. A string's value
   holds its pbString from the start: a reader of a string value asks for it, and its code points
   are then copied once. */
pbJsonValue *madeFound(const Packed &item, Made *made, PB_INT idx, void *memory = nullptr, PB_INT size = 0)
{
    const PB_INT type = item.kind() == Packed::kString ? PB_JSON_TYPE_STRING : PB_JSON_TYPE_NUMBER;
    pbJsonValue *v = memory ? valueRemade(memory, size, type) : valueMade(nullptr, kMadeSize, type);
    if (type != PB_JSON_TYPE_STRING) {
        setPackedNumber(v, item);
    } else if (pbString *kept = item.stringLength() ? std::exchange(keptString, nullptr) : nullptr) {
        pb___ObjRevive(asObj(kept));
        pb___StringSetValidChars(kept, item.chars, item.stringLength());
        hold(v, kept);
    } else {
        hold(v, pb___StringCreateFromValidChars(item.chars, item.stringLength()));
    }
    v->mapped = kMapped;
    *madeAtOf(v) = {made, idx};
    return v;
}

/* The record of a packed container's made values, made by the first read that needs it. */
Made *madeRecord(pbJsonValue *v)
{
    Made *made = __atomic_load_n(madeOf(v), __ATOMIC_ACQUIRE);
    if (made) return made;
    keepForThread();
    int shift = 0;
    Made *fresh;
    if (threadEnded) {
        // Its blocks went with the thread's clean-up: they would be left to no one now.
        fresh = (Made *)pbMemAlloc(sizeof(Made));
    } else {
        if (!recordBlocks) recordBlocks = new pb::json::ValueBlocks(pb::json::ValueBlocks::SmallOnly{});
        fresh = (Made *)recordBlocks->take(sizeof(Made), &shift);
    }
    memset((void *)fresh, 0, sizeof(Made));
    fresh->blockShift = (uint8_t)shift;
    fresh->found = fresh->inlineFound;
    fresh->capacity = (PB_INT)std::size(fresh->inlineFound);
    if (pb___MemoryBarrierHeavyAvailable()) {
        fresh->bias = Made::kBiased;
        fresh->owner = &threadTag;
    }
    if (__atomic_compare_exchange_n(madeOf(v), &made, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return fresh;
    fresh->destroy();
    return made;
}

/* A walk's usual read of a number: the value its thread parked whole last is of the same record and
   its only entry, so no other value of the record lives. Under the biased lock it becomes idx's in
   place, with no allocation, free or search; null when any of that does not hold. */
pbJsonValue *revivedParked(Made *made, PB_INT idx, const Packed &item)
{
    pbJsonValue *v = parked;
    if (!v || v->mapped != kParkedWhole || madeAtOf(v)->made != made || !made->lockBiased()) return nullptr;
    if (made->used != 1 || made->pinned) {
        made->unlock(true);
        return nullptr;
    }
    // Alone in the table, the entry lies at its home place (deletion leaves no gap before one).
    Made::Entry &old = made->found[made->home(madeAtOf(v)->idx)];
    PB_ASSERT(old.value == asObj(v));
    old = {0, nullptr};
    made->found[made->home(idx)] = {idx, asObj(v)};
    parked = nullptr;
    __atomic_store_n(&v->obj.retainCount, 1, __ATOMIC_RELAXED);
    pb___ObjRevive(&v->obj);
    // What setPackedNumber sets, with the eight flag bytes in one store: the release soon after
    // tests them with one load, which a store of each byte would stall until they are written.
    const bool isDecimal = item.isInt() && (item.integer != 0 || ((item.text >> 4) & 15) != 10);
    const uint8_t flags[8] = {PB_JSON_TYPE_NUMBER, (uint8_t)(isDecimal ? Rep::Bare : Rep::Short), item.isInt(),
                              item.isReal(), 0, 0, kMapped, 0};
    static_assert(offsetof(pbJsonValue, packedValues) == offsetof(pbJsonValue, type) + 7, "the flag bytes");
    memcpy(&v->type, flags, sizeof flags);
    v->location = nullptr;
    v->integer = item.integer;  // or the real
    v->shortNumber = isDecimal ? 0 : item.text & ~(uint64_t)15;
    madeAtOf(v)->idx = idx;
    made->unlock(true);
    return v;
}

/* The value of a packed container's element idx: a value element's, else one made for the number
   or string. With retain (the public reads) a new reference to the value a read made that is still
   alive, else to a new one, freed when the caller lets it go. Without (the borrowed reads, and the
   dictionary or vector made from the container) the value kept for the container's life: the live
   one when there is one, so that every read gives the same while it lives. */
pbJsonValue *packedValue(pbJsonValue *v, PB_INT idx, bool retain)
{
    PB_ASSERT(v->rep == Rep::Packed);
    PB_ASSERT(idx >= 0 && idx < v->integer);
    const Packed &item = packedItems(v)[idx];
    if (item.kind() == Packed::kValue) return (pbJsonValue *)(retain ? pbObjRetain(item.value) : item.value);
    Made *made = madeRecord(v);
    // A pinned value lives as long as the container: no lock needed to find and retain it.
    if (pbObj **pinned = __atomic_load_n(&made->pinned, __ATOMIC_ACQUIRE))
        if (pbObj *kept = __atomic_load_n(&pinned[idx], __ATOMIC_ACQUIRE))
            return (pbJsonValue *)(retain ? pbObjRetain(kept) : kept);
    if (retain && item.kind() == Packed::kNumber)
        if (pbJsonValue *reused = revivedParked(made, idx, item)) return reused;
    // Memory a value of another container left, out of its record before this one is locked.
    pbJsonValue *other = retain ? unparkOther(made) : nullptr;
    const bool biased = made->lock();
    pbObj *result = made->pinned ? made->pinned[idx] : nullptr;
    if (result) {
        if (retain) pbObjRetain(result);
    } else {
        Made::Entry *entry = made->find(idx);
        pbObj *live = entry && pb___ObjTryRetain(entry->value) ? entry->value : nullptr;
        if (retain) {
            result = live;
            if (!result) {
                pbJsonValue *reused = parked;
                if (reused) {
                    // This record's own: it leaves the table (its place may move the others).
                    parked = nullptr;
                    Made::Entry *old = made->find(madeAtOf(reused)->idx);
                    if (old && old->value == asObj(reused)) made->remove(old);
                    entry = made->find(idx);
                } else if (other) {
                    reused = other;
                    other = nullptr;
                    made->live++;
                } else {
                    made->live++;
                }
                result = asObj(reused ? madeFound(item, made, idx, reused, reused->obj.size) : madeFound(item, made, idx));
                if (entry) entry->value = result;  // the one there is being freed
                else made->insert(idx, result);
            }
        } else {
            if (!made->pinned) {
                auto *pins = (pbObj **)pbMemAllocN(v->integer, (PB_INT)sizeof(pbObj *));
                memset((void *)pins, 0, (size_t)v->integer * sizeof(pbObj *));
                __atomic_store_n(&made->pinned, pins, __ATOMIC_RELEASE);
            }
            // The live one's new reference becomes the pin.
            result = live ? live : asObj(madeForRead(item));
            __atomic_store_n(&made->pinned[idx], result, __ATOMIC_RELEASE);
        }
    }
    made->unlock(biased);
    if (other) pbMemFree(other);
    return (pbJsonValue *)result;
}

/* The value of a container's element idx when it is no packed number or string: a packed value
   element's, else the one item() gives; null for a packed number or string, *element set to it. */
template <class Item>
pbJsonValue *elementValue(const Packed *items, PB_INT length, PB_INT idx, Item item, const Packed **element)
{
    *element = nullptr;
    if (!items) return item();
    PB_ASSERT(idx >= 0 && idx < length);
    if (items[idx].kind() == Packed::kValue) return (pbJsonValue *)items[idx].value;
    *element = &items[idx];
    return nullptr;
}

/* The readings of a container's element idx, read in place from a packed number; false for an
   element that is no number. */
template <class Item>
PB_BOOL numberReadings(const Packed *items, PB_INT length, PB_INT idx, Item item, PB_BOOL *isInt, PB_INT *integer,
                       PB_BOOL *isReal, PB_REAL *real)
{
    PB_ASSERT(isInt && integer && isReal && real);
    const Packed *number;
    if (pbJsonValue *v = elementValue(items, length, idx, item, &number)) {
        if (v->type != PB_JSON_TYPE_NUMBER) return PB_FALSE;
        *isInt = v->valueIsInt;
        *isReal = v->valueIsReal;
        *integer = v->valueIsInt ? v->integer : 0;
        *real = !v->valueIsReal ? 0 : v->valueIsInt ? (PB_REAL)v->integer + 0.0 : v->real;
        return PB_TRUE;
    }
    if (number->kind() != Packed::kNumber) return PB_FALSE;
    *isInt = number->isInt();
    *isReal = number->isReal();
    *integer = number->isInt() ? number->integer : 0;
    *real = !number->isReal() ? 0 : number->isInt() ? (PB_REAL)number->integer + 0.0 : number->real;
    return PB_TRUE;
}

/* The code points of a container's element idx, read in place from a packed string; false for an
   element that is no string. */
template <class Item>
PB_BOOL stringChars(const Packed *items, PB_INT length, PB_INT idx, Item item, const PB_CHAR **chars,
                    PB_INT *charsLength)
{
    PB_ASSERT(chars && charsLength);
    const Packed *string;
    if (pbJsonValue *v = elementValue(items, length, idx, item, &string)) {
        if (v->type != PB_JSON_TYPE_STRING) return PB_FALSE;
        *chars = pb___JsonValueStringChars(v, charsLength);
        return PB_TRUE;
    }
    if (string->kind() != Packed::kString) return PB_FALSE;
    *chars = string->chars;
    *charsLength = string->stringLength();
    return PB_TRUE;
}

/* A container of packed elements with their strings' code points in blocks of their own, or after
   the elements when they are too long for a block. */
pbJsonValue *packedMade(pb::json::ValueBlocks *blocks, PB_INT type, pbString *const *names, const Packed *items,
                        PB_INT length, const PB_CHAR *chars, PB_INT charsLength)
{
    const PB_INT each = (PB_INT)sizeof(Packed) + (type == PB_JSON_TYPE_OBJECT ? (PB_INT)sizeof(pbString *) : 0);
    PB_ASSERT(length >= 0 && charsLength >= 0);
    PB_ASSERT(length <= (PB_INT_MAX - (PB_INT)sizeof(pbJsonValue)) / each / 2);
    PB_ASSERT(charsLength <= (PB_INT_MAX - (PB_INT)sizeof(pbJsonValue)) / (PB_INT)sizeof(PB_CHAR) / 2);
    const size_t textSize = (size_t)charsLength * sizeof(PB_CHAR);
    int textShift = 0;
    void *texts = charsLength && blocks ? blocks->takeText(textSize, &textShift) : nullptr;
    const PB_INT tail = (PB_INT)sizeof(pbObj **) + (texts ? (PB_INT)sizeof(OwnTexts) : (PB_INT)textSize);
    pbJsonValue *v = valueMade(blocks, (PB_INT)sizeof(pbJsonValue) + length * each + tail, type);
    v->integer = length;
    v->rep = Rep::Packed;
    *madeOf(v) = nullptr;
    if (!length) return v;
    if (names) memcpy((void *)packedNames(v), names, (size_t)length * sizeof(pbString *));
    Packed *to = packedItems(v);
    memcpy((void *)to, items, (size_t)length * sizeof(Packed));
    PB_CHAR *text = (PB_CHAR *)ownTexts(v);
    if (texts) {
        *ownTexts(v) = {texts, textSize};
        v->textShift = (uint8_t)textShift;
        text = (PB_CHAR *)texts;
    }
    if (charsLength) memcpy(text, chars, textSize);
    bool values = false;
    for (PB_INT i = 0; i < length; i++) {
        if (to[i].kind() == Packed::kString) to[i].chars = text + to[i].integer;
        values |= to[i].kind() == Packed::kValue;
    }
    v->packedValues = values;
    return v;
}

/* The codes and reading of a plain integer or decimal (no exponent) of at most Packed::kLongest
   characters, scanned once: its length, or 0 when what starts at chs is another number, a longer
   one or no number at all. Within length, every character read is a digit, the point or a leading
   minus; what stops the scan must be able to end a number. */
/* The leading ASCII digits of eight bytes: their count, their value and their codes (a digit's
   code is itself), the first character's lowest. */
inline int digits8(const uint8_t *bytes, uint64_t *value, uint64_t *codes)
{
    uint64_t x;
    memcpy(&x, bytes, 8);
    const uint64_t d = x ^ 0x3030303030303030ull;  // a digit's byte is its value
    // A byte is no digit when its high half is set or its value is over 9; a carry out of such a
    // byte can only mark later ones, after the first that counts.
    const uint64_t flags = (d | (d + 0x0606060606060606ull)) & 0xF0F0F0F0F0F0F0F0ull;
    const int n = flags ? __builtin_ctzll(flags) >> 3 : 8;
    if (n == 0) return 0;
    // The digits moved to the top: the bytes below are leading zeros.
    uint64_t v = d << (8 * (8 - n));
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = ((v * (((uint64_t)100 << 16) + 1)) >> 16) & 0x0000FFFF0000FFFFull;
    *value = ((v * (((uint64_t)10000 << 32) + 1)) >> 32) & 0xFFFFFFFFull;
    uint64_t c = n == 8 ? d : d & (((uint64_t)1 << (8 * n)) - 1);
    c = (c | (c >> 4)) & 0x00FF00FF00FF00FFull;
    c = (c | (c >> 8)) & 0x0000FFFF0000FFFFull;
    *codes = (c | (c >> 16)) & 0xFFFFFFFFull;
    return n;
}

template <class Unit>
PB_INT scanPlainNumber(Packed *number, const Unit *chs, PB_INT available)
{
    // Fifteen characters cannot overflow; each code goes to its place, the places after the
    // text ending. A decimal's digits are then below 2^53 and its power of ten exact, so one
    // division rounds as the full scanner does.
    const PB_INT limit = available < Packed::kLongest ? available : Packed::kLongest;
    if (limit <= 0) return 0;
    // The sign as a number, not a branch: documents mix signs at random.
    const PB_INT pos = (PB_INT)(chs[0] == '-');
    uint64_t bits = (uint64_t)pos * 10, mantissa = 0;
    PB_INT i = pos, point = -1;
    if constexpr (sizeof(Unit) == 1) {
        // Eight bytes at once where the text has them: the integer's digits, then the fraction's;
        // the loop below goes on from where they end.
        uint64_t value, codes;
        const int n = available - i >= 8 ? digits8(chs + i, &value, &codes) : 0;
        if (n) {
            mantissa = value;
            bits |= codes << (4 * i);
            i += n;
            if (n < 8 && i + 1 < limit && chs[i] == '.' && available - (i + 1) >= 8) {
                const int f = digits8(chs + i + 1, &value, &codes);
                if (!f || i + 1 + f > limit) return 0;  // no digit after the point, or too long
                static constexpr uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
                point = i;
                bits |= ((uint64_t)11 << (4 * i)) | (codes << (4 * (i + 1)));
                mantissa = mantissa * kTens[f] + value;
                i += 1 + f;
            }
        }
    }
    for (; i < limit; i++) {
        const uint64_t digit = (uint64_t)chs[i] - '0';
        if (digit <= 9) {
            mantissa = mantissa * 10 + digit;
            bits |= digit << (4 * i);
        } else if (chs[i] == '.' && point < 0 && i > pos) {
            point = i;
            bits |= (uint64_t)11 << (4 * i);
        } else {
            break;
        }
    }
    if (i < available) {
        const Unit next = chs[i];
        if ((next >= '0' && next <= '9') || next == '.' || next == 'e' || next == 'E') return 0;
    }
    if (i == pos || point == i - 1) return 0;                               // no digit, or none after the point
    if (chs[pos] == '0' && i > pos + 1 && chs[pos + 1] != '.') return 0;  // a leading zero
    constexpr uint64_t kCodes = ((uint64_t)1 << (4 * Packed::kLongest)) - 1;
    bits |= (~(uint64_t)0 << (4 * i)) & kCodes;
    if (point < 0) {
        number->text = (bits << 4) | 3;  // an integer reads as a real too
        number->integer = ((PB_INT)mantissa ^ -pos) + pos;  // negated when pos is 1
        return i;
    }
    static constexpr PB_REAL kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};
    static_assert(std::size(kPowers) >= Packed::kLongest - 1, "a packed decimal's fraction digits");
    const PB_REAL magnitude = (PB_REAL)mantissa / kPowers[i - 1 - point];
    number->text = (bits << 4) | 2;
    // The sign bit set without a branch; "-0.0" reads as 0, as a division of no digits gives.
    uint64_t raw;
    memcpy(&raw, &magnitude, sizeof raw);
    raw |= (uint64_t)(pos & (PB_INT)(mantissa != 0)) << 63;
    memcpy(&number->real, &raw, sizeof raw);
    return i;
}

template <class Unit>
PB_BOOL packNumber(Packed *number, const Unit *chs, PB_INT length)
{
    if (length > Packed::kLongest) return PB_FALSE;
    if (scanPlainNumber(number, chs, length) == length) return PB_TRUE;
    PB_BOOL isInt, isReal;
    PB_INT integer;
    PB_REAL real;
    readingsOf(chs, length, &isInt, &integer, &isReal, &real);
    return number->pack(chs, length, isInt, integer, isReal, real);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_JSON_VALUE, pbJsonValue, pbJsonValue, valueFree, nullptr, nullptr, .dealloc = valueDealloc,
               .tryRetained = 1, .releaseLast = valueReleaseLast);

extern "C" {

void pb___JsonValueStartup(void)
{
    pb::json::ValueBlocks::keepFree(true);
    readStream = new pb::json::ValueBlocks;
    sharedNull = valueFresh(PB_JSON_TYPE_NULL);
    sharedFalse = valueFresh(PB_JSON_TYPE_FALSE);
    sharedTrue = valueFresh(PB_JSON_TYPE_TRUE);
}

void pb___JsonValueShutdown(void)
{
    releaseParked();
    drop(sharedNull);
    drop(sharedFalse);
    drop(sharedTrue);
    while (__atomic_exchange_n(&readTaken, true, __ATOMIC_ACQUIRE)) std::this_thread::yield();
    delete readStream;  // its blocks go back once their last values are freed
    readStream = nullptr;
    __atomic_store_n(&readTaken, false, __ATOMIC_RELEASE);
    pb::json::ValueBlocks::keepFree(false);
}

pbJsonValue *pb___JsonValueCreateNumberChars(pb::json::ValueBlocks *blocks, const PB_CHAR *chs, PB_INT length)
{
    return numberOf(blocks, chs, length);
}

pbJsonValue *pb___JsonValueCreateNumberBytes(pb::json::ValueBlocks *blocks, const uint8_t *bytes, PB_INT length)
{
    return numberOf(blocks, bytes, length);
}

pbJsonValue *pb___JsonValueCreateStringChars(pb::json::ValueBlocks *blocks, const PB_CHAR *chs, PB_INT length)
{
    // The pbString is made now, in the blocks beside the value, with its text inline: made when
    // first asked for, it came from the allocator, a separate place for each string. Texts too
    // long for a block are kept after the value and their pbString is made when asked for.
    constexpr size_t kHead = offsetof(pbString, inlineChars);
    const size_t bytes = (kHead + (size_t)length * sizeof(PB_CHAR) + 15) & ~(size_t)15;
    int shift = 0;
    void *memory = blocks && length <= (PB_INT)pb::json::ValueBlocks::kLargest ? blocks->take(bytes, &shift) : nullptr;
    if (!memory) return valueWithTail(blocks, PB_JSON_TYPE_STRING, chs, length);
    pbString *text = pb___StringCreateAt(memory, pb::json::ValueBlocks::taggedSize(bytes, shift),
                                         (PB_INT)((bytes - kHead) / sizeof(PB_CHAR)), chs, length);
    pbJsonValue *v = valueMade(blocks, (PB_INT)sizeof(pbJsonValue), PB_JSON_TYPE_STRING);
    hold(v, text);
    return v;
}

const PB_CHAR *pb___JsonValueStringChars(pbJsonValue *val, PB_INT *length)
{
    PB_ASSERT(val);
    PB_ASSERT(length);
    PB_ASSERT(val->type == PB_JSON_TYPE_STRING);
    if (val->rep == Rep::Tail) {
        *length = val->integer;
        return tailOf<PB_CHAR>(val);
    }
    *length = pbStringLength(val->string);
    return pbStringBacking(val->string);
}

pbJsonValue *pb___JsonValueCreateObjectUse(pbDict *members)
{
    PB_ASSERT(members);
    pbJsonValue *v = valueFresh(PB_JSON_TYPE_OBJECT);
    hold(v, members);
    return v;
}

pbJsonValue *pb___JsonValueCreateArrayUse(pbVector *items)
{
    PB_ASSERT(items);
    pbJsonValue *v = valueFresh(PB_JSON_TYPE_ARRAY);
    hold(v, items);
    return v;
}

pbJsonValue *pb___JsonValueCreateObjectPairs(pb::json::ValueBlocks *blocks, const pb___DictPair *pairs, PB_INT length)
{
    // One allocation for the object and its members, as for strings: the dictionary is made only
    // when asked for.
    return valueWithTail(blocks, PB_JSON_TYPE_OBJECT, pairs, length);
}

pbJsonValue *pb___JsonValueCreateArrayItems(pb::json::ValueBlocks *blocks, pbObj *const *items, PB_INT length)
{
    return valueWithTail(blocks, PB_JSON_TYPE_ARRAY, items, length);
}

pbJsonValue *pb___JsonValueCreateArrayPacked(pb::json::ValueBlocks *blocks, const Packed *items, PB_INT length,
                                             const PB_CHAR *chars, PB_INT charsLength)
{
    return packedMade(blocks, PB_JSON_TYPE_ARRAY, nullptr, items, length, chars, charsLength);
}

pbJsonValue *pb___JsonValueCreateObjectPacked(pb::json::ValueBlocks *blocks, pbString *const *names,
                                              const Packed *items, PB_INT length, const PB_CHAR *chars,
                                              PB_INT charsLength)
{
    PB_ASSERT(names || length == 0);
    return packedMade(blocks, PB_JSON_TYPE_OBJECT, names, items, length, chars, charsLength);
}

PB_BOOL pb___JsonValuePackNumberChars(Packed *number, const PB_CHAR *chs, PB_INT length)
{
    return packNumber(number, chs, length);
}

PB_BOOL pb___JsonValuePackNumberBytes(Packed *number, const uint8_t *bytes, PB_INT length)
{
    return packNumber(number, bytes, length);
}

PB_INT pb___JsonValueScanNumberChars(Packed *number, const PB_CHAR *chs, PB_INT available)
{
    return scanPlainNumber(number, chs, available);
}

PB_INT pb___JsonValueScanNumberBytes(Packed *number, const uint8_t *bytes, PB_INT available)
{
    return scanPlainNumber(number, bytes, available);
}

const Packed *pb___JsonValueObjectPacked(pbJsonValue *val, PB_INT *length, pbString *const **names)
{
    PB_ASSERT(val);
    PB_ASSERT(length);
    checkObject(val);
    if (val->rep != Rep::Packed) return nullptr;
    *length = val->integer;
    if (names) *names = (pbString *const *)packedNames(val);
    return packedItems(val);
}

pbJsonValue *pb___JsonValueCreatePacked(const Packed *item)
{
    if (item->kind() == Packed::kValue) return pbJsonValueRetain((pbJsonValue *)item->value);
    if (item->kind() == Packed::kString) return pb___JsonValueCreateStringChars(nullptr, item->chars, item->stringLength());
    return numberOfPacked(nullptr, *item);
}

const Packed *pb___JsonValueArrayPacked(pbJsonValue *val, PB_INT *length)
{
    PB_ASSERT(val);
    PB_ASSERT(length);
    checkArray(val);
    if (val->rep != Rep::Packed) return nullptr;
    *length = val->integer;
    return packedItems(val);
}

PB_BOOL pb___JsonValueArrayNumberAt(pbJsonValue *val, PB_INT idx, PB_BOOL *isInt, PB_INT *integer, PB_BOOL *isReal,
                                    PB_REAL *real)
{
    PB_INT length;
    const Packed *items = pb___JsonValueArrayPacked(val, &length);
    return numberReadings(items, length, idx, [&] { return pb___JsonValuePeekArrayAt(val, idx); }, isInt, integer,
                          isReal, real);
}

PB_BOOL pb___JsonValueObjectNumberAt(pbJsonValue *val, PB_INT idx, PB_BOOL *isInt, PB_INT *integer, PB_BOOL *isReal,
                                     PB_REAL *real)
{
    PB_INT length;
    const Packed *items = pb___JsonValueObjectPacked(val, &length, nullptr);
    return numberReadings(items, length, idx, [&] { return pb___JsonValuePeekObjectMemberValueAt(val, idx); }, isInt,
                          integer, isReal, real);
}

PB_BOOL pb___JsonValueArrayStringAt(pbJsonValue *val, PB_INT idx, const PB_CHAR **chars, PB_INT *length)
{
    PB_INT n;
    const Packed *items = pb___JsonValueArrayPacked(val, &n);
    return stringChars(items, n, idx, [&] { return pb___JsonValuePeekArrayAt(val, idx); }, chars, length);
}

PB_BOOL pb___JsonValueObjectStringAt(pbJsonValue *val, PB_INT idx, const PB_CHAR **chars, PB_INT *length)
{
    PB_INT n;
    const Packed *items = pb___JsonValueObjectPacked(val, &n, nullptr);
    return stringChars(items, n, idx, [&] { return pb___JsonValuePeekObjectMemberValueAt(val, idx); }, chars, length);
}

PB_BOOL pb___JsonValueReadsBiased(pbJsonValue *val)
{
    PB_ASSERT(val);
    if (val->rep != Rep::Packed) return PB_FALSE;
    const Made *made = __atomic_load_n(madeOf(val), __ATOMIC_ACQUIRE);
    return made && __atomic_load_n(&made->bias, __ATOMIC_ACQUIRE) == Made::kBiased &&
           __atomic_load_n(&made->owner, __ATOMIC_RELAXED) == &threadTag;
}

const pb___DictPair *pb___JsonValueObjectPairs(pbJsonValue *val, PB_INT *length)
{
    PB_ASSERT(val);
    PB_ASSERT(length);
    checkObject(val);
    if (val->rep == Rep::Tail) {
        *length = val->integer;
        return tailOf<pb___DictPair>(val);
    }
    pbDict *members = val->rep == Rep::Packed ? membersOf(val) : val->members;
    *length = pbDictLength(members);
    return members->items;
}

pbObj *const *pb___JsonValueArrayItems(pbJsonValue *val, PB_INT *length)
{
    PB_ASSERT(val);
    PB_ASSERT(length);
    checkArray(val);
    if (val->rep == Rep::Tail) {
        *length = val->integer;
        return tailOf<pbObj *>(val);
    }
    pbVector *items = val->rep == Rep::Packed ? itemsOf(val) : val->items;
    *length = pbVectorLength(items);
    return pbVectorBacking(items);
}

/* ---- type, creation and scalars ---- */

PB_INT pbJsonValueType(pbJsonValue *val)
{
    PB_ASSERT(val);
    return val->type;
}

PB_BOOL pbJsonValueIsNull(pbJsonValue *val) { return pbJsonValueType(val) == PB_JSON_TYPE_NULL; }
PB_BOOL pbJsonValueIsFalse(pbJsonValue *val) { return pbJsonValueType(val) == PB_JSON_TYPE_FALSE; }
PB_BOOL pbJsonValueIsTrue(pbJsonValue *val) { return pbJsonValueType(val) == PB_JSON_TYPE_TRUE; }
PB_BOOL pbJsonValueIsNumber(pbJsonValue *val) { return pbJsonValueType(val) == PB_JSON_TYPE_NUMBER; }
PB_BOOL pbJsonValueIsString(pbJsonValue *val) { return pbJsonValueType(val) == PB_JSON_TYPE_STRING; }
PB_BOOL pbJsonValueIsObject(pbJsonValue *val) { return pbJsonValueType(val) == PB_JSON_TYPE_OBJECT; }
PB_BOOL pbJsonValueIsArray(pbJsonValue *val) { return pbJsonValueType(val) == PB_JSON_TYPE_ARRAY; }

PB_BOOL pbJsonValueIsBool(pbJsonValue *val)
{
    const PB_INT type = pbJsonValueType(val);
    return type == PB_JSON_TYPE_FALSE || type == PB_JSON_TYPE_TRUE;
}

pbJsonValue *pbJsonValueCreateNull(void) { return pbJsonValueRetain(sharedNull); }
pbJsonValue *pbJsonValueCreateFalse(void) { return pbJsonValueRetain(sharedFalse); }
pbJsonValue *pbJsonValueCreateTrue(void) { return pbJsonValueRetain(sharedTrue); }
pbJsonValue *pbJsonValueCreateBool(PB_BOOL value) { return pbJsonValueRetain(value ? sharedTrue : sharedFalse); }

void pbJsonValueSetNull(pbJsonValue **val)
{
    PB_ASSERT(val);
    pb::replace(val, pbJsonValueCreateNull());
}

void pbJsonValueSetFalse(pbJsonValue **val)
{
    PB_ASSERT(val);
    pb::replace(val, pbJsonValueCreateFalse());
}

void pbJsonValueSetTrue(pbJsonValue **val)
{
    PB_ASSERT(val);
    pb::replace(val, pbJsonValueCreateTrue());
}

void pbJsonValueSetBool(pbJsonValue **val, PB_BOOL value)
{
    if (value) pbJsonValueSetTrue(val);
    else pbJsonValueSetFalse(val);
}

PB_BOOL pbJsonValueBool(pbJsonValue *val)
{
    PB_ASSERT(val);
    PB_ASSERT(val->type == PB_JSON_TYPE_FALSE || val->type == PB_JSON_TYPE_TRUE);
    return val->type == PB_JSON_TYPE_TRUE;
}

pbJsonValue *pbJsonValueCreateNumber(pbString *jsonNumber)
{
    PB_ASSERT(jsonNumber);
    PB_ASSERT(pbJsonValidateNumber( jsonNumber ));
    pbJsonValue *v = valueFresh(PB_JSON_TYPE_NUMBER);
    setNumberText(v, jsonNumber);
    return v;
}

void pbJsonValueSetNumber(pbJsonValue **val, pbString *jsonNumber)
{
    PB_ASSERT(jsonNumber);
    PB_ASSERT(pbJsonValidateNumber( jsonNumber ));
    setNumberText(retype(val, PB_JSON_TYPE_NUMBER), jsonNumber);
}

pbString *pbJsonValueNumber(pbJsonValue *val)
{
    PB_ASSERT(val);
    PB_ASSERT(val->type == PB_JSON_TYPE_NUMBER);
    return pb___JsonValueNumberText(val);
}

pbString *pb___JsonValueNumberText(pbJsonValue *val)
{
    char ascii[32];
    const PB_INT length = pb___JsonValueNumberAscii(val, ascii);
    if (length < 0) return pbStringRetain(val->number);
    return pbStringCreateFromCstr(ascii, length);
}

PB_INT pb___JsonValueNumberAscii(pbJsonValue *val, char *ascii)
{
    if (val->rep == Rep::Short) return Packed::asciiOf(val->shortNumber, ascii);
    if (val->rep == Rep::Held) return -1;
    PB_ASSERT(val->valueIsInt);
    return std::to_chars(ascii, ascii + 32, val->integer).ptr - ascii;
}

pbJsonValue *pbJsonValueCreateInt(PB_INT value)
{
    pbJsonValue *v = valueFresh(PB_JSON_TYPE_NUMBER);
    setInt(v, value);
    return v;
}

void pbJsonValueSetInt(pbJsonValue **val, PB_INT value) { setInt(retype(val, PB_JSON_TYPE_NUMBER), value); }

PB_BOOL pbJsonValueIsInt(pbJsonValue *val)
{
    PB_ASSERT(val);
    return val->type == PB_JSON_TYPE_NUMBER && val->valueIsInt;
}

PB_INT pbJsonValueInt(pbJsonValue *val)
{
    PB_ASSERT(val);
    PB_ASSERT(val->type == PB_JSON_TYPE_NUMBER);
    PB_ASSERT(val->valueIsInt);
    return val->integer;
}

pbJsonValue *pbJsonValueCreateReal(PB_REAL value)
{
    PB_ASSERT(!pbRealIsNan( value ));
    PB_ASSERT(pbRealIsFinite( value ));
    pbJsonValue *v = valueFresh(PB_JSON_TYPE_NUMBER);
    setReal(v, value);
    return v;
}

void pbJsonValueSetReal(pbJsonValue **val, PB_REAL value)
{
    PB_ASSERT(!pbRealIsNan( value ));
    PB_ASSERT(pbRealIsFinite( value ));
    setReal(retype(val, PB_JSON_TYPE_NUMBER), value);
}

PB_BOOL pbJsonValueIsReal(pbJsonValue *val)
{
    PB_ASSERT(val);
    return val->type == PB_JSON_TYPE_NUMBER && val->valueIsReal;
}

PB_REAL pbJsonValueReal(pbJsonValue *val)
{
    PB_ASSERT(val);
    PB_ASSERT(val->type == PB_JSON_TYPE_NUMBER);
    PB_ASSERT(val->valueIsReal);
    return val->valueIsInt ? (PB_REAL)val->integer + 0.0 : val->real;
}

pbJsonValue *pbJsonValueCreateString(pbString *jsonString)
{
    PB_ASSERT(jsonString);
    PB_ASSERT(pbJsonValidateString( jsonString ));
    pbJsonValue *v = valueFresh(PB_JSON_TYPE_STRING);
    hold(v, retained(jsonString));
    return v;
}

void pbJsonValueSetString(pbJsonValue **val, pbString *jsonString)
{
    PB_ASSERT(jsonString);
    PB_ASSERT(pbJsonValidateString( jsonString ));
    hold(retype(val, PB_JSON_TYPE_STRING), retained(jsonString));
}

pbString *pbJsonValueString(pbJsonValue *val) { return retained(pb___JsonValuePeekString(val)); }

pbString *pb___JsonValuePeekString(pbJsonValue *val)
{
    PB_ASSERT(val);
    PB_ASSERT(val->type == PB_JSON_TYPE_STRING);
    return stringOf(val);
}

pbJsonValue *pbJsonValueCreateObject(void) { return pb___JsonValueCreateObjectUse(pbDictCreate()); }

void pbJsonValueSetObject(pbJsonValue **val) { hold(retype(val, PB_JSON_TYPE_OBJECT), pbDictCreate()); }

pbJsonValue *pbJsonValueCreateArray(void) { return pb___JsonValueCreateArrayUse(pbVectorCreate()); }

void pbJsonValueSetArray(pbJsonValue **val) { hold(retype(val, PB_JSON_TYPE_ARRAY), pbVectorCreate()); }

pbJsonValue *pbJsonValueCreateFrom(pbJsonValue *val)
{
    PB_ASSERT(val);
    pbJsonValue *v = valueFresh(val->type);
    v->location = retained(val->location);
    if (val->type == PB_JSON_TYPE_STRING) {
        hold(v, retained(stringOf(val)));
        return v;
    }
    if (val->type == PB_JSON_TYPE_OBJECT) {
        hold(v, retained(membersOf(val)));
        return v;
    }
    if (val->type == PB_JSON_TYPE_ARRAY) {
        hold(v, retained(itemsOf(val)));
        return v;
    }
    v->rep = val->rep;
    if (val->rep == Rep::Short) {
        v->shortNumber = val->shortNumber;
    } else if (val->rep == Rep::Held) {
        v->number = retained(val->number);
    }
    v->valueIsInt = val->valueIsInt;
    v->valueIsReal = val->valueIsReal;
    v->integer = val->integer;  // or the real
    return v;
}

/* ---- objects ---- */

PB_INT pbJsonValueObjectMembersLength(pbJsonValue *val)
{
    PB_INT length;
    if (!pb___JsonValueObjectPacked(val, &length, nullptr)) pb___JsonValueObjectPairs(val, &length);
    return length;
}

pbDict *pbJsonValueObjectMembersDict(pbJsonValue *val)
{
    PB_ASSERT(val);
    checkObject(val);
    return retained(membersOf(val));
}

pbString *pbJsonValueObjectMemberNameAt(pbJsonValue *val, PB_INT idx)
{
    return retained(pb___JsonValuePeekObjectMemberNameAt(val, idx));
}

pbJsonValue *pbJsonValueObjectMemberValueAt(pbJsonValue *val, PB_INT idx)
{
    PB_INT length;
    if (pb___JsonValueObjectPacked(val, &length, nullptr)) return packedValue(val, idx, true);
    return retained(pb___JsonValuePeekObjectMemberValueAt(val, idx));
}

pbString *pb___JsonValuePeekObjectMemberNameAt(pbJsonValue *val, PB_INT idx)
{
    PB_INT length;
    pbString *const *names;
    if (pb___JsonValueObjectPacked(val, &length, &names)) {
        PB_ASSERT(idx >= 0 && idx < length);
        return names[idx];
    }
    const pb___DictPair *pairs = pb___JsonValueObjectPairs(val, &length);
    PB_ASSERT(idx >= 0 && idx < length);
    return (pbString *)pairs[idx].key;
}

pbJsonValue *pb___JsonValuePeekObjectMemberValueAt(pbJsonValue *val, PB_INT idx)
{
    PB_INT length;
    // The value the dictionary holds too, without making the dictionary.
    if (pb___JsonValueObjectPacked(val, &length, nullptr)) return packedValue(val, idx);
    const pb___DictPair *pairs = pb___JsonValueObjectPairs(val, &length);
    PB_ASSERT(idx >= 0 && idx < length);
    return (pbJsonValue *)pairs[idx].val;
}

void pbJsonValueObjectSetMemberValueAt(pbJsonValue **val, PB_INT idx, pbJsonValue *memberValue)
{
    PB_ASSERT(val);
    PB_ASSERT(idx >= 0 && idx < pbJsonValueObjectMembersLength( *val ));
    PB_ASSERT(memberValue);
    auto hold = pb::retain(memberValue);  // may be held only by the old member
    pbDictSetValueAt(&ownContainer(val)->members, idx, asObj(memberValue));
}

/* The index of the member with this name, or -1: members are in name order. A packed object is
   searched by its names, without making its dictionary or a value. */
static PB_INT memberIndex(pbJsonValue *val, pbString *memberName)
{
    PB_ASSERT(memberName);
    PB_INT length;
    pbString *const *names = nullptr;
    const pb___DictPair *pairs = nullptr;
    if (!pb___JsonValueObjectPacked(val, &length, &names)) pairs = pb___JsonValueObjectPairs(val, &length);
    PB_INT low = 0, high = length;
    while (low < high) {
        const PB_INT mid = low + (high - low) / 2;
        const PB_INT c = pbObjCompare(pairs ? pairs[mid].key : asObj(names[mid]), asObj(memberName));
        if (c == 0) return mid;
        if (c < 0) low = mid + 1;
        else high = mid;
    }
    return -1;
}

pbJsonValue *pbJsonValueObjectMember(pbJsonValue *val, pbString *memberName)
{
    const PB_INT idx = memberIndex(val, memberName);
    return idx < 0 ? nullptr : pbJsonValueObjectMemberValueAt(val, idx);
}

PB_BOOL pbJsonValueObjectHasMember(pbJsonValue *val, pbString *memberName)
{
    return memberIndex(val, memberName) >= 0;
}

void pbJsonValueObjectSetMember(pbJsonValue **val, pbString *memberName, pbJsonValue *memberValue)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    checkObject(*val);
    PB_ASSERT(memberName);
    PB_ASSERT(pbJsonValidateString( memberName ));
    PB_ASSERT(memberValue);
    auto hold = pb::retain(memberValue);
    pbDictSetStringKey(&ownContainer(val)->members, memberName, asObj(memberValue));
}

void pbJsonValueObjectSetMembersDict(pbJsonValue **val, pbDict *dict)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    checkObject(*val);
    PB_ASSERT(dict);
    auto hold = pb::retain(dict);
    const PB_INT n = pbDictLength(dict);
    for (PB_INT i = 0; i < n; i++) {
        PB_ASSERT(pbStringFrom( hold.get()->items[i].key ));
        PB_ASSERT(pbJsonValueFrom( hold.get()->items[i].val ));
    }
    pbJsonValue *v = ownContainer(val);
    drop(v->members);
    v->members = pbDictCreate();
    for (PB_INT i = 0; i < n; i++)
        pbJsonValueObjectSetMember(val, (pbString *)hold.get()->items[i].key, (pbJsonValue *)hold.get()->items[i].val);
}

void pbJsonValueObjectDelMember(pbJsonValue **val, pbString *memberName)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    checkObject(*val);
    PB_ASSERT(memberName);
    if (memberIndex(*val, memberName) < 0) return;
    pbDictDelStringKey(&ownContainer(val)->members, memberName);
}

/* ---- arrays ---- */

PB_INT pbJsonValueArrayLength(pbJsonValue *val)
{
    PB_INT length;
    if (!pb___JsonValueArrayPacked(val, &length)) pb___JsonValueArrayItems(val, &length);
    return length;
}

pbVector *pbJsonValueArrayVector(pbJsonValue *val)
{
    PB_ASSERT(val);
    checkArray(val);
    return retained(itemsOf(val));
}

void pbJsonValueArraySetVector(pbJsonValue **val, pbVector *vec)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    checkArray(*val);
    PB_ASSERT(vec);
    PB_ASSERT(pbVectorContainsOnly( vec, pbJsonValueSort() ));
    auto hold = pb::retain(vec);
    pb::replace(&ownContainer(val)->items, hold.release());
}

pbJsonValue *pbJsonValueArrayAt(pbJsonValue *val, PB_INT idx)
{
    PB_INT length;
    if (pb___JsonValueArrayPacked(val, &length)) return packedValue(val, idx, true);
    return retained(pb___JsonValuePeekArrayAt(val, idx));
}

pbJsonValue *pb___JsonValuePeekArrayAt(pbJsonValue *val, PB_INT idx)
{
    PB_INT length;
    if (pb___JsonValueArrayPacked(val, &length)) return packedValue(val, idx);
    pbObj *const *items = pb___JsonValueArrayItems(val, &length);
    PB_ASSERT(idx >= 0 && idx < length);
    return (pbJsonValue *)items[idx];
}

void pbJsonValueArraySetAt(pbJsonValue **val, PB_INT idx, pbJsonValue *item)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    checkArray(*val);
    PB_ASSERT(item);
    auto hold = pb::retain(item);
    pbVectorSetObjAt(&ownContainer(val)->items, idx, asObj(item));
}

void pbJsonValueArrayDelAt(pbJsonValue **val, PB_INT idx)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    checkArray(*val);
    pbVectorDelAt(&ownContainer(val)->items, idx);
}

void pbJsonValueArrayPrepend(pbJsonValue **val, pbJsonValue *item) { pbJsonValueArrayInsert(val, 0, item); }

void pbJsonValueArrayAppend(pbJsonValue **val, pbJsonValue *item)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    pbJsonValueArrayInsert(val, pbJsonValueArrayLength(*val), item);
}

void pbJsonValueArrayInsert(pbJsonValue **val, PB_INT idx, pbJsonValue *item)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    checkArray(*val);
    PB_ASSERT(item);
    auto hold = pb::retain(item);
    pbVectorInsertObj(&ownContainer(val)->items, idx, asObj(item));
}

/* ---- location ---- */

pbLocation *pbJsonValueLocation(pbJsonValue *val)
{
    PB_ASSERT(val);
    return retained(val->location);
}

PB_BOOL pbJsonValueHasLocation(pbJsonValue *val)
{
    PB_ASSERT(val);
    return val->location != nullptr;
}

void pbJsonValueSetLocation(pbJsonValue **val, pbLocation *location)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    PB_ASSERT(location);
    auto hold = pb::retain(location);
    makePrivate(val);
    pb::replace(&(*val)->location, hold.release());
}

void pbJsonValueDelLocation(pbJsonValue **val)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    if (!(*val)->location) return;
    makePrivate(val);
    drop((*val)->location);
}

}  // extern "C"
