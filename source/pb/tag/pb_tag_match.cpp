/* Tag matches: the rule, its check and its store form. */
#include "pb/tag/pb_tag_match.h"
#include "pb/tag/pb_tag_match_private.h"
#include "pb/tag/pb_tag_set_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Holds a rule made of a match type and a tag set, and decides whether another tag set satisfies
// it. The check counts how many of the rule's tags occur in the given set and lets the type judge
// that count. The tag set pointer is filled at creation and is used without null checks in
// comparing, matching and storing, so code that builds or edits a match must keep it set.
// Restoring starts from the default match and overwrites only what it can read.
void matchFree(pbObj *obj)
{
    auto *match = (pbTagMatch *)obj;
    if (match->tagSet) pbTagSetRelease(match->tagSet);
}

// The type's number decides first, so OR sorts before XOR, AND and NOT; the tag sets count only
// between equal types.
PB_INT matchCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (pbTagMatch *)objA;
    auto *b = (pbTagMatch *)objB;
    if (a->type != b->type) return a->type < b->type ? -1 : 1;
    return pbTagSetCompare(a->tagSet, b->tagSet);
}

void makePrivate(pbTagMatch **match) { pb::makePrivate(match, pbTagMatchCreateFrom); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_TAG_MATCH, pbTagMatch, pbTagMatch, matchFree, matchCompare, nullptr);

extern "C" {

pbTagMatch *pbTagMatchCreate(void)
{
    auto empty = pb::adopt(pbTagSetCreate());
    pbTagMatch *match = pbTagMatchCreateObj();
    match->type = PB_TAG_MATCH_TYPE_OR;
    match->tagSet = empty.release();
    return match;
}

pbTagMatch *pbTagMatchCreateFrom(pbTagMatch *source)
{
    PB_ASSERT(source);
    pbTagMatch *match = pbTagMatchCreateObj();
    match->type = source->type;
    match->tagSet = pbTagSetRetain(source->tagSet);
    return match;
}

PB_INT pbTagMatchType(pbTagMatch *match)
{
    PB_ASSERT(match);
    return match->type;
}

void pbTagMatchSetType(pbTagMatch **match, PB_INT type)
{
    PB_ASSERT(match);
    PB_ASSERT(*match);
    PB_ASSERT(PB_TAG_MATCH_TYPE_OK( type ));
    makePrivate(match);
    (*match)->type = type;
}

pbTagSet *pbTagMatchTagSet(pbTagMatch *match)
{
    PB_ASSERT(match);
    return match->tagSet;
}

void pbTagMatchSetTagSet(pbTagMatch **match, pbTagSet *ts)
{
    PB_ASSERT(match);
    PB_ASSERT(*match);
    PB_ASSERT(ts);
    auto hold = pb::retain(ts);  // ts may be the match's own set
    makePrivate(match);
    // The field takes over the reference held by hold, so no further retain is needed.
    pb::replace(&(*match)->tagSet, hold.release());
}

// Walks the rule's tags, not those of ts, so extra tags in ts have no influence. For a rule over
// a, b, c and a set of a, b, x the count is 2 of 3: OR holds, while XOR, AND and NOT fail.
PB_BOOL pbTagMatchTryMatch(pbTagMatch *match, pbTagSet *ts)
{
    PB_ASSERT(match);
    PB_ASSERT(ts);
    pbDict *rule = match->tagSet->tags;
    const PB_INT ruleLength = pbDictLength(rule);
    // Without this exit a count of 0 would fail OR and XOR but satisfy AND and NOT.
    if (ruleLength == 0) return PB_TRUE;
    PB_INT common = 0;
    for (PB_INT i = 0; i < ruleLength; i++) {
        if (!pbDictHasObjKey(ts->tags, rule->items[i].key)) continue;
        common++;
        // The answer is known once a second common tag is found (OR, XOR, NOT).
        if (common > 1 && match->type != PB_TAG_MATCH_TYPE_AND) break;
    }
    switch (match->type) {
        case PB_TAG_MATCH_TYPE_OR: return common >= 1;
        case PB_TAG_MATCH_TYPE_XOR: return common == 1;
        // Needs the full count, which is why AND is exempt from the early break in the loop.
        case PB_TAG_MATCH_TYPE_AND: return common == ruleLength;
        // This is NOT, the one type left, as setter and restore admit only 0 to 3.
        default: return common == 0;
    }
}

pbStore *pbTagMatchStore(pbTagMatch *match)
{
    PB_ASSERT(match);
    auto store = pb::adopt(pbStoreCreate());
    auto type = pb::adopt(pbTagMatchTypeToString(match->type));
    pbStoreSetValueCstr(store.ptr(), "type", -1, type.get());
    auto tags = pb::adopt(pbTagSetEncode(match->tagSet));
    pbStoreSetValueCstr(store.ptr(), "tagSet", -1, tags.get());
    return store.release();
}

pbTagMatch *pbTagMatchRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto match = pb::adopt(pbTagMatchCreate());
    auto typeName = pb::adopt(pbStoreValueCstr(store, "type", -1));
    if (typeName) {
        const PB_INT type = pbTagMatchTypeFromString(typeName.get());
        // The match is new and unshared, so its fields are written directly without makePrivate.
        // An unknown name gives -1 and fails the check.
        if (PB_TAG_MATCH_TYPE_OK( type )) match->type = type;
    }
    auto text = pb::adopt(pbStoreValueCstr(store, "tagSet", -1));
    // Without "tagSet" the empty set from creation stays, and such a match accepts every tag set.
    if (text) pb::replace(&match->tagSet, pbTagSetDecode(text.get()));
    return match.release();
}

}  // extern "C"
