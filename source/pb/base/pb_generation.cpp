/* Generations. */
#include "pb/base/pb_generation.h"

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

// Numbers objects in a tree so that any two can be ordered. A root takes its number from a global
// counter and a child from its parent's, each under its own monitor; the path lists the numbers
// from the root down. Comparison and text use only the path, while the ancestry tests follow the
// parent pointers. Startup must run before the first root is created.
struct pbGeneration {
    // Must stay first: the callbacks cast between pbObj * and pbGeneration *.
    pbObj obj;
    // A held reference, null for a root; it keeps the whole chain of ancestors alive.
    pbGeneration *parent;
    // Guards childGenerationNumber; the code here changes no other field after creation.
    pbMonitor *monitor;
    PB_INT childGenerationNumber;
    // Boxed integers, at least one; {3, 1} prints as "3:1".
    pbVector *path;
};

namespace {

pbMonitor *generationMonitor = nullptr;
// The next root's number, guarded by generationMonitor.
PB_INT pb___GenerationGenerationNumber = 0;

void generationFree(pbObj *obj)
{
    pbGeneration *generation = (pbGeneration *)obj;
    if (generation->parent) pbGenerationRelease(generation->parent);
    if (generation->monitor) pbMonitorRelease(generation->monitor);
    if (generation->path) pbVectorRelease(generation->path);
}

PB_INT numberAt(pbVector *path, PB_INT idx) { return pbBoxedIntValue(pbBoxedIntFrom(pbVectorBacking(path)[idx])); }

// Orders by the first differing number; if one path is the start of the other, the shorter comes
// first. So {2} < {2, 0} < {2, 1} < {3}.
PB_INT generationCompare(pbObj *objA, pbObj *objB)
{
    pbVector *a = ((pbGeneration *)objA)->path;
    pbVector *b = ((pbGeneration *)objB)->path;
    PB_INT lengthA = pbVectorLength(a);
    PB_INT lengthB = pbVectorLength(b);
    for (PB_INT i = 0; i < lengthA && i < lengthB; i++) {
        PB_INT x = numberAt(a, i);
        PB_INT y = numberAt(b, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

pbString *generationToString(pbObj *obj)
{
    pbVector *path = ((pbGeneration *)obj)->path;
    // Reading index 0 relies on both create functions appending a number.
    auto text = pb::adopt(pbStringCreateFromFormatCstr("%i", -1, numberAt(path, 0)));
    for (PB_INT i = 1; i < pbVectorLength(path); i++) pbStringAppendFormatCstr(text.ptr(), ":%i", -1, numberAt(path, i));
    return text.release();
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_GENERATION, pbGeneration, pbGeneration, generationFree, generationCompare, generationToString);

extern "C" {

void pb___GenerationStartup(void)
{
    generationMonitor = pbMonitorCreate();
    pb___GenerationGenerationNumber = 0;
}

void pb___GenerationShutdown(void)
{
    pbMonitorRelease(generationMonitor);
    generationMonitor = nullptr;
}

pbGeneration *pbGenerationCreate(void)
{
    PB_INT number;
    {
        // The lock covers just the taking of the number, not the allocations below.
        pb::MonitorGuard guard(generationMonitor);
        // Fails before the counter can overflow, as a wrapped number would break the order.
        PB_ASSERT(PB_INT_ADD_OK( pb___GenerationGenerationNumber, 1 ));
        number = pb___GenerationGenerationNumber++;
    }
    pbGeneration *generation = pbGenerationCreateObj();
    generation->monitor = pbMonitorCreate();
    generation->path = pbVectorCreate();
    pbVectorAppendInt(&generation->path, number);
    return generation;
}

pbGeneration *pbGenerationCreateWithParent(pbGeneration *parentGeneration)
{
    PB_ASSERT(parentGeneration);
    PB_INT number;
    {
        // The parent's own monitor is used, so creating children of different parents does not
        // contend.
        pb::MonitorGuard guard(parentGeneration->monitor);
        PB_ASSERT(PB_INT_ADD_OK( parentGeneration->childGenerationNumber, 1 ));
        number = parentGeneration->childGenerationNumber++;
    }
    pbGeneration *generation = pbGenerationCreateObj();
    generation->parent = pbGenerationRetain(parentGeneration);
    generation->monitor = pbMonitorCreate();
    // Starts from the parent's path, which must itself stay unchanged. The append gets the field's
    // address, so it can put another vector there.
    generation->path = pbVectorRetain(parentGeneration->path);
    pbVectorAppendInt(&generation->path, number);
    return generation;
}

// The caller owns the returned reference and must release it; a root gives null.
pbGeneration *pbGenerationParent(pbGeneration *generation)
{
    PB_ASSERT(generation);
    return generation->parent ? pbGenerationRetain(generation->parent) : nullptr;
}

PB_BOOL pbGenerationHasParent(pbGeneration *generation)
{
    PB_ASSERT(generation);
    return generation->parent != nullptr;
}

// True only for the direct parent, compared by pointer.
PB_BOOL pbGenerationIsParent(pbGeneration *generation, pbGeneration *otherGeneration)
{
    PB_ASSERT(generation);
    PB_ASSERT(otherGeneration);
    return otherGeneration->parent == generation;
}

// The same test with the roles swapped; the null checks happen there.
PB_BOOL pbGenerationIsChild(pbGeneration *generation, pbGeneration *otherGeneration)
{
    return pbGenerationIsParent(otherGeneration, generation);
}

PB_BOOL pbGenerationIsAncestor(pbGeneration *generation, pbGeneration *otherGeneration)
{
    PB_ASSERT(generation);
    PB_ASSERT(otherGeneration);
    // Starts at the parent, so a generation is not its own ancestor. No lock is needed because
    // parent pointers do not change after creation.
    for (pbGeneration *g = otherGeneration->parent; g; g = g->parent)
        if (g == generation) return PB_TRUE;
    return PB_FALSE;
}

PB_BOOL pbGenerationIsDescendant(pbGeneration *generation, pbGeneration *otherGeneration)
{
    return pbGenerationIsAncestor(otherGeneration, generation);
}

// Goes by path order, not by creation time: {0, 5} counts as older than {1} even if it was created
// later. A descendant is younger than its ancestors.
PB_BOOL pbGenerationIsYounger(pbGeneration *a, pbGeneration *b)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    return generationCompare(pbGenerationObj(a), pbGenerationObj(b)) > 0;
}

// A generation compared with itself is neither older nor younger.
PB_BOOL pbGenerationIsOlder(pbGeneration *a, pbGeneration *b)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    return generationCompare(pbGenerationObj(a), pbGenerationObj(b)) < 0;
}

}  // extern "C"
