/* The store header record: what a store file holds (type), which module version wrote it, who
   wrote it and when (info), and optionally the encoding of the content. A copy-on-write value;
   it maps to and from the generic file header. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbHeader pbHeader;
typedef struct pbHeaderInfo pbHeaderInfo;
typedef struct pbString pbString;

typedef struct pbStoreHeader pbStoreHeader;

pbStoreHeader *pbStoreHeaderCreate(pbString *type);
pbStoreHeader *pbStoreHeaderCreateFrom(pbStoreHeader *header);
pbStoreHeader *pbStoreHeaderCreateFromSort(pbSort *sort, PB_BOOL withModuleVersion);

pbString *pbStoreHeaderType(pbStoreHeader *header);
void pbStoreHeaderSetType(pbStoreHeader **header, pbString *type);
void pbStoreHeaderSetTypeFromSort(pbStoreHeader **header, pbSort *sort, PB_BOOL withModuleVersion);
PB_BOOL pbStoreHeaderIsType(pbStoreHeader *header, pbString *type);
PB_BOOL pbStoreHeaderIsTypeSort(pbStoreHeader *header, pbSort *sort);

pb___ModuleVersion *pbStoreHeaderModuleVersion(pbStoreHeader *header);
PB_BOOL pbStoreHeaderHasModuleVersion(pbStoreHeader *header);
void pbStoreHeaderSetModuleVersion(pbStoreHeader **header, pb___ModuleVersion *version);
void pbStoreHeaderDelModuleVersion(pbStoreHeader **header);
void pbStoreHeaderUpdateModuleVersionFromSort(pbStoreHeader **header, pbSort *sort);

pbHeaderInfo *pbStoreHeaderInfo(pbStoreHeader *header);
PB_BOOL pbStoreHeaderHasInfo(pbStoreHeader *header);
void pbStoreHeaderSetInfo(pbStoreHeader **header, pbHeaderInfo *info);
void pbStoreHeaderDelInfo(pbStoreHeader **header);
void pbStoreHeaderGenerateInfo(pbStoreHeader **header);

PB_INT pbStoreHeaderEncoding(pbStoreHeader *header);
PB_BOOL pbStoreHeaderHasEncoding(pbStoreHeader *header);
void pbStoreHeaderSetEncoding(pbStoreHeader **header, PB_INT encoding);
void pbStoreHeaderDelEncoding(pbStoreHeader **header);

/* The file header: type, module version, and a store with "encoding" and "info" when set. */
pbHeader *pbStoreHeaderEncodeToHeader(pbStoreHeader *header);
/* Null when the file header names an unknown encoding. */
pbStoreHeader *pbStoreHeaderTryDecodeFromHeader(pbHeader *fileHeader);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STORE_HEADER, pbStoreHeader, pbStoreHeader);
