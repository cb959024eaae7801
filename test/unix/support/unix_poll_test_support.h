/* What the unix poll threads hold, for the tests of the modules that use them. */
#pragma once

#include "pb/sys/pb_types.h"

namespace unixtest {

/* The poll slots in use over every poll thread. */
PB_INT pollSlotsInUse();

}  // namespace unixtest
