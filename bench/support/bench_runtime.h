/* What a benchmark program asks of the runtime its main starts: the start-up flags, defined by a
   benchmark that needs some (the object database), else 0. */
#pragma once

#include "pb/sys/pb_types.h"

namespace znbench {

[[gnu::weak]] extern const PB_INT runtimeFlags;

}  // namespace znbench
