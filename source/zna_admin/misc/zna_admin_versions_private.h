/* The versions of the installed products of the family: each product's loader asked with a
   version option (two output forms), first in the product's own binary directory, then in the
   fixed one of older installations. The tool's "version" sub-command calls these directly. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"

PB_EXTERN_C_BEGIN

typedef struct trAnchor trAnchor;
typedef struct trStream trStream;

/* The answer store: a sub-store per product found. trs may be null. */
pbStore *znaAdmin___VersionsStore(trStream *trs);
/* "version", "os" and "cpu" of one product, or null. The names must pass the runtime's rules. */
pbStore *znaAdmin___VersionProduct(pbString *productName, pbString *friendlyName, trAnchor *anchor);
/* The two output forms: "key: value" lines, and "name/version first,os,cpu,...". */
pbStore *znaAdmin___VersionFromSpecialOutput(pbVector *lines, pbString *productName, trStream *trs);
pbStore *znaAdmin___VersionFromSimpleOutput(pbVector *lines, pbString *productName, trStream *trs);
/* "/opt/morvell/<product>/bin". */
pbPath *znaAdmin___VersionsIpcBinPathPre461(pbString *productName, pbString *friendlyName);

PB_EXTERN_C_END
