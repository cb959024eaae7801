/* A control: one party's ranked claim to write the system configuration. The registry decides
   which control is the writer and which one waits; each control publishes its state and the
   configuration version it last saw, and fires its update signal when either changes. */
#pragma once

#include "main/control/main_control_flags.h"
#include "main/control/main_control_state.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct mainControl mainControl;
typedef struct pbSignalable pbSignalable;

/* Registered at once, with state and version computed before it returns. */
mainControl *mainControlCreate(PB_INT flags);
PB_INT mainControlFlags(mainControl *control);
PB_INT mainControlState(mainControl *control);
PB_INT mainControlConfigVersion(mainControl *control);
/* On the current update signal, which fires once: register again after each wake-up. */
void mainControlUpdateAddSignalable(mainControl *control, pbSignalable *signalable);
void mainControlUpdateDelSignalable(mainControl *control, pbSignalable *signalable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(main, MAIN_CONTROL, mainControl, mainControl);
