/* The module record of "bn": no hooks and no global state, every value owns its BIGNUM. */
#include "bn/bn_module.h"

#include "pb/runtime/pb_module_define.h"

PB_MODULE_DEFINE(bn, .description = "Big Numbers", .version = "0.0");

extern "C" pb___Module *bnModule(void) { return &bn___module; }
