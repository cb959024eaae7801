/* cryX509Policy: how the certificate validator judges one peer certificate (checks skipped, the
   moment of validity, the acceptable SANs, an address accepted leniently); a copy-on-write value. */
#pragma once

#include "cry/x509/cry_x509_policy_flags.h"
#include "cry/x509/cry_x509_sans.h"
#include "in/base/in_address.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Policy cryX509Policy;

/* Flags 0, every optional field absent. */
cryX509Policy *cryX509PolicyCreate(void);
cryX509Policy *cryX509PolicyCreateFrom(cryX509Policy *source);

PB_INT cryX509PolicyFlags(cryX509Policy *pol);
/* Stores the normalised word. */
void cryX509PolicySetFlags(cryX509Policy **pol, PB_INT flags);

/* Absent: now. */
pbTime *cryX509PolicyTime(cryX509Policy *pol);
PB_BOOL cryX509PolicyHasTime(cryX509Policy *pol);
void cryX509PolicySetTime(cryX509Policy **pol, pbTime *time);
void cryX509PolicyDelTime(cryX509Policy **pol);

cryX509Sans *cryX509PolicyAcceptableSans(cryX509Policy *pol);
PB_BOOL cryX509PolicyHasAcceptableSans(cryX509Policy *pol);
void cryX509PolicySetAcceptableSans(cryX509Policy **pol, cryX509Sans *sans);
void cryX509PolicyDelAcceptableSans(cryX509Policy **pol);

inAddress *cryX509PolicyLenientSubjectChecksIpAddress(cryX509Policy *pol);
PB_BOOL cryX509PolicyHasLenientSubjectChecksIpAddress(cryX509Policy *pol);
void cryX509PolicySetLenientSubjectChecksIpAddress(cryX509Policy **pol, inAddress *address);
void cryX509PolicyDelLenientSubjectChecksIpAddress(cryX509Policy **pol);

/* {"flags", "time", "acceptableSans", "lenientSubjectChecksIpAddress"}, each only when set.
   Restore never fails: a member that does not read leaves its field absent. */
pbStore *cryX509PolicyStore(cryX509Policy *pol);
cryX509Policy *cryX509PolicyRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_POLICY, cryX509Policy, cryX509Policy);
