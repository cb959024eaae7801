/* pb's own module object and record. pb has no hooks: the runtime starts its components itself. */
#include "pb/runtime/pb_module_define.h"

PB_MODULE_DEFINE(pb, "Platform Independent System Base", "0.0", "", "", nullptr, nullptr, nullptr, nullptr, nullptr)

extern "C" pb___Module *pbModule(void) { return &pb___module; }
