/* Tag matches: a rule of one match type over a set of tags, checked against tag sets. A value:
   editors take the address of the caller's variable and first make a shared match private.
   Persisted as a store with "type" (the type's name) and "tagSet" (the set's text form). */
#pragma once

#include "pb/tag/pb_tag_match_type.h"
#include "pb/tag/pb_tag_set.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;

typedef struct pbTagMatch pbTagMatch;

/* Type OR over the empty set. */
pbTagMatch *pbTagMatchCreate(void);
pbTagMatch *pbTagMatchCreateFrom(pbTagMatch *source);

PB_INT pbTagMatchType(pbTagMatch *match);
void pbTagMatchSetType(pbTagMatch **match, PB_INT type);
/* The match's tag set WITHOUT a new reference: do not release it, and use it only while holding
   the match unchanged. */
pbTagSet *pbTagMatchTagSet(pbTagMatch *match);
void pbTagMatchSetTagSet(pbTagMatch **match, pbTagSet *ts);

/* Whether ts satisfies the rule. A rule over the empty set is satisfied by every set, whatever the
   type. */
PB_BOOL pbTagMatchTryMatch(pbTagMatch *match, pbTagSet *ts);

pbStore *pbTagMatchStore(pbTagMatch *match);
/* Never fails: an unknown type keeps OR, invalid tags are dropped. */
pbTagMatch *pbTagMatchRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_TAG_MATCH, pbTagMatch, pbTagMatch);
