/* The runtime path kind each root resolves under. */
#pragma once

#include "res/res_root.h"

PB_EXTERN_C_BEGIN

PB___HIDDEN PB_INT res___RootPathKind(PB_INT root);

PB_EXTERN_C_END
