/* Path vectors: checks and edits over the segments of a path. */
#include "iri/iri_path_vector.h"

#include "iri/iri_pct.h"
#include "iri/iri_skip_private.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

#include <vector>

namespace {

/* The segment at idx (borrowed); anything but a string there is a programming error. */
pbString *segmentAt(pbVector *vec, PB_INT idx)
{
    pbObj *vecItem = pbVectorBacking(vec)[idx];
    PB_ASSERT(vecItem);
    pbString *segment = pbObjSort(vecItem) == pbStringSort() ? (pbString *)vecItem : nullptr;
    PB_ASSERT(segment);
    return segment;
}

bool segmentEquals(pbVector *vec, PB_INT idx, const char *text) { return pbStringEqualsCstr(segmentAt(vec, idx), text, -1); }

/* Replaces every segment by f(segment). */
template <class F>
void mapSegments(pbVector **vec, F f)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    const PB_INT count = pbVectorLength(*vec);
    for (PB_INT i = 0; i < count; i++) {
        auto mapped = pb::adopt(f(segmentAt(*vec, i)));
        pbVectorSetObjAt(vec, i, pbStringObj(mapped.get()));
    }
}

}  // namespace

extern "C" {

PB_BOOL iriPathVectorSegmentsOk(pbVector *vec)
{
    PB_ASSERT(vec);
    const PB_INT count = pbVectorLength(vec);
    for (PB_INT i = 0; i < count; i++) {
        pbString *segment = segmentAt(vec, i);
        const PB_INT length = pbStringLength(segment);
        if (iri::skipIsegment(pbStringBacking(segment), length) != length) return false;
    }
    return true;
}

void iriPathVectorPctEncode(pbVector **vec) { mapSegments(vec, iriPctEncode); }

void iriPathVectorPctDecode(pbVector **vec) { mapSegments(vec, iriPctDecode); }

void iriPathVectorDelEmptySegments(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    for (PB_INT i = pbVectorLength(*vec) - 1; i >= 0; i--)
        if (pbStringLength(segmentAt(*vec, i)) == 0) pbVectorDelAt(vec, i);
}

void iriPathVectorDelDotSegments(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    // The kept segments are collected first and go into a new vector in one step.
    pbVector *v = *vec;
    const PB_INT count = pbVectorLength(v);
    std::vector<pbObj *> kept;
    for (PB_INT i = 0; i < count; i++) {
        if (segmentEquals(v, i, ".")) continue;
        if (segmentEquals(v, i, "..")) {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(pbStringObj(segmentAt(v, i)));
    }
    if ((PB_INT)kept.size() == count) return;
    for (pbObj *segment : kept) pbObjRetain(segment);
    pbVector *result = pbVectorCreateFromObjsCopy(kept.data(), (PB_INT)kept.size());
    pbObjRelease(pbVectorObj(*vec));
    *vec = result;
}

}  // extern "C"
