/* The internal functions of in_qos_stack.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/qos/in_qos_stack.h"

PB_EXTERN_C_BEGIN

/* The held options into *options (the old content released), and the update signal's registrations. */
void in___QosStackConfiguration(inQosStack *stack, inQosOptions **options);
void in___QosStackConfigurationAddSignalable(inQosStack *stack, pbSignalable *signalable);
void in___QosStackConfigurationDelSignalable(inQosStack *stack, pbSignalable *signalable);

PB_EXTERN_C_END
