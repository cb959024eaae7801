/* The module record of "iri": no hooks and no global state, everything works on the caller's values. */
#include "iri/iri_module.h"

#include "pb/runtime/pb_module_define.h"

PB_MODULE_DEFINE(iri, "Internationalized Resource Identifiers", "0.0", "pb", "", nullptr, nullptr, nullptr, nullptr,
                 nullptr)

extern "C" pb___Module *iriModule(void) { return &iri___module; }
