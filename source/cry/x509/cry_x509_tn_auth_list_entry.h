/* One entry of a TN authorization list: a service provider code, or a telephone number, with a
   count of numbers when it starts a range. A value, copy on write: every editor takes the address
   of the caller's variable. Fields are not matched against the type, as a store may hold any. */
#pragma once

#include "cry/x509/cry_x509_tn_auth_list_entry_type.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509TNAuthListEntry cryX509TNAuthListEntry;

cryX509TNAuthListEntry *cryX509TNAuthListEntryCreateServiceProviderCode(pbString *spc);
/* count >= 0. */
cryX509TNAuthListEntry *cryX509TNAuthListEntryCreateTelephoneNumberRange(pbString *tn, PB_INT count);
cryX509TNAuthListEntry *cryX509TNAuthListEntryCreateTelephoneNumber(pbString *tn);
cryX509TNAuthListEntry *cryX509TNAuthListEntryCreateFrom(cryX509TNAuthListEntry *source);

PB_INT cryX509TNAuthListEntryType(cryX509TNAuthListEntry *entry);
void cryX509TNAuthListEntrySetEntryType(cryX509TNAuthListEntry **entry, PB_INT type);

/* -1 when absent. */
PB_INT cryX509TNAuthListEntryCount(cryX509TNAuthListEntry *entry);
PB_BOOL cryX509TNAuthListEntryHasCount(cryX509TNAuthListEntry *entry);
/* count >= 0. */
void cryX509TNAuthListEntrySetCount(cryX509TNAuthListEntry **entry, PB_INT count);
void cryX509TNAuthListEntryDelCount(cryX509TNAuthListEntry **entry);

/* Null when absent. */
pbString *cryX509TNAuthListEntryServiceProviderCode(cryX509TNAuthListEntry *entry);
PB_BOOL cryX509TNAuthListEntryHasServiceProviderCode(cryX509TNAuthListEntry *entry);
void cryX509TNAuthListEntrySetServiceProviderCode(cryX509TNAuthListEntry **entry, pbString *spc);
void cryX509TNAuthListEntryDelServiceProviderCode(cryX509TNAuthListEntry **entry);

/* Null when absent. */
pbString *cryX509TNAuthListEntryTelephoneNumber(cryX509TNAuthListEntry *entry);
PB_BOOL cryX509TNAuthListEntryHasTelephoneNumber(cryX509TNAuthListEntry *entry);
void cryX509TNAuthListEntrySetTelephoneNumber(cryX509TNAuthListEntry **entry, pbString *tn);
void cryX509TNAuthListEntryDelTelephoneNumber(cryX509TNAuthListEntry **entry);

/* "type" (the type's name), "telephoneNumber" and "serviceProviderCode" when present, and the
   integer "count" when present. */
pbStore *cryX509TNAuthListEntryStore(cryX509TNAuthListEntry *entry);
/* Null when "type" is missing or names no type; a "count" below 0 or not an integer is left out. */
cryX509TNAuthListEntry *cryX509TNAuthListEntryTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_TN_AUTH_LIST_ENTRY, cryX509TNAuthListEntry, cryX509TNAuthListEntry);
