/* Store addresses and the operations by address. Each of the sixteen operations comes in six
   forms that differ only in how the address is given: a string, UTF-8 text, wide text, or a
   format (string, UTF-8 or wide) with its arguments. One table below declares and defines them. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;
typedef struct pbStore pbStore;

/* A non-empty text of A-Z, a-z, 0-9, "_", "-" and ".". */
PB_BOOL pbStoreAddressOk(pbString *address);
PB_BOOL pbStoreAddressOkChars(const PB_CHAR *chars, PB_INT length);

PB_EXTERN_C_END

/* The sixteen operations by address, by kind:
   GET(result, name): result pbStoreName(pbStore *store, address)
   GETOUT(out type, name): PB_BOOL pbStoreName(pbStore *store, out type *out, address)
   SET(value type, name): void pbStoreName(pbStore **store, address, value type value)
   SET0(name): void pbStoreName(pbStore **store, address) */
#define PB___STORE_ADDRESS_OPERATIONS(GET, GETOUT, SET, SET0)                                      \
    GET(PB_BOOL, HasAddress)                                                                       \
    GET(pbString *, Value)                                                                         \
    GET(PB_BOOL, ValueNull)                                                                        \
    GETOUT(PB_BOOL, ValueBool)                                                                     \
    GETOUT(PB_INT, ValueInt)                                                                       \
    GETOUT(PB_REAL, ValueReal)                                                                     \
    GET(PB_BOOL, HasValue)                                                                         \
    GET(pbStore *, Store)                                                                          \
    GET(PB_BOOL, HasStore)                                                                         \
    SET(pbString *, SetValue)                                                                      \
    SET0(SetValueNull)                                                                             \
    SET(PB_BOOL, SetValueBool)                                                                     \
    SET(PB_INT, SetValueInt)                                                                       \
    SET(PB_REAL, SetValueReal)                                                                     \
    SET(pbStore *, SetStore)                                                                       \
    SET0(Del)

#define PB___STORE_EXPAND(...) __VA_ARGS__

/* The six forms of one operation. LEAD: the parameters before the address, VALUE: the value
   parameter after it (a leading comma), both in parentheses. */
#define PB___STORE_ADDRESS_FORMS(R, Op, LEAD, VALUE)                                               \
    R pbStore##Op(PB___STORE_EXPAND LEAD, pbString *address PB___STORE_EXPAND VALUE);               \
    R pbStore##Op##Cstr(PB___STORE_EXPAND LEAD, const char *address,                                \
                        PB_INT addressLength PB___STORE_EXPAND VALUE);                              \
    R pbStore##Op##Wcstr(PB___STORE_EXPAND LEAD, const PB_CHAR *address,                            \
                         PB_INT addressLength PB___STORE_EXPAND VALUE);                             \
    R pbStore##Op##Format(PB___STORE_EXPAND LEAD, pbString *format PB___STORE_EXPAND VALUE, ...);   \
    R pbStore##Op##FormatCstr(PB___STORE_EXPAND LEAD, const char *format,                           \
                              PB_INT formatLength PB___STORE_EXPAND VALUE, ...);                    \
    R pbStore##Op##FormatWcstr(PB___STORE_EXPAND LEAD, const PB_CHAR *format,                       \
                               PB_INT formatLength PB___STORE_EXPAND VALUE, ...);

#define PB___STORE_DECLARE_GET(R, Op) PB___STORE_ADDRESS_FORMS(R, Op, (pbStore *store), ())
#define PB___STORE_DECLARE_GETOUT(T, Op) PB___STORE_ADDRESS_FORMS(PB_BOOL, Op, (pbStore *store, T *out), ())
#define PB___STORE_DECLARE_SET(T, Op) PB___STORE_ADDRESS_FORMS(void, Op, (pbStore **store), (, T value))
#define PB___STORE_DECLARE_SET0(Op) PB___STORE_ADDRESS_FORMS(void, Op, (pbStore **store), ())
