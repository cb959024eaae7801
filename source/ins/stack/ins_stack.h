/* insStack: the TLS/DTLS stack, a configured object that turns its options and an X.509 stack
   (named, set by the program, or a private one by the fallback mode) into the OpenSSL contexts
   TLS channels and DTLS sessions are made from. Its process rebuilds them whenever the options,
   the X.509 stack, its identity or its trust change. Stacks compare by identity. */
#pragma once

#include "ins/stack/ins_stack_options.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct insStack insStack;

/* Runs the first pass inside the call, so the contexts exist on return whenever the X.509 side
   allows it. */
insStack *insStackCreate(struct insStackOptions *options, trAnchor *optionalAnchor);
void insStackTraceCompleteAnchor(insStack *stack, trAnchor *anchor);

/* The options last set. */
struct insStackOptions *insStackOptions(insStack *stack);
/* The same options object again changes nothing; an equal but distinct one rebuilds. */
void insStackSetOptions(insStack *stack, struct insStackOptions *options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_STACK, insStack, insStack);
