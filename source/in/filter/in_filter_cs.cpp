/* The sort backend of IN_FILTER: a filter's configuration is the store form of its options. */
#include "cs/sort/cs_sort_backend_table.h"
#include "in/filter/in_filter.h"
#include "in/in_private.h"

namespace {

constexpr cs::SortBackendTable kFilterSort(inFilterSort, inFilterCreate, inFilterOptions, inFilterSetOptions,
                                           inFilterOptionsCreate, inFilterOptionsRestore, inFilterOptionsStore,
                                           inFilterTraceCompleteAnchor);

}  // namespace

extern "C" {

void in___FilterCsStartup(void) { cs::sortBackendStartup<kFilterSort>(); }

void in___FilterCsShutdown(void) { cs::sortBackendShutdown<kFilterSort>(); }

}  // extern "C"
