/* The ODBC driver list: the names of the installed drivers in the driver manager's order,
   duplicates kept; never null. A copy-on-write value with a store form; results compare by
   identity. The set and delete operations keep the API's "msic" spelling. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

/* Without a typedef: miscOdbcInfoResult is also the accessor of an info object's list. */
struct miscOdbcInfoResult;

struct miscOdbcInfoResult *miscOdbcInfoResultCreate(void);
struct miscOdbcInfoResult *miscOdbcInfoResultCreateFrom(struct miscOdbcInfoResult *source);

/* "odbcDrivers": an array of stores with "name" each, written also when empty. */
pbStore *miscOdbcInfoResultStore(struct miscOdbcInfoResult *result);
/* Takes the members of "odbcDrivers" that are stores with a "name" text; never fails. */
struct miscOdbcInfoResult *miscOdbcInfoResultRestore(pbStore *store);

pbVector *miscOdbcInfoResultDriverVector(struct miscOdbcInfoResult *result);
PB_BOOL miscOdbcInfoResultHasDriverVector(struct miscOdbcInfoResult *result);
/* vec holds strings only. */
void msicOdbcInfoResultSetDriverVector(struct miscOdbcInfoResult **result, pbVector *vec);
/* Empties the list. */
void msicOdbcInfoResultDelDriverVector(struct miscOdbcInfoResult **result);
void miscOdbcInfoResultDriverVectorAppendDriver(struct miscOdbcInfoResult **result, pbString *driver);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_ODBC_INFO_RESULT, miscOdbcInfoResult, struct miscOdbcInfoResult);
