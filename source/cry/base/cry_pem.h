/* PEM blocks: a label and the bytes it carries, as text of a BEGIN line, Base64 lines of 64
   characters and an END line, each ended by CR LF. Values, copy on write. The decoders are
   tolerant of white space, blank and "#" comment lines and every newline form, and strict about
   everything else: any other text outside a block, a bad label or Base64 and a byte outside
   ASCII give null. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryPem cryPem;

/* Label "" and empty data. */
cryPem *cryPemCreate(void);
cryPem *cryPemCreateFrom(cryPem *source);

pbString *cryPemLabel(cryPem *pem);
pbBuffer *cryPemData(cryPem *pem);
/* The label must pass cryPemLabelOk. */
void cryPemSetLabel(cryPem **pem, pbString *label);
void cryPemSetData(cryPem **pem, pbBuffer *data);

pbBuffer *cryPemEncode(cryPem *pem);
/* The lines of the encoding, without their ends. */
pbVector *cryPemEncodeToStringVector(cryPem *pem);
/* Those lines as the values of a store array, the BEGIN line at index 0. */
pbStore *cryPemStore(cryPem *pem);
/* The store's values in index order; exactly one block, else null. */
cryPem *cryPemTryRestore(pbStore *store);

/* Exactly one block in lines (strings), with nothing but blank and comment lines around it. */
cryPem *cryPemTryDecodeFromStringVector(pbVector *vector);
/* The same over bytes read as ASCII text. */
cryPem *cryPemTryDecode(pbBuffer *buffer);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_PEM, cryPem, cryPem);
