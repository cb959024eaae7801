/* The module's built-in DTLS-SRTP stack: DTLS_SRTP defaults, so a private X.509 stack with a
   generated identity and no peer validation. Made at start-up, where its RSA key would hold up
   every program that loads the module; so the key is made by the X.509 stack's own process and
   the stack's contexts follow when it is there. It is made only once the stack is first asked
   for: made at once, it took most of the only core of a one-core machine for the first few
   hundred milliseconds of every program that loads the module, users of the stack or not. */
#include <mutex>

#include "ins/ins_private.h"
#include "ins/stack/ins_stack_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

std::mutex builtinMutex;
insStack *builtin = nullptr;

}  // namespace

extern "C" {

insStack *ins___StackBuiltinDtlsSrtp(void)
{
    pb::Ref<insStack> stack;
    {
        std::lock_guard lock(builtinMutex);
        stack = pb::retain(builtin);
    }
    if (stack) ins___StackRequestIdentity(stack.get());
    return stack.release();
}

void ins___StackDtlsSrtpStartup(void)
{
    auto options = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetDefaults(options.ptr(), INS_STACK_DEFAULTS_DTLS_SRTP);
    auto stack = pb::adopt(ins___StackCreateWithBackgroundIdentity(options.get(), nullptr));
    std::lock_guard lock(builtinMutex);
    pb::replace(&builtin, stack.release());
}

void ins___StackDtlsSrtpShutdown(void)
{
    pb::Ref<insStack> stack;
    {
        std::lock_guard lock(builtinMutex);
        stack = pb::adopt(std::exchange(builtin, nullptr));
    }
}

}  // extern "C"
