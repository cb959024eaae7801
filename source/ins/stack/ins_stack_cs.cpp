/* The sort backend of INS_STACK: TLS/DTLS stacks as configured objects, configured by the store
   form of their options. */
#include "cs/sort/cs_sort_backend_table.h"
#include "ins/ins_private.h"
#include "ins/stack/ins_stack.h"

namespace {

constexpr cs::SortBackendTable kStackSort(insStackSort, insStackCreate, insStackOptions, insStackSetOptions,
                                          insStackOptionsCreate, insStackOptionsRestore, insStackOptionsStore,
                                          insStackTraceCompleteAnchor);

}  // namespace

extern "C" {

void ins___StackCsStartup(void) { cs::sortBackendStartup<kStackSort>(); }

void ins___StackCsShutdown(void) { cs::sortBackendShutdown<kStackSort>(); }

}  // extern "C"
