/* Store addresses and the operations by address. Each of the sixteen operations comes in six
   forms that differ only in how the address is given: a string, UTF-8 text, wide text, or a
   format (string, UTF-8 or wide) with its arguments. The five forms beside the string form make
   the address and call it (pb_store_address.cpp). */
#pragma once

#include "pb/sys/pb_types.h"

/* Declares one set of store operations keyed by an address, with getters, tests, setters and a
   delete that share a naming and parameter scheme. Getters and tests take the store itself;
   setters and the delete take the address of the caller's variable, since the store behind it may
   be replaced. The suffix of a name tells how the address is given, and the name without a suffix
   is the form the others end in. C linkage rules out overloading, which is why each form has a
   name of its own. */
PB_EXTERN_C_BEGIN

typedef struct pbString pbString;
/* Both types stay incomplete here, so callers handle them by pointer only. pb_store.h repeats this
   typedef, and the two have to stay identical. */
typedef struct pbStore pbStore;

/* A non-empty text of A-Z, a-z, 0-9, "_", "-" and ".". */
PB_BOOL pbStoreAddressOk(pbString *address);
/* Lets a caller test text that comes from outside before using it as an address, where a bad one
   would abort. Length 0 gives PB_FALSE, even with a null chars. */
PB_BOOL pbStoreAddressOkChars(const PB_CHAR *chars, PB_INT length);

/* The operations by address, each in its six forms; a setter's value comes after the address,
   before a format's arguments. */
PB_BOOL pbStoreHasAddress(pbStore *store, pbString *address);
/* The length travels with the text in each Cstr and Wcstr form and counts the address alone. */
PB_BOOL pbStoreHasAddressCstr(pbStore *store, const char *address, PB_INT addressLength);
PB_BOOL pbStoreHasAddressWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength);
/* The arguments after the format are not type-checked against it by the declaration, so a mismatch
   shows up only at run time. */
PB_BOOL pbStoreHasAddressFormat(pbStore *store, pbString *format, ...);
/* formatLength has to stay directly before the ellipsis: the definition starts its argument list
   there. */
PB_BOOL pbStoreHasAddressFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...);
PB_BOOL pbStoreHasAddressFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...);

/* The result is a pointer, not a PB_BOOL with an out parameter as in the typed getters below. */
pbString *pbStoreValue(pbStore *store, pbString *address);
pbString *pbStoreValueCstr(pbStore *store, const char *address, PB_INT addressLength);
pbString *pbStoreValueWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength);
pbString *pbStoreValueFormat(pbStore *store, pbString *format, ...);
pbString *pbStoreValueFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...);
pbString *pbStoreValueFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...);

/* Returns a PB_BOOL and has no out parameter, as a null carries no further data to hand back. */
PB_BOOL pbStoreValueNull(pbStore *store, pbString *address);
PB_BOOL pbStoreValueNullCstr(pbStore *store, const char *address, PB_INT addressLength);
PB_BOOL pbStoreValueNullWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength);
PB_BOOL pbStoreValueNullFormat(pbStore *store, pbString *format, ...);
PB_BOOL pbStoreValueNullFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...);
PB_BOOL pbStoreValueNullFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...);

/* Success and value are separate: the returned PB_BOOL belongs to the lookup, and the value read
   goes through out. A stored false must not be confused with a PB_FALSE return. */
PB_BOOL pbStoreValueBool(pbStore *store, PB_BOOL *out, pbString *address);
PB_BOOL pbStoreValueBoolCstr(pbStore *store, PB_BOOL *out, const char *address, PB_INT addressLength);
PB_BOOL pbStoreValueBoolWcstr(pbStore *store, PB_BOOL *out, const PB_CHAR *address, PB_INT addressLength);
PB_BOOL pbStoreValueBoolFormat(pbStore *store, PB_BOOL *out, pbString *format, ...);
PB_BOOL pbStoreValueBoolFormatCstr(pbStore *store, PB_BOOL *out, const char *format, PB_INT formatLength, ...);
PB_BOOL pbStoreValueBoolFormatWcstr(pbStore *store, PB_BOOL *out, const PB_CHAR *format, PB_INT formatLength, ...);

/* The same split between result and out holds for integers, so no number has to be set aside to
   mean "not there". */
PB_BOOL pbStoreValueInt(pbStore *store, PB_INT *out, pbString *address);
PB_BOOL pbStoreValueIntCstr(pbStore *store, PB_INT *out, const char *address, PB_INT addressLength);
PB_BOOL pbStoreValueIntWcstr(pbStore *store, PB_INT *out, const PB_CHAR *address, PB_INT addressLength);
PB_BOOL pbStoreValueIntFormat(pbStore *store, PB_INT *out, pbString *format, ...);
PB_BOOL pbStoreValueIntFormatCstr(pbStore *store, PB_INT *out, const char *format, PB_INT formatLength, ...);
PB_BOOL pbStoreValueIntFormatWcstr(pbStore *store, PB_INT *out, const PB_CHAR *format, PB_INT formatLength, ...);

/* out comes before the address in all six forms, which keeps the ellipsis of the format forms
   last. */
PB_BOOL pbStoreValueReal(pbStore *store, PB_REAL *out, pbString *address);
PB_BOOL pbStoreValueRealCstr(pbStore *store, PB_REAL *out, const char *address, PB_INT addressLength);
PB_BOOL pbStoreValueRealWcstr(pbStore *store, PB_REAL *out, const PB_CHAR *address, PB_INT addressLength);
PB_BOOL pbStoreValueRealFormat(pbStore *store, PB_REAL *out, pbString *format, ...);
PB_BOOL pbStoreValueRealFormatCstr(pbStore *store, PB_REAL *out, const char *format, PB_INT formatLength, ...);
PB_BOOL pbStoreValueRealFormatWcstr(pbStore *store, PB_REAL *out, const PB_CHAR *format, PB_INT formatLength, ...);

/* Narrower than pbStoreHasAddress, as it asks for a value; a nested store has its own test,
   pbStoreHasStore. */
PB_BOOL pbStoreHasValue(pbStore *store, pbString *address);
PB_BOOL pbStoreHasValueCstr(pbStore *store, const char *address, PB_INT addressLength);
PB_BOOL pbStoreHasValueWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength);
PB_BOOL pbStoreHasValueFormat(pbStore *store, pbString *format, ...);
PB_BOOL pbStoreHasValueFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...);
PB_BOOL pbStoreHasValueFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...);

/* Reaches one level down: the pointer returned can itself be passed as the store to any getter
   here. */
pbStore *pbStoreStore(pbStore *store, pbString *address);
pbStore *pbStoreStoreCstr(pbStore *store, const char *address, PB_INT addressLength);
pbStore *pbStoreStoreWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength);
pbStore *pbStoreStoreFormat(pbStore *store, pbString *format, ...);
pbStore *pbStoreStoreFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...);
pbStore *pbStoreStoreFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...);

/* Pairs with pbStoreStore in the way pbStoreHasValue pairs with pbStoreValue. */
PB_BOOL pbStoreHasStore(pbStore *store, pbString *address);
PB_BOOL pbStoreHasStoreCstr(pbStore *store, const char *address, PB_INT addressLength);
PB_BOOL pbStoreHasStoreWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength);
PB_BOOL pbStoreHasStoreFormat(pbStore *store, pbString *format, ...);
PB_BOOL pbStoreHasStoreFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...);
PB_BOOL pbStoreHasStoreFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...);

/* After a setter, go on with the variable whose address was passed. A plain copy of the pointer
   made before the call may still refer to the store as it was. */
void pbStoreSetValue(pbStore **store, pbString *address, pbString *value);
void pbStoreSetValueCstr(pbStore **store, const char *address, PB_INT addressLength, pbString *value);
void pbStoreSetValueWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, pbString *value);
/* Adding a named parameter after value would break the definition, which starts its argument list
   at value. */
void pbStoreSetValueFormat(pbStore **store, pbString *format, pbString *value, ...);
void pbStoreSetValueFormatCstr(pbStore **store, const char *format, PB_INT formatLength, pbString *value, ...);
void pbStoreSetValueFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, pbString *value, ...);

/* Writes a null as the value, which is a different operation from removing the member with
   pbStoreDel. */
void pbStoreSetValueNull(pbStore **store, pbString *address);
void pbStoreSetValueNullCstr(pbStore **store, const char *address, PB_INT addressLength);
void pbStoreSetValueNullWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength);
void pbStoreSetValueNullFormat(pbStore **store, pbString *format, ...);
void pbStoreSetValueNullFormatCstr(pbStore **store, const char *format, PB_INT formatLength, ...);
void pbStoreSetValueNullFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, ...);

/* The value has a fixed type and place, so it is converted like any ordinary parameter; only the
   format arguments after it go unconverted. */
void pbStoreSetValueBool(pbStore **store, pbString *address, PB_BOOL value);
void pbStoreSetValueBoolCstr(pbStore **store, const char *address, PB_INT addressLength, PB_BOOL value);
void pbStoreSetValueBoolWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, PB_BOOL value);
void pbStoreSetValueBoolFormat(pbStore **store, pbString *format, PB_BOOL value, ...);
void pbStoreSetValueBoolFormatCstr(pbStore **store, const char *format, PB_INT formatLength, PB_BOOL value, ...);
void pbStoreSetValueBoolFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, PB_BOOL value, ...);

/* In the format forms the PB_INT to store comes first and integers meant for the address come
   after it. */
void pbStoreSetValueInt(pbStore **store, pbString *address, PB_INT value);
void pbStoreSetValueIntCstr(pbStore **store, const char *address, PB_INT addressLength, PB_INT value);
void pbStoreSetValueIntWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, PB_INT value);
void pbStoreSetValueIntFormat(pbStore **store, pbString *format, PB_INT value, ...);
void pbStoreSetValueIntFormatCstr(pbStore **store, const char *format, PB_INT formatLength, PB_INT value, ...);
void pbStoreSetValueIntFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, PB_INT value, ...);

/* Because value is a named parameter, an integer passed for it is converted to PB_REAL; the same
   integer after it would reach the formatter as an integer. */
void pbStoreSetValueReal(pbStore **store, pbString *address, PB_REAL value);
void pbStoreSetValueRealCstr(pbStore **store, const char *address, PB_INT addressLength, PB_REAL value);
void pbStoreSetValueRealWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, PB_REAL value);
void pbStoreSetValueRealFormat(pbStore **store, pbString *format, PB_REAL value, ...);
void pbStoreSetValueRealFormatCstr(pbStore **store, const char *format, PB_INT formatLength, PB_REAL value, ...);
void pbStoreSetValueRealFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, PB_REAL value, ...);

/* Here the parameter called value is a store. The first parameter is a pointer to a variable and
   this one a plain pointer, so the two cannot be swapped unnoticed. */
void pbStoreSetStore(pbStore **store, pbString *address, pbStore *value);
void pbStoreSetStoreCstr(pbStore **store, const char *address, PB_INT addressLength, pbStore *value);
void pbStoreSetStoreWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, pbStore *value);
void pbStoreSetStoreFormat(pbStore **store, pbString *format, pbStore *value, ...);
void pbStoreSetStoreFormatCstr(pbStore **store, const char *format, PB_INT formatLength, pbStore *value, ...);
void pbStoreSetStoreFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, pbStore *value, ...);

/* Changes the store and so takes the variable's address, though its other parameters match those
   of pbStoreHasAddress. */
void pbStoreDel(pbStore **store, pbString *address);
void pbStoreDelCstr(pbStore **store, const char *address, PB_INT addressLength);
void pbStoreDelWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength);
void pbStoreDelFormat(pbStore **store, pbString *format, ...);
void pbStoreDelFormatCstr(pbStore **store, const char *format, PB_INT formatLength, ...);
void pbStoreDelFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, ...);

PB_EXTERN_C_END
