/* inQosStack: a configured object holding the QoS options channels read when they set up a socket. */
#pragma once

#include "in/qos/in_qos_options.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct inQosStack inQosStack;

inQosStack *inQosStackCreate(inQosOptions *options, trAnchor *optionalAnchor);
inQosOptions *inQosStackOptions(inQosStack *stack);
/* Options equal by value only replace the held object: no update, no new trace configuration. */
void inQosStackSetOptions(inQosStack *stack, inQosOptions *options);
void inQosStackTraceCompleteAnchor(inQosStack *stack, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_QOS_STACK, inQosStack, inQosStack);
