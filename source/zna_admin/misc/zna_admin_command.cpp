/* The commands of the account and SSH areas. The input goes through a pipe and the options'
   store names the command only: neither a process list nor a trace shows what the input held. */
#include "zna_admin/misc/zna_admin_command_private.h"

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/execute/zna_admin_execute_private.h"

namespace zna::admin {

namespace {

/* Output nobody reads is not kept beyond this. */
constexpr PB_INT kCommandOutputCap = PB_INT(64) << 10;

pb::Ref<pbString> commandText(const std::string &bytes)
{
    return pb::adopt(pbStringCreateFromUtf8(bytes.data(), (PB_INT)bytes.size()));
}

}  // namespace

bool runCommand(const std::vector<std::string> &argv, const std::string &trace, const std::string *input,
                PB_INT timeLimitMs)
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(commandText(trace).get()));
    znaAdminExecuteOptionsSetCharset(options.ptr(), PB_CHARSET_UTF_8);
    auto vector = pb::adopt(pbVectorCreate());
    for (const std::string &arg : argv) pbVectorAppendObj(vector.ptr(), pbStringObj(commandText(arg).get()));
    auto exec = pb::adopt(znaAdmin___ExecuteArgvTryCreate(options.get(), vector.get(), nullptr,
                                                          input ? ZNA_ADMIN___EXECUTE_FLAG_INPUT_PIPE : 0, timeLimitMs,
                                                          kCommandOutputCap, nullptr));
    if (!exec) return false;
    bool written = true;
    if (input) {
        written = znaAdminExecuteInput(exec.get(), commandText(*input).get(), PB_TRUE);
        znaAdmin___ExecuteInputClose(exec.get());
    }
    auto ended = pb::adopt(pbSignalCreate());
    auto target = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
    znaAdminExecuteEndAddSignalable(exec.get(), target.get());
    pbSignalWait(ended.get());
    znaAdminExecuteEndDelSignalable(exec.get(), target.get());
    while (pb::adopt(znaAdminExecuteOutput(exec.get()))) {
    }
    return written && znaAdminExecuteEndResult(exec.get()) == 0;
}

}  // namespace zna::admin
