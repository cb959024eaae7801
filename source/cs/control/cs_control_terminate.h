/* Terminate-desired flags: a component asked from outside the process to end watches one. Each
   flag traces a random identifier by which it can be set; once desired it stays desired. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbIdentifier pbIdentifier;
typedef struct pbSignalable pbSignalable;
typedef struct trAnchor trAnchor;
typedef struct csControlTerminate csControlTerminate;
typedef struct cs___ControlTerminateImp cs___ControlTerminateImp;

/* Registered under a new identifier, not desired; the anchor, when given, is completed with the
   flag's trace stream "CS_CONTROL_TERMINATE". */
csControlTerminate *csControlTerminateCreate(trAnchor *optionalAnchor);
void csControlTerminateTraceCompleteAnchor(csControlTerminate *term, trAnchor *anchor);
PB_BOOL csControlTerminateDesired(csControlTerminate *term);
void csControlTerminateDesiredAddSignalable(csControlTerminate *term, pbSignalable *signalable);
void csControlTerminateDesiredDelSignalable(csControlTerminate *term, pbSignalable *signalable);
void csControlTerminateSetDesired(csControlTerminate *term);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_CONTROL_TERMINATE, csControlTerminate, csControlTerminate);
PB_TYPE_DECLARE(cs, CS___CONTROL_TERMINATE_IMP, cs___ControlTerminateImp, cs___ControlTerminateImp);
