/* The module object of the rfc library and its hooks, which build and release the module-wide
   name tables. */
#include "rfc/rfc_module.h"

#include "pb/runtime/pb_module_define.h"
#include "rfc/rfc_private.h"

namespace {

PB_BOOL moduleStartup(void)
{
    rfc___BaseEncodingEnumStartup();
    rfc___BaseEncodingNamesStartup();
    rfc___BaseFlagsStartup();
    rfc___CrcAlgorithmStartup();
    rfc___QuopFlagsStartup();
    return PB_TRUE;
}

void moduleShutdown(void)
{
    rfc___QuopFlagsShutdown();
    rfc___CrcAlgorithmShutdown();
    rfc___BaseFlagsShutdown();
    rfc___BaseEncodingNamesShutdown();
    rfc___BaseEncodingEnumShutdown();
}

}  // namespace

PB_MODULE_DEFINE(rfc,
                 .description = "Various RFCs",
                 .version = "0.0",
                 .extensions = "",
                 .startup = moduleStartup,
                 .shutdown = moduleShutdown);

extern "C" pb___Module *rfcModule(void) { return &rfc___module; }
