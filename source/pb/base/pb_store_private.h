/* The internal functions and object layout of pb_store.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

pb___StoreVal *pb___StoreValueAt(pbStore *store, PB_INT idx);
PB_BOOL pb___StoreHasValue(pbStore *store, pbString *address);
PB_BOOL pb___StoreHasValueAt(pbStore *store, PB_INT idx);

void pb___StoreSetValueAt(pbStore **store, PB_INT idx, pb___StoreVal *value);
void pb___StoreInsertValue(pbStore **store, PB_INT idx, pb___StoreVal *value);
void pb___StorePrependValue(pbStore **store, pb___StoreVal *value);
void pb___StoreAppendValue(pbStore **store, pb___StoreVal *value);

/* The member at a position, borrowed: a pb___StoreVal or a pbStore. */
pbObj *pb___StoreMemberAt(pbStore *store, PB_INT idx);
/* A store over a member table and an item list that the caller hands over (either may be null
   as the hints say); the decoders build their tables whole this way. */
pbStore *pb___StoreCreateUse(PB_INT hints, pbDict *members, pbVector *items);

struct pbStore {
    pbObj obj;
    PB_INT hints;
    pbDict *members;       /* address -> member; present exactly when not a managed array */
    pbVector *items;       /* the members in order; present exactly in a managed array */
    pbLocation *location;  /* where a decoder read it, or null */
};

PB_EXTERN_C_END
