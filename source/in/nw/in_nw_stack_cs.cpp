/* The sort backend of IN_NW_STACK. */
#include "cs/sort/cs_sort_backend_table.h"
#include "in/in_private.h"
#include "in/nw/in_nw_stack.h"

namespace {

// Joins the stack's create, get and set functions with the create, restore and store functions of
// its options, so their signatures have to fit this table.
constexpr cs::SortBackendTable kNwStackSort(inNwStackSort, inNwStackCreate, inNwStackOptions, inNwStackSetOptions,
                                            inNwOptionsCreate, inNwOptionsRestore, inNwOptionsStore,
                                            inNwStackTraceCompleteAnchor);

}  // namespace

extern "C" {

// Startup and shutdown must name the same table.
void in___NwStackCsStartup(void) { cs::sortBackendStartup<kNwStackSort>(); }

void in___NwStackCsShutdown(void) { cs::sortBackendShutdown<kNwStackSort>(); }

}  // extern "C"
