/* The minimal loader: runs one module's personality as a system process.
       minldr <module> [argument...]
   The runtime starts in system mode and finds module libraries through the dynamic loader's
   search path. There is no print function and no abort signal, so nothing is written; the status
   is 0 when the personality returned true and 1 in every other case. */
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_print.h"
#include "pb/runtime/pb_runtime_print_internal.h"
#include "pb/sys/pb_abort.h"

namespace {

int run(int argc, char **argv)
{
    auto args = pb::adopt(pbVectorCreate());
    for (int i = 1; i < argc; i++) pbVectorAppendStringCstr(args.ptr(), argv[i], -1);
    if (pbVectorLength(args.get()) == 0) return 1;

    auto moduleName = pb::adopt(pbStringFrom(pbVectorUnshift(args.ptr())));
    if (!pbModuleNameOk(moduleName.get()) || !pbRuntimeTryLoadModule(moduleName.get())) return 1;
    auto module = pb::adopt(pbRuntimeModule(moduleName.get()));
    PB_ASSERT(module);
    if (!pbModuleHasPersonality(module.get())) return 1;

    // Prints through the runtime, which has no print function: the messages are discarded.
    auto sink = pb::adopt(pb___RuntimePrintMessageSinkCreate());
    return pbModuleRunPersonality(module.get(), args.get(), sink.get(), nullptr) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    pbRuntimeStartup(PB_RUNTIME_FLAG_SYSTEM | PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH, -1, nullptr, nullptr, nullptr,
                     nullptr);
    int status = run(argc, argv);
    pbRuntimeShutdown();
    return status;
}
