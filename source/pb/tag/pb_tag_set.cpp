/* Tag sets: one dictionary from each tag to itself, so the dictionary's key order is the set's
   order and its set operations are the set algebra. */
#include "pb/tag/pb_tag_set.h"
#include "pb/tag/pb_tag_set_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Implements tag sets as thin objects around a dictionary, with one shared empty set that start-up
// builds and pbTagSetCreate hands out. Editors first look for a case where nothing would change,
// then make the caller's set private, then edit its dictionary through the address of the field.
// pb___TagSetStartup must run before any set is created or decoded, because both begin from the
// shared empty set.
pbTagSet *emptySet = nullptr;

void tagSetFree(pbObj *obj)
{
    auto *ts = (pbTagSet *)obj;
    if (ts->tags) pbDictRelease(ts->tags);
}

PB_INT tagSetCompare(pbObj *a, pbObj *b)
{
    return pbObjCompare(pbDictObj(((pbTagSet *)a)->tags), pbDictObj(((pbTagSet *)b)->tags));
}

pbString *tagSetToString(pbObj *obj) { return pbTagSetEncode((pbTagSet *)obj); }

void makePrivate(pbTagSet **ts) { pb::makePrivate(ts, pbTagSetCreateFrom); }

// Expects *ts to be private already; a tag that is present keeps its single entry.
void setTag(pbTagSet **ts, pbString *tag) { pbDictSetStringKey(&(*ts)->tags, tag, pbStringObj(tag)); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_TAG_SET, pbTagSet, pbTagSet, tagSetFree, tagSetCompare, tagSetToString);

extern "C" {

PB_BOOL pbTagOk(pbString *tag)
{
    PB_ASSERT(tag);
    return pbNameCamelCaseOk(tag, PB_TRUE);
}

pbTagSet *pbTagSetCreate(void)
{
    // Reached when a set is requested before start-up or after shutdown.
    if (!emptySet) PB___ABORT_AT(NULL, "pb___TagSetEmpty");
    return pbTagSetRetain(emptySet);
}

pbTagSet *pbTagSetCreateFrom(pbTagSet *source)
{
    PB_ASSERT(source);
    pbTagSet *ts = pbTagSetCreateObj();
    // Only the set object is new; both sets refer to one dictionary until a dictionary editor is
    // given the address of one set's field.
    ts->tags = pbDictRetain(source->tags);
    return ts;
}

PB_INT pbTagSetTagsLength(pbTagSet *ts)
{
    PB_ASSERT(ts);
    return pbDictLength(ts->tags);
}

pbString *pbTagSetTagAt(pbTagSet *ts, PB_INT idx)
{
    PB_ASSERT(ts);
    PB_ASSERT(idx >= 0 && idx < pbDictLength( ts->tags ));
    return pbStringFrom(pbDictKeyAt(ts->tags, idx));
}

pbVector *pbTagSetTagsVector(pbTagSet *ts)
{
    PB_ASSERT(ts);
    return pbDictKeysVector(ts->tags);
}

PB_BOOL pbTagSetHasTag(pbTagSet *ts, pbString *tag)
{
    PB_ASSERT(ts);
    PB_ASSERT(pbTagOk( tag ));
    return pbDictHasStringKey(ts->tags, tag);
}

void pbTagSetSetTag(pbTagSet **ts, pbString *tag)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    PB_ASSERT(pbTagOk( tag ));
    // Returning before makePrivate avoids copying a shared set for a tag it already has.
    if (pbDictHasStringKey((*ts)->tags, tag)) return;
    makePrivate(ts);
    setTag(ts, tag);
}

void pbTagSetDelTag(pbTagSet **ts, pbString *tag)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    PB_ASSERT(pbTagOk( tag ));
    if (!pbDictHasStringKey((*ts)->tags, tag)) return;
    makePrivate(ts);
    pbDictDelStringKey(&(*ts)->tags, tag);
}

void pbTagSetDelTagAt(pbTagSet **ts, PB_INT idx)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    PB_ASSERT(idx >= 0 && idx < pbDictLength( (*ts)->tags ));
    // A valid index always removes a tag, so there is no unchanged case to test for first.
    makePrivate(ts);
    pbDictDelAt(&(*ts)->tags, idx);
}

void pbTagSetClearTags(pbTagSet **ts)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    if (pbDictLength((*ts)->tags) == 0) return;
    makePrivate(ts);
    pbDictClear(&(*ts)->tags);
}

void pbTagSetSetTagsVector(pbTagSet **ts, pbVector *vec)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    PB_ASSERT(vec);
    PB_ASSERT(pbVectorContainsOnly( vec, pbStringSort() ));
    const PB_INT length = pbVectorLength(vec);
    // All tags are checked before the first change, so an invalid one aborts with the caller's set
    // still intact.
    for (PB_INT i = 0; i < length; i++) {
        pbString *tag = (pbString *)pbVectorBacking(vec)[i];
        PB_ASSERT(pbTagOk( tag ));
    }
    makePrivate(ts);
    pbDictClear(&(*ts)->tags);
    // Duplicates collapse and the vector's order is lost: b, a, b gives the set a, b. An empty
    // vector leaves an empty set.
    for (PB_INT i = 0; i < length; i++) setTag(ts, (pbString *)pbVectorBacking(vec)[i]);
}

pbString *pbTagSetEncode(pbTagSet *ts)
{
    PB_ASSERT(ts);
    auto text = pb::adopt(pbStringCreate());
    const PB_INT length = pbDictLength(ts->tags);
    for (PB_INT i = 0; i < length; i++) {
        // The blank goes before every tag but the first, so an empty set gives an empty text.
        if (i > 0) pbStringAppendChar(text.ptr(), ' ');
        auto tag = pb::adopt(pbStringFrom(pbDictKeyAt(ts->tags, i)));
        pbStringAppend(text.ptr(), tag.get());
    }
    return text.release();
}

pbTagSet *pbTagSetDecode(pbString *text)
{
    PB_ASSERT(text);
    auto ts = pb::adopt(pbTagSetCreate());
    const PB_INT length = pbStringLength(text);
    PB_INT start = 0;
    // Runs one step past the last character so that the end of the text closes the last part like
    // a blank. For "a  b" the parts close at 1 and 4; at 2 start is also 2, so the empty part is
    // skipped.
    for (PB_INT i = 0; i <= length; i++) {
        if (i < length && pbStringBacking(text)[i] != ' ') continue;
        if (i > start) {
            auto part = pb::adopt(pbStringCreateFromInner(text, start, i - start));
            // pbTagSetSetTag asserts a valid tag, so invalid parts must be filtered out here. The
            // first accepted tag also separates ts from the shared empty set.
            if (pbTagOk(part.get())) pbTagSetSetTag(ts.ptr(), part.get());
        }
        start = i + 1;
    }
    return ts.release();
}

PB_BOOL pbTagSetDisjoint(pbTagSet *a, pbTagSet *b)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    return pbDictDisjoint(a->tags, b->tags);
}

void pbTagSetInclude(pbTagSet **ts, pbTagSet *source)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    PB_ASSERT(source);
    if (pbDictLength(source->tags) == 0) return;
    makePrivate(ts);
    pbDictInclude(&(*ts)->tags, source->tags, PB_FALSE);
}

void pbTagSetExclude(pbTagSet **ts, pbTagSet *source)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    PB_ASSERT(source);
    if (pbDictLength((*ts)->tags) == 0 || pbDictLength(source->tags) == 0) return;
    // The extra reference makes the set count as shared when source is *ts. makePrivate then
    // creates a new object, and hold->tags still names the original dictionary while the new one
    // is edited.
    auto hold = pb::retain(source);  // source may be the set being changed
    makePrivate(ts);
    pbDictExclude(&(*ts)->tags, hold->tags);
}

void pbTagSetIntersect(pbTagSet **ts, pbTagSet *source)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    PB_ASSERT(source);
    // Only an empty target can return early: an empty source has to empty the target.
    if (pbDictLength((*ts)->tags) == 0) return;
    auto hold = pb::retain(source);
    makePrivate(ts);
    pbDictIntersect(&(*ts)->tags, hold->tags, PB_FALSE);
}

void pb___TagSetStartup(void)
{
    // Built by hand because pbTagSetCreate needs emptySet to exist. The variable keeps this first
    // reference until shutdown.
    pbTagSet *ts = pbTagSetCreateObj();
    ts->tags = pbDictCreate();
    emptySet = ts;
}

void pb___TagSetShutdown(void)
{
    if (emptySet) pbTagSetRelease(emptySet);
    // Makes a later pbTagSetCreate abort instead of retaining a set that may be gone.
    emptySet = nullptr;
}

}  // extern "C"
