/* cryX509BasicConstraints: whether a certificate may act as a CA and how many intermediate
   certificates may follow it, a copy-on-write value. */
#pragma once

#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509BasicConstraints cryX509BasicConstraints;

/* Not a CA, no path length. */
cryX509BasicConstraints *cryX509BasicConstraintsCreate(void);
cryX509BasicConstraints *cryX509BasicConstraintsCreateFrom(cryX509BasicConstraints *source);

PB_BOOL cryX509BasicConstraintsCA(cryX509BasicConstraints *bc);
void cryX509BasicConstraintsSetCA(cryX509BasicConstraints **bc, PB_BOOL ca);

/* -1 when absent. */
PB_INT cryX509BasicConstraintsPathlen(cryX509BasicConstraints *bc);
PB_BOOL cryX509BasicConstraintsHasPathlen(cryX509BasicConstraints *bc);
/* pathlen 0 or more. */
void cryX509BasicConstraintsSetPathlen(cryX509BasicConstraints **bc, PB_INT pathlen);
void cryX509BasicConstraintsDelPathlen(cryX509BasicConstraints **bc);

/* {"ca": bool, "pathlen": int when present}. Restore never fails: a member of another kind (or
   a negative path length) is ignored. */
pbStore *cryX509BasicConstraintsStore(cryX509BasicConstraints *bc);
cryX509BasicConstraints *cryX509BasicConstraintsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_BASIC_CONSTRAINTS, cryX509BasicConstraints, cryX509BasicConstraints);
