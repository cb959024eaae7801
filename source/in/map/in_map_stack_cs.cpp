/* The sort backend of IN_MAP_STACK: map stacks as configured objects. */
#include "cs/sort/cs_sort_backend_table.h"
#include "in/in_private.h"
#include "in/map/in_map_stack.h"

namespace {

constexpr cs::SortBackendTable kMapStackSort(inMapStackSort, inMapStackCreate, inMapStackOptions, inMapStackSetOptions,
                                             inMapOptionsCreate, inMapOptionsRestore, inMapOptionsStore,
                                             inMapStackTraceCompleteAnchor);

}  // namespace

extern "C" {

void in___MapStackCsStartup(void) { cs::sortBackendStartup<kMapStackSort>(); }

void in___MapStackCsShutdown(void) { cs::sortBackendShutdown<kMapStackSort>(); }

}  // extern "C"
