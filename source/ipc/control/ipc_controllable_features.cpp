/* The controllable feature flag set. */
#include "ipc/control/ipc_controllable_features.h"

#include "ipc/ipc_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

// Pairs each controllable feature bit with its name in one table, from which the macro below
// builds the functions that normalise, parse and print features.
constexpr pb::NamedValue kControllableFeatures[] = {
    PB_NAMED(IPC_CONTROLLABLE_FEATURE_STATE), PB_NAMED(IPC_CONTROLLABLE_FEATURE_UPDATE),
    PB_NAMED(IPC_CONTROLLABLE_FEATURE_TERMINATE), PB_NAMED(IPC_CONTROLLABLE_FEATURE_REQUEST)};
PB_FLAGSET_DEFINE(ipcControllableFeatures, ipc___ControllableFeatures, kControllableFeatures, nullptr);
