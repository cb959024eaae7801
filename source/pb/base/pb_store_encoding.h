/* Store encodings: the byte forms a store file's content takes, with and without a file header. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_STORE_ENCODING_STANDARD ((PB_INT)0)
#define PB_STORE_ENCODING_JSON ((PB_INT)1)
#define PB_STORE_ENCODING_LEGACY_TEXT ((PB_INT)2)
#define PB_STORE_ENCODING_LEGACY_BINARY ((PB_INT)3)
#define PB_STORE_ENCODING_HEADERLESS_STANDARD ((PB_INT)4)
#define PB_STORE_ENCODING_HEADERLESS_JSON ((PB_INT)5)
#define PB_STORE_ENCODING_HEADERLESS_LEGACY_TEXT ((PB_INT)6)
#define PB_STORE_ENCODING_HEADERLESS_LEGACY_BINARY ((PB_INT)7)

#define PB_STORE_ENCODING_OK(encoding) ((encoding) >= 0 && (encoding) <= 7)

/* A name (or the number of a defined encoding), or -1. */
PB_INT pbStoreEncodingFromString(pbString *pbs);
pbString *pbStoreEncodingToString(PB_INT encoding);
PB_BOOL pbStoreEncodingIsHeaderless(PB_INT encoding);
PB_INT pbStoreEncodingToHeaderless(PB_INT encoding);

PB_EXTERN_C_END
