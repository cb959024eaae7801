/* Control states (words of PB_INT): what the registry says of one control's claim to write the configuration. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* This control waits to become the writer. */
#define MAIN_CONTROL_STATE_WRITE_WAIT ((PB_INT)1)
/* This control is the writer ... */
#define MAIN_CONTROL_STATE_WRITE_ACTIVE ((PB_INT)2)
/* ... and holds the write lock: a change runs. */
#define MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY ((PB_INT)4)
/* This control wants to write while another one is writer or waiter ... */
#define MAIN_CONTROL_STATE_WRITE_OTHER ((PB_INT)8)
/* ... of a strictly higher priority. */
#define MAIN_CONTROL_STATE_WRITE_OTHER_PRIORITY ((PB_INT)16)

/* WAIT alone; else ACTIVE with BUSY; else OTHER with OTHER_PRIORITY; else nothing. */
PB_INT mainControlStateNormalize(PB_INT state);
PB_INT mainControlStateFromString(pbString *pbs);
pbString *mainControlStateToString(PB_INT state);

PB_EXTERN_C_END
