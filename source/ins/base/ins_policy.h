/* insPolicy: what one connection asks of its peer (the server name a client sends, the subject
   alternative names of which the peer certificate must carry one); a copy-on-write value with a
   store form. */
#pragma once

#include "cry/x509/cry_x509_sans.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct insPolicy insPolicy;

/* Both members absent. */
insPolicy *insPolicyCreate(void);
insPolicy *insPolicyCreateFrom(insPolicy *source);

pbString *insPolicySniServerName(insPolicy *policy);
PB_BOOL insPolicyHasSniServerName(insPolicy *policy);
/* False (a notable trace line, the policy unchanged) for a name that is no host name under the
   strict IDNA rules or is an IP literal: no such name is ever sent. */
PB_BOOL insPolicySetSniServerName(insPolicy **policy, pbString *name);
void insPolicyDelSniServerName(insPolicy **policy);

cryX509Sans *insPolicyAcceptableSans(insPolicy *policy);
PB_BOOL insPolicyHasAcceptableSans(insPolicy *policy);
/* False (a notable trace line, the policy unchanged) when a DNS name of sans is no host name under
   the strict IDNA rules. */
PB_BOOL insPolicySetAcceptableSans(insPolicy **policy, cryX509Sans *sans);
void insPolicyDelAcceptableSans(insPolicy **policy);

/* "sniServerName" and "acceptableSans", each only when set. Restore never fails: a server name
   the setter would refuse is left out. */
pbStore *insPolicyStore(insPolicy *policy);
insPolicy *insPolicyRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_POLICY, insPolicy, insPolicy);
