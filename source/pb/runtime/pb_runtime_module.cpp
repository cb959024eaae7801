/* pb's own module object and record. pb has no hooks: the runtime starts its components itself. */
#include "pb/runtime/pb_module_define.h"

PB_MODULE_DEFINE(pb, .description = "Platform Independent System Base", .version = "0.0");

extern "C" pb___Module *pbModule(void) { return &pb___module; }
