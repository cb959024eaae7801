/* Stores: the tree of named values behind configuration, options, IPC payloads and store files.
   A member is a value (a text with an optional type hint) or a nested store. A store is a value:
   every operation that changes one takes the address of the caller's variable and first makes
   the store private when it is shared (copy on write). Misuse (a null store, an address that
   fails pbStoreAddressOk, an index out of range) aborts. */
#pragma once

#include "pb/base/pb_store_address.h"
#include "pb/base/pb_store_hints.h"
#include "pb/base/pb_store_value.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct pbVector pbVector;
typedef struct pbLocation pbLocation;

typedef struct pbStore pbStore;

/* The operations by address, in their six address forms, are declared in pb_store_address.h. */

/* Operations by position, 0 .. length-1 in member order. On a managed array the setters also take
   -1 (insert in front) and the length (append). */
pbString *pbStoreAddressAt(pbStore *store, PB_INT idx);
pbString *pbStoreValueAt(pbStore *store, PB_INT idx);
PB_BOOL pbStoreValueNullAt(pbStore *store, PB_INT idx);
PB_BOOL pbStoreValueBoolAt(pbStore *store, PB_BOOL *out, PB_INT idx);
PB_BOOL pbStoreValueIntAt(pbStore *store, PB_INT *out, PB_INT idx);
PB_BOOL pbStoreValueRealAt(pbStore *store, PB_REAL *out, PB_INT idx);
pbStore *pbStoreStoreAt(pbStore *store, PB_INT idx);
PB_BOOL pbStoreHasValueAt(pbStore *store, PB_INT idx);
PB_BOOL pbStoreHasStoreAt(pbStore *store, PB_INT idx);
void pbStoreSetValueAt(pbStore **store, PB_INT idx, pbString *value);
void pbStoreSetValueNullAt(pbStore **store, PB_INT idx);
void pbStoreSetValueBoolAt(pbStore **store, PB_INT idx, PB_BOOL value);
void pbStoreSetValueIntAt(pbStore **store, PB_INT idx, PB_INT value);
void pbStoreSetValueRealAt(pbStore **store, PB_INT idx, PB_REAL value);
void pbStoreSetStoreAt(pbStore **store, PB_INT idx, pbStore *sub);
void pbStoreDelAt(pbStore **store, PB_INT idx);

/* Array operations: a store that is not a managed array becomes one first. */
void pbStoreInsertValue(pbStore **store, PB_INT idx, pbString *value);
void pbStoreInsertValueNull(pbStore **store, PB_INT idx);
void pbStoreInsertValueBool(pbStore **store, PB_INT idx, PB_BOOL value);
void pbStoreInsertValueInt(pbStore **store, PB_INT idx, PB_INT value);
void pbStoreInsertValueReal(pbStore **store, PB_INT idx, PB_REAL value);
void pbStoreInsertStore(pbStore **store, PB_INT idx, pbStore *sub);
void pbStorePrependValue(pbStore **store, pbString *value);
void pbStorePrependValueNull(pbStore **store);
void pbStorePrependValueBool(pbStore **store, PB_BOOL value);
void pbStorePrependValueInt(pbStore **store, PB_INT value);
void pbStorePrependValueReal(pbStore **store, PB_REAL value);
void pbStorePrependStore(pbStore **store, pbStore *sub);
void pbStoreAppendValue(pbStore **store, pbString *value);
void pbStoreAppendValueNull(pbStore **store);
void pbStoreAppendValueBool(pbStore **store, PB_BOOL value);
void pbStoreAppendValueInt(pbStore **store, PB_INT value);
void pbStoreAppendValueReal(pbStore **store, PB_REAL value);
void pbStoreAppendStore(pbStore **store, pbStore *sub);

/* Whole-store operations. */
pbStore *pbStoreCreate(void);
pbStore *pbStoreCreateArray(void);
pbStore *pbStoreCreateWithHints(PB_INT hints);
pbStore *pbStoreCreateFrom(pbStore *source);
PB_INT pbStoreHints(pbStore *store);
void pbStoreSetHints(pbStore **store, PB_INT hints);
void pbStoreClear(pbStore **store);
PB_INT pbStoreLength(pbStore *store);
pbLocation *pbStoreLocation(pbStore *store);
PB_BOOL pbStoreHasLocation(pbStore *store);
void pbStoreSetLocation(pbStore **store, pbLocation *location);
void pbStoreDelLocation(pbStore **store);

/* The value-object forms of the operations above, for the decoders and the JSON conversion. */
pb___StoreVal *pb___StoreValue(pbStore *store, pbString *address);
void pb___StoreSetValue(pbStore **store, pbString *address, pb___StoreVal *value);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STORE, pbStore, pbStore);
