/* The features a controllable offers its clients: which of its state, updates, termination and
   requests the control protocol lets them reach. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IPC_CONTROLLABLE_FEATURE_STATE ((PB_INT)1)
#define IPC_CONTROLLABLE_FEATURE_UPDATE ((PB_INT)2)
#define IPC_CONTROLLABLE_FEATURE_TERMINATE ((PB_INT)4)
#define IPC_CONTROLLABLE_FEATURE_REQUEST ((PB_INT)8)

PB_INT ipcControllableFeaturesNormalize(PB_INT features);
PB_INT ipcControllableFeaturesFromString(pbString *text);
pbString *ipcControllableFeaturesToString(PB_INT features);

PB_EXTERN_C_END
