/* cryX509Stack: gives its users an identity (fixed, generated or from the vault) and the
   certificates and SANs they trust, recomputed in a process of its own whenever the options, the
   generated identity's renewal, the vault or the system's CA certificates change. Users take
   sessions (cry_x509_session.h) of its committed state. */
#pragma once

#include "cry/x509stack/cry_x509_stack_options.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Stack cryX509Stack;

/* Runs the first pass inside the call: the committed state exists on return (a generated identity
   included, which takes this thread the time of one RSA key). */
cryX509Stack *cryX509StackCreate(struct cryX509StackOptions *options, trAnchor *optionalAnchor);
void cryX509StackTraceCompleteAnchor(cryX509Stack *stack, trAnchor *anchor);

/* On the one-shot signal asserted when options are set and after a pass that changed the options
   applied, the identity or the trust. */
void cryX509StackUpdateAddSignalable(cryX509Stack *stack, pbSignalable *signalable);
void cryX509StackUpdateDelSignalable(cryX509Stack *stack, pbSignalable *signalable);

/* The options last set. */
struct cryX509StackOptions *cryX509StackOptions(cryX509Stack *stack);
/* Every call counts as a change, even with equal options. */
void cryX509StackSetOptions(cryX509Stack *stack, struct cryX509StackOptions *options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_STACK, cryX509Stack, cryX509Stack);
