/* Header information: which product wrote a store file and when. A copy-on-write value of five
   optional parts, kept in a store file's header under "info". */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct pbTime pbTime;

typedef struct pbHeaderInfo pbHeaderInfo;

pbHeaderInfo *pbHeaderInfoCreate(void);
pbHeaderInfo *pbHeaderInfoCreateFrom(pbHeaderInfo *info);
/* The running product and the current time. */
pbHeaderInfo *pbHeaderInfoGenerate(void);

pbString *pbHeaderInfoProductName(pbHeaderInfo *info);
PB_BOOL pbHeaderInfoHasProductName(pbHeaderInfo *info);
void pbHeaderInfoSetProductName(pbHeaderInfo **info, pbString *name);
void pbHeaderInfoDelProductName(pbHeaderInfo **info);
pbString *pbHeaderInfoProductFriendlyName(pbHeaderInfo *info);
PB_BOOL pbHeaderInfoHasProductFriendlyName(pbHeaderInfo *info);
void pbHeaderInfoSetProductFriendlyName(pbHeaderInfo **info, pbString *name);
void pbHeaderInfoDelProductFriendlyName(pbHeaderInfo **info);
pbString *pbHeaderInfoProductVersion(pbHeaderInfo *info);
PB_BOOL pbHeaderInfoHasProductVersion(pbHeaderInfo *info);
void pbHeaderInfoSetProductVersion(pbHeaderInfo **info, pbString *version);
void pbHeaderInfoDelProductVersion(pbHeaderInfo **info);
pbTime *pbHeaderInfoProductBuildTime(pbHeaderInfo *info);
PB_BOOL pbHeaderInfoHasProductBuildTime(pbHeaderInfo *info);
void pbHeaderInfoSetProductBuildTime(pbHeaderInfo **info, pbTime *time);
void pbHeaderInfoDelProductBuildTime(pbHeaderInfo **info);
pbTime *pbHeaderInfoGenerateTime(pbHeaderInfo *info);
PB_BOOL pbHeaderInfoHasGenerateTime(pbHeaderInfo *info);
void pbHeaderInfoSetGenerateTime(pbHeaderInfo **info, pbTime *time);
void pbHeaderInfoDelGenerateTime(pbHeaderInfo **info);

/* One plain text value per part that is set. */
pbStore *pbHeaderInfoStore(pbHeaderInfo *info);
/* Missing keys leave parts unset; a present text that fails its part's check gives null. */
pbHeaderInfo *pbHeaderInfoTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_HEADER_INFO, pbHeaderInfo, pbHeaderInfo);
