/* Writing a store in one of the store encodings, with or without a file header. */
#pragma once

#include "pb/base/pb_store_encoding.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbByteSink pbByteSink;
typedef struct pbStore pbStore;
typedef struct pbStoreHeader pbStoreHeader;

/* The encoding is the header record's (the standard text when it has none); encodings 0 to 3
   write the file header first. Null for a store nested deeper than the store readers accept. */
pbBuffer *pbStoreEncode(pbStore *store, pbStoreHeader *header);
/* The standard text (the header's encoding unset or standard) with the top-level store braced,
   so that a file cut short never reads as a smaller store; null as above. */
pbBuffer *pb___StoreEncodeBraced(pbStore *store, pbStoreHeader *header);
/* The content alone, for encodings 4 to 7; null as above. */
pbBuffer *pbStoreEncodeHeaderless(pbStore *store, PB_INT encoding);

PB_EXTERN_C_END
