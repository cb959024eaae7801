/* One member of a Unix "ar" archive: its header fields and its data, read from a byte source.
   Names are taken literally: GNU's trailing "/" and its "/" and "//" tables are ordinary members. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/io/pb_byte_source.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminArFile znaAdminArFile;
typedef struct trAnchor trAnchor;

/* The next member of the source; null at its end (no byte) or on a format error, whose reason
   the member's trace stream records. */
znaAdminArFile *znaAdminArFileTryCreateFromByteSource(pbByteSource *byteSource, trAnchor *anchor);

pbString *znaAdminArFileIdentifier(znaAdminArFile *file);
/* Null when the header's number is no calendar time. */
pbTime *znaAdminArFileModificationTimestamp(znaAdminArFile *file);
PB_INT znaAdminArFileOwnerId(znaAdminArFile *file);
PB_INT znaAdminArFileGroupId(znaAdminArFile *file);
PB_INT znaAdminArFileSize(znaAdminArFile *file);
pbBuffer *znaAdminArFileData(znaAdminArFile *file);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_AR_FILE, znaAdminArFile, znaAdminArFile);
