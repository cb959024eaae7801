/* A Unix "ar" archive read whole into memory, its members by identifier (code point order, the
   shorter first on a common prefix; a later member replaces an earlier one of the same name). */
#pragma once

#include "pb/base/pb_vector.h"
#include "zna_admin/misc/zna_admin_ar_file.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminAr znaAdminAr;

/* Null when the global header is missing or wrong; otherwise the members read before the end of
   the source or the first damaged member. */
znaAdminAr *znaAdminArTryCreateFromByteSource(pbByteSource *byteSource, trAnchor *anchor);

PB_INT znaAdminArLength(znaAdminAr *ar);
/* New vectors in identifier order. */
pbVector *znaAdminArFileNames(znaAdminAr *ar);
pbVector *znaAdminArFiles(znaAdminAr *ar);
/* The member of exactly that identifier, or null. */
znaAdminArFile *znaAdminArFileByName(znaAdminAr *ar, pbString *name);
/* index within 0..length-1. */
znaAdminArFile *znaAdminArFileAt(znaAdminAr *ar, PB_INT index);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_AR, znaAdminAr, znaAdminAr);
