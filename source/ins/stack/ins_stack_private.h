/* The TLS/DTLS stack's internals: its implementation (process, region, contexts) and the contexts
   channels and sessions take from it, and the module's built-in DTLS-SRTP stack. */
#pragma once

#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_internal.h"

PB_EXTERN_C_BEGIN

typedef struct ins___StackImp ins___StackImp;
typedef struct ins___TlsOpensslCtx ins___TlsOpensslCtx;
typedef struct ins___DtlsOpensslCtx ins___DtlsOpensslCtx;

/* The contexts of the last pass (new references), or null while the X.509 side or OpenSSL gives
   none. A user keeps the context it got for its whole life. */
ins___TlsOpensslCtx *ins___StackTlsOpensslCtx(insStack *stack);
ins___DtlsOpensslCtx *ins___StackDtlsOpensslCtx(insStack *stack);

/* The module's stack of DTLS_SRTP defaults (new reference), null outside the module's life. */
insStack *ins___StackBuiltinDtlsSrtp(void);

/* With backgroundIdentity, a generated identity of a private X.509 stack is made by that stack's
   own process once it is asked for (ins___StackImpRequestIdentity); the passes go on without one
   until it is there. */
ins___StackImp *ins___StackImpCreate(struct insStackOptions *options, PB_BOOL backgroundIdentity,
                                     trAnchor *optionalAnchor);
/* Once, by the owner. */
void ins___StackImpHalt(ins___StackImp *imp);
void ins___StackImpTraceCompleteAnchor(ins___StackImp *imp, trAnchor *anchor);
struct insStackOptions *ins___StackImpOptions(ins___StackImp *imp);
void ins___StackImpSetOptions(ins___StackImp *imp, struct insStackOptions *options);
ins___TlsOpensslCtx *ins___StackImpTlsOpensslCtx(ins___StackImp *imp);
ins___DtlsOpensslCtx *ins___StackImpDtlsOpensslCtx(ins___StackImp *imp);
PB_BOOL ins___StackImpTlsReady(ins___StackImp *imp);
void ins___StackImpUpdateAddSignalable(ins___StackImp *imp, pbSignalable *signalable);
/* Lets a background identity be generated from the next pass on; nothing for other stacks. */
void ins___StackImpRequestIdentity(ins___StackImp *imp);

/* A stack whose private X.509 stack generates its identity in the background once it is asked
   for (see above). */
insStack *ins___StackCreateWithBackgroundIdentity(struct insStackOptions *options, trAnchor *optionalAnchor);
void ins___StackRequestIdentity(insStack *stack);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS___STACK_IMP, ins___StackImp, ins___StackImp);
