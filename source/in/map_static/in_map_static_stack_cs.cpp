/* The sort backend of IN_MAP_STATIC_STACK: static map stacks as configured objects, whose
   configuration is the store of their options. */
#include "cs/sort/cs_sort_backend_table.h"
#include "in/in_private.h"
#include "in/map_static/in_map_static_stack.h"

namespace {

constexpr cs::SortBackendTable kMapStaticStackSort(inMapStaticStackSort, inMapStaticStackCreate,
                                                   inMapStaticStackOptions, inMapStaticStackSetOptions,
                                                   inMapStaticOptionsCreate, inMapStaticOptionsRestore,
                                                   inMapStaticOptionsStore, inMapStaticStackTraceCompleteAnchor);

}  // namespace

extern "C" {

void in___MapStaticStackCsStartup(void) { cs::sortBackendStartup<kMapStaticStackSort>(); }

void in___MapStaticStackCsShutdown(void) { cs::sortBackendShutdown<kMapStaticStackSort>(); }

}  // extern "C"
