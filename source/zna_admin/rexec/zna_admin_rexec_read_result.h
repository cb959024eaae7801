/* One answer to a remote execution read: the output lines gathered since the last answer, the
   function's exit value once it has ended, or both. A copy-on-write value; its store form is the
   payload of the answer, in the legacy binary store encoding. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminRexecReadResult znaAdminRexecReadResult;

znaAdminRexecReadResult *znaAdminRexecReadResultCreate(void);
/* The lines (strings), oldest first; null for none. */
znaAdminRexecReadResult *znaAdminRexecReadResultCreateFromOutput(pbVector *output);
znaAdminRexecReadResult *znaAdminRexecReadResultCreateFromExitValue(PB_INT exitValue);
znaAdminRexecReadResult *znaAdminRexecReadResultCreateFrom(znaAdminRexecReadResult *source);

/* "output" (a managed array: keys zero-padded to the digits of the last index) when there are
   lines, "exitValue" when there is one. */
pbStore *znaAdminRexecReadResultStore(znaAdminRexecReadResult *result);
/* Never fails: the text values of "output" in order (sub-stores passed over; none at all leave
   the output absent), an "exitValue" that reads as an integer; what is missing stays empty. */
znaAdminRexecReadResult *znaAdminRexecReadResultRestore(pbStore *store);

/* The answer's payload: the legacy binary encoding of the store form. */
pbBuffer *znaAdminRexecReadResultEncode(znaAdminRexecReadResult *result);
/* What restoring the payload's decoded store gives; null when the payload is no such encoding. */
znaAdminRexecReadResult *znaAdminRexecReadResultTryDecode(pbBuffer *payload);

/* Null when there is none. */
pbVector *znaAdminRexecReadResultOutput(znaAdminRexecReadResult *result);
void znaAdminRexecReadResultSetOutput(znaAdminRexecReadResult **result, pbVector *output);
PB_BOOL znaAdminRexecReadResultHasOutput(znaAdminRexecReadResult *result);
void znaAdminRexecReadResultDelOutput(znaAdminRexecReadResult **result);

/* Meaningful only while HasExitValue. */
PB_INT znaAdminRexecReadResultExitValue(znaAdminRexecReadResult *result);
void znaAdminRexecReadResultSetExitValue(znaAdminRexecReadResult **result, PB_INT exitValue);
PB_BOOL znaAdminRexecReadResultHasExitValue(znaAdminRexecReadResult *result);
/* Clears the flag and the value. */
void znaAdminRexecReadResultDelExitValue(znaAdminRexecReadResult **result);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_REXEC_READ_RESULT, znaAdminRexecReadResult, znaAdminRexecReadResult);
