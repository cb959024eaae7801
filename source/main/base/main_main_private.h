/* The main program: the module's personality, and the form of it that tests drive with a wait
   function in place of the blocking wait for termination. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef struct pbMessageSink pbMessageSink;
typedef struct pbSignal pbSignal;
typedef struct pbVector pbVector;

/* Called with the wait argument and the signal the program ends on, once the configuration is
   loaded; returns when it likes (the signal need not be asserted). */
typedef void (*main___MainWaitFunc)(pbObj *argument, pbSignal *signal);

/* Parses the options, loads the configuration (reporting a file it refused at level ERROR) and
   waits until termination is requested. False after an option error. */
PB_BOOL main___Main(pbVector *argv, pbMessageSink *out, pbSignal *optionalAbortSignal,
                    main___MainWaitFunc optionalWaitFunc, pbObj *optionalWaitArgument);

PB___HIDDEN PB_BOOL main___ModulePersonality(pbVector *argv, pbMessageSink *out, pbSignal *optionalAbortSignal);

PB_EXTERN_C_END
