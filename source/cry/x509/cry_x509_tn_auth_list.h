/* The TN authorization list of a certificate (RFC 8226): its entries in extension order. A value,
   copy on write; a copy shares the vector, itself copied on write. */
#pragma once

#include "cry/x509/cry_x509_tn_auth_list_entry.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509TNAuthList cryX509TNAuthList;

cryX509TNAuthList *cryX509TNAuthListCreate(void);
cryX509TNAuthList *cryX509TNAuthListCreateFrom(cryX509TNAuthList *source);

PB_INT cryX509TNAuthListEntriesLength(cryX509TNAuthList *list);
/* index within the list. */
cryX509TNAuthListEntry *cryX509TNAuthListEntryAt(cryX509TNAuthList *list, PB_INT index);
pbVector *cryX509TNAuthListEntriesVector(cryX509TNAuthList *list);
/* The vector holds entries only. */
void cryX509TNAuthListSetEntriesVector(cryX509TNAuthList **list, pbVector *vector);
void cryX509TNAuthListSetEntryAt(cryX509TNAuthList **list, PB_INT index, cryX509TNAuthListEntry *entry);
void cryX509TNAuthListDelEntryAt(cryX509TNAuthList **list, PB_INT index);
void cryX509TNAuthListAppendEntry(cryX509TNAuthList **list, cryX509TNAuthListEntry *entry);
void cryX509TNAuthListClearEntries(cryX509TNAuthList **list);

/* An array of the entries' stores, in order. */
pbStore *cryX509TNAuthListStore(cryX509TNAuthList *list);
/* Never null: the members that are stores and restore as entries, in order; others are skipped. */
cryX509TNAuthList *cryX509TNAuthListRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_TN_AUTH_LIST, cryX509TNAuthList, cryX509TNAuthList);
