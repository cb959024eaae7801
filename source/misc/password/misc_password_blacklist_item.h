/* One entry of a password policy's blacklist: a text that is refused as the whole password or,
   with substring, anywhere in it, compared case-folded unless ignoreCase is cleared. A
   copy-on-write value with a store form; objects compare by identity. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct miscPasswordBlacklistItem miscPasswordBlacklistItem;

miscPasswordBlacklistItem *miscPasswordBlacklistItemCreate(pbString *match);
miscPasswordBlacklistItem *miscPasswordBlacklistItemCreateFrom(miscPasswordBlacklistItem *source);

/* "match", then "substring" and "ignoreCase" when full or set away from their markers. */
pbStore *miscPasswordBlacklistItemStore(miscPasswordBlacklistItem *item, PB_BOOL full);
/* Null when the store has no "match" text. */
miscPasswordBlacklistItem *miscPasswordBlacklistItemTryRestore(pbStore *store);

pbString *miscPasswordBlacklistItemMatch(miscPasswordBlacklistItem *item);
void miscPasswordBlacklistItemSetMatch(miscPasswordBlacklistItem **item, pbString *match);

PB_BOOL miscPasswordBlacklistItemSubstring(miscPasswordBlacklistItem *item);
void miscPasswordBlacklistItemSetSubstring(miscPasswordBlacklistItem **item, PB_BOOL substring);
PB_BOOL miscPasswordBlacklistItemSubstringDefault(miscPasswordBlacklistItem *item);
void miscPasswordBlacklistItemSetSubstringDefault(miscPasswordBlacklistItem **item);

PB_BOOL miscPasswordBlacklistItemIgnoreCase(miscPasswordBlacklistItem *item);
void miscPasswordBlacklistItemSetIgnoreCase(miscPasswordBlacklistItem **item, PB_BOOL ignoreCase);
/* The ignore-case marker; the name's spelling is the API's. */
PB_BOOL miscPasswordBlacklistItemIngoreCaseDefault(miscPasswordBlacklistItem *item);
void miscPasswordBlacklistItemSetIgnoreCaseDefault(miscPasswordBlacklistItem **item);

/* Whether the item refuses the password. An empty match with substring occurs in every password,
   so it refuses them all. */
PB_BOOL miscPasswordBlacklistItemVerify(miscPasswordBlacklistItem *item, pbString *match);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_PASSWORD_BLACKLIST_ITEM, miscPasswordBlacklistItem, miscPasswordBlacklistItem);
