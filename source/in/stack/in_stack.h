/* inStack: the IP stack, the local endpoint every channel, listener and look-up is made on. A thin
   handle over its implementation, and a configured object of sort IN_STACK. */
#pragma once

#include "cs/status/cs_status.h"
#include "in/base/in_address.h"
#include "in/nw/in_nw_interface.h"
#include "in/stack/in_options.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct inStack inStack;

inStack *inStackCreate(inOptions *options, trAnchor *optionalAnchor);

void inStackTraceCompleteAnchor(inStack *stack, trAnchor *anchor);
csStatus *inStackCsStatus(inStack *stack);

/* A registration fires once, after the next update pass. */
void inStackUpdateAddSignalable(inStack *stack, pbSignalable *signalable);
void inStackUpdateDelSignalable(inStack *stack, pbSignalable *signalable);

inOptions *inStackOptions(inStack *stack);
void inStackSetOptions(inStack *stack, inOptions *options);

inAddress *inStackAddress(inStack *stack);
PB_BOOL inStackHasAddress(inStack *stack);
inNwInterface *inStackPrimaryInterface(inStack *stack);
PB_BOOL inStackHasPrimaryInterface(inStack *stack);
pbVector *inStackInterfacesVector(inStack *stack);
PB_BOOL inStackUp(inStack *stack);

/* All five read in one step; null out arguments are skipped, a non-null one's old content released. */
void inStackConfiguration(inStack *stack, inOptions **options, inAddress **address, inNwInterface **primaryInterface,
                          pbVector **interfaces, PB_BOOL *up);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_STACK, inStack, inStack);
