/* cryX509Sans: a set of subject alternative names in SAN order, a copy-on-write value. Sets come
   from certificates, from configuration and from callers that know which peer they expect. */
#pragma once

#include "cry/x509/cry_x509_san.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Sans cryX509Sans;

cryX509Sans *cryX509SansCreate(void);
cryX509Sans *cryX509SansCreateFrom(cryX509Sans *source);

PB_INT cryX509SansLength(cryX509Sans *sans);
cryX509San *cryX509SansAt(cryX509Sans *sans, PB_INT index);
PB_BOOL cryX509SansHas(cryX509Sans *sans, cryX509San *san);
/* An equal SAN already there is replaced. */
void cryX509SansSet(cryX509Sans **sans, cryX509San *san);
void cryX509SansDel(cryX509Sans **sans, cryX509San *san);
void cryX509SansInclude(cryX509Sans **sans, cryX509Sans *source);
void cryX509SansClear(cryX509Sans **sans);

pbVector *cryX509SansVector(cryX509Sans *sans);
/* The SANs of the vector (SANs only; equal ones collapse) replace the content. */
void cryX509SansSetVector(cryX509Sans **sans, pbVector *vec);

/* An array of SAN stores in set order. Restore never fails: members that are no SAN store are skipped. */
pbStore *cryX509SansStore(cryX509Sans *sans);
cryX509Sans *cryX509SansRestore(pbStore *store);

/* True when a SAN of A equals a SAN of B under cryX509SanEqualsWildcard; an empty set matches nothing. */
PB_BOOL cryX509SansHasMatch(cryX509Sans *sansA, cryX509Sans *sansB, PB_BOOL wildcardSwitch);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_SANS, cryX509Sans, cryX509Sans);
