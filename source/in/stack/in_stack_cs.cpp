/* The sort backend of IN_STACK: a stack's configuration is the store form of its options. */
#include "cs/sort/cs_sort_backend_table.h"
#include "in/in_private.h"
#include "in/stack/in_stack.h"

namespace {

constexpr cs::SortBackendTable kStackSort(inStackSort, inStackCreate, inStackOptions, inStackSetOptions,
                                          inOptionsCreate, inOptionsRestore, inOptionsStore, inStackTraceCompleteAnchor,
                                          inStackCsStatus);

}  // namespace

extern "C" {

void in___StackCsStartup(void) { cs::sortBackendStartup<kStackSort>(); }

void in___StackCsShutdown(void) { cs::sortBackendShutdown<kStackSort>(); }

}  // extern "C"
