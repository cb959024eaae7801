/* The main program: its two options, the configuration load under a control that outranks every
   other, and the wait for the terminate signal, which the abort signal (SIGINT, SIGTERM) raises. */
#include "main/base/main_main_private.h"

#include "main/base/main_options.h"
#include "main/base/main_terminate_private.h"
#include "main/config/main_config_task_private.h"
#include "main/control/main_control.h"
#include "main/main_module.h"
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "unix/term/unix_term.h"

namespace {

enum Option : PB_INT { kConfigurationFile, kNoUpdate };

pb::Ref<pbOptDef> mainOptDef()
{
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetLongOptCstr(def.ptr(), "configuration-file", -1, kConfigurationFile);
    pbOptDefSetFlags(def.ptr(), kConfigurationFile, PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE);
    pbOptDefSetLongOptCstr(def.ptr(), "no-update", -1, kNoUpdate);
    pbOptDefSetFlags(def.ptr(), kNoUpdate, PB_OPT_FLAG_ONCE);
    return def;
}

/* The options, or null after the one error message. */
pb::Ref<mainOptions> parse(pbVector *argv, pbMessageSink *out)
{
    auto options = pb::adopt(mainOptionsCreate());
    if (pbVectorLength(argv) == 0) return options;
    auto seq = pb::adopt(pbOptSeqCreate(mainOptDef().get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        if (id == PB_OPT_SEQ_NOTHING) continue;
        if (id < 0) {
            pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s", -1, pbOptSeqError(seq.get()));
            return {};
        }
        if (id == kNoUpdate) {
            mainOptionsSetConfigFlags(options.ptr(), mainOptionsConfigFlags(options.get()) & ~MAIN_CONFIG_FLAG_UPDATE);
            continue;
        }
        auto arg = pb::adopt(pbOptSeqArgString(seq.get()));
        auto path = pb::adopt(arg ? pbPathTryDecode(arg.get()) : nullptr);
        if (!path) {
            pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s: path invalid", -1,
                                         pbOptSeqOpt(seq.get()));
            return {};
        }
        mainOptionsSetConfigFilePath(options.ptr(), path.get());
    }
    return options;
}

/* The daemon goes on without a configuration then; a refused file is said, so that nobody saves
   over it unaware. A first start without any file stays silent. */
void loadConfiguration(pbMessageSink *out, pbSignal *optionalAbortSignal)
{
    auto control = pb::adopt(mainControlCreate(MAIN_CONTROL_FLAG_WRITE | MAIN_CONTROL_FLAG_WRITE_OVERRIDE |
                                               MAIN_CONTROL_FLAG_WRITE_TAKE_CONTROL));
    auto task = pb::adopt(mainConfigTaskCreateLoadConfig(control.get(), nullptr));
    main___ConfigTaskEndWait(task.get(), optionalAbortSignal);
    if (!mainConfigTaskError(task.get())) return;
    if (auto refusal = pb::adopt(main___ConfigTaskLoadRefusal(task.get())))
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "configuration not loaded: %s", -1,
                                     refusal.get());
}

}  // namespace

extern "C" {

PB_BOOL main___Main(pbVector *argv, pbMessageSink *out, pbSignal *optionalAbortSignal,
                    main___MainWaitFunc optionalWaitFunc, pbObj *optionalWaitArgument)
{
    PB_ASSERT(argv);
    PB_ASSERT(out);
    auto ended = pb::adopt(pbSignalCreate());
    auto endedSignalable = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
    auto terminate = pb::adopt(main___TerminateSignalable());

    auto options = parse(argv, out);
    if (!options) return PB_FALSE;
    mainModuleSetOptions(options.get());

    loadConfiguration(out, optionalAbortSignal);

    // Without a loader's abort signal (minldr) the console's stands in: the unix library takes
    // SIGINT and SIGTERM for it once loaded, so they would be swallowed otherwise.
    auto abort = optionalAbortSignal ? pb::retain(optionalAbortSignal) : pb::adopt(unixTermAbortSignal());
    if (abort) pbSignalAddSignalable(abort.get(), terminate.get());
    mainTerminatingAddSignalable(endedSignalable.get());
    if (optionalWaitFunc) optionalWaitFunc(optionalWaitArgument, ended.get());
    else pbSignalWait(ended.get());
    mainTerminatingDelSignalable(endedSignalable.get());
    if (abort) pbSignalDelSignalable(abort.get(), terminate.get());
    return PB_TRUE;
}

PB_BOOL main___ModulePersonality(pbVector *argv, pbMessageSink *out, pbSignal *optionalAbortSignal)
{
    return main___Main(argv, out, optionalAbortSignal, nullptr, nullptr);
}

}  // extern "C"
