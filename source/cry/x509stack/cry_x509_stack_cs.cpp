/* The sort backend of CRY_X509_STACK: X.509 stacks as configured objects, configured by the store
   form of their options (the private key only where the caller asks for private data). */
#include "cry/cry_private.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cs/sort/cs_sort_backend_table.h"

namespace {

constexpr cs::SortBackendTable kX509StackSort(cryX509StackSort, cryX509StackCreate, cryX509StackOptions,
                                              cryX509StackSetOptions, cryX509StackOptionsCreate,
                                              cryX509StackOptionsRestore, cryX509StackOptionsStore,
                                              cryX509StackTraceCompleteAnchor);

}  // namespace

extern "C" {

void cry___X509StackCsStartup(void) { cs::sortBackendStartup<kX509StackSort>(); }

void cry___X509StackCsShutdown(void) { cs::sortBackendShutdown<kX509StackSort>(); }

}  // extern "C"
