/* cry___X509StackImp: the X.509 stack's process, its options and its committed state. */
#pragma once

#include "cry/x509stack/cry_x509_session_private.h"
#include "cry/x509stack/cry_x509_stack.h"

PB_EXTERN_C_BEGIN

typedef struct cry___X509StackImp cry___X509StackImp;

cry___X509StackImp *cry___X509StackImpCreate(struct cryX509StackOptions *options, trAnchor *optionalAnchor);
/* Once, by the owner. */
void cry___X509StackImpHalt(cry___X509StackImp *imp);
void cry___X509StackImpTraceCompleteAnchor(cry___X509StackImp *imp, trAnchor *anchor);
void cry___X509StackImpUpdateAddSignalable(cry___X509StackImp *imp, pbSignalable *signalable);
void cry___X509StackImpUpdateDelSignalable(cry___X509StackImp *imp, pbSignalable *signalable);
struct cryX509StackOptions *cry___X509StackImpOptions(cry___X509StackImp *imp);
void cry___X509StackImpSetOptions(cry___X509StackImp *imp, struct cryX509StackOptions *options);
cry___X509SessionImp *cry___X509StackImpCreateSessionImp(cry___X509StackImp *imp, trAnchor *optionalAnchor);

/* A session implementation of the stack's committed state, read under its region. */
cry___X509SessionImp *cry___X509StackCreateSessionImp(cryX509Stack *stack, trAnchor *optionalAnchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY___X509_STACK_IMP, cry___X509StackImp, cry___X509StackImp);
