/* The module record of "iri": no hooks and no global state, everything works on the caller's values. */
#include "iri/iri_module.h"

#include "pb/runtime/pb_module_define.h"

PB_MODULE_DEFINE(iri, .description = "Internationalized Resource Identifiers", .version = "0.0");

extern "C" pb___Module *iriModule(void) { return &iri___module; }
