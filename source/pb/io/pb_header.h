/* The header of store files: a separator line, an indicator line with the content's type and
   optionally a module version, a few lines of a store, and a closing separator line. A
   copy-on-write value that encodes itself and decodes itself from the front of a buffer. */
#pragma once

#include "pb/io/pb_header_decode_result.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbLocation pbLocation;
typedef struct pbStore pbStore;
typedef struct pbString pbString;

typedef struct pbHeader pbHeader;

/* The type is a name (pbNameOk, private names allowed). */
pbHeader *pbHeaderCreate(pbString *type);
pbHeader *pbHeaderCreateFromSort(pbSort *sort, PB_BOOL withModuleVersion);
pbHeader *pbHeaderCreateFrom(pbHeader *header);

pbString *pbHeaderType(pbHeader *header);
void pbHeaderSetType(pbHeader **header, pbString *type);
void pbHeaderSetTypeFromSort(pbHeader **header, pbSort *sort, PB_BOOL withModuleVersion);
PB_BOOL pbHeaderIsType(pbHeader *header, pbString *type);
PB_BOOL pbHeaderIsTypeSort(pbHeader *header, pbSort *sort);
pb___ModuleVersion *pbHeaderModuleVersion(pbHeader *header);
PB_BOOL pbHeaderHasModuleVersion(pbHeader *header);
void pbHeaderSetModuleVersion(pbHeader **header, pb___ModuleVersion *version);
void pbHeaderDelModuleVersion(pbHeader **header);
void pbHeaderUpdateModuleVersionFromSort(pbHeader **header, pbSort *sort);
pbStore *pbHeaderStore(pbHeader *header);
void pbHeaderSetStore(pbHeader **header, pbStore *store);

/* The header text: 72 "=", the indicator line, the store as headerless standard text, 72 "=".
   Null only for a store nested deeper than the store readers accept. */
pbBuffer *pbHeaderEncode(pbHeader *header);
/* A header at the start of the buffer; never null. */
pbHeaderDecodeResult *pbHeaderDecode(pbBuffer *buffer, pbLocation *baseLocation);
/* On success the header, with *buffer replaced by the bytes after it and *location (optional;
   the base location on entry) by their location; on failure null and nothing changed. */
pbHeader *pbHeaderTryDecode(pbBuffer **buffer, pbLocation **location);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_HEADER, pbHeader, pbHeader);
