/* The module's personality: a tool switch over "systeminfo", "fileinfo" and "virtualization".
   The tools report their own errors and always succeed; only the switch fails, on a missing,
   ambiguous or unknown tool name. */
#include "misc/misc_private.h"
#include "misc/virtualization/misc_virtualization.h"
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_tool_switch.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/io/pb_path_stat.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_info.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_timestamp.h"

namespace {

// Offers three diagnostic tools that write their findings to the message sink.
// misc___ModulePersonality registers them by name and lets pbToolSwitchRunTool run the one the
// arguments ask for. The tools share one signature and leave the abort signal unread, so a tool
// once started runs to its end. systemInfo and virtualization print what they are told by the
// runtime and by miscVirtualization(), while fileInfo first collects its paths through filePaths
// and then probes them one at a time with reportFile.
constexpr PB_INT kFileOption = 0;

PB_BOOL systemInfo(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    PB_ASSERT(argv);
    PB_ASSERT(out);
    auto info = pb::adopt(pbRuntimeInfo());
    auto lines = pb::adopt(pbStoreLegacyTextEncodeToStringVector(info.get()));
    const PB_INT count = pbVectorLength(lines.get());
    for (PB_INT i = 0; i < count; i++) {
        auto line = pb::adopt(pbStringFrom(pbVectorObjAt(lines.get(), i)));
        pbMessageSinkWrite(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, line.get());
    }
    pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "", -1);
    pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "pbRuntimePaths:", -1);
    // The loop below covers the kinds from 0 to PB_RUNTIME_PATH_COUNT - 1, so a kind added within
    // that range is listed without a change here.
    auto paths = pb::adopt(pbRuntimePaths());
    // "~" hands each new reference to the formatter, which releases it.
    for (PB_INT kind = 0; kind < PB_RUNTIME_PATH_COUNT; kind++)
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "%~s -> %~o", -1,
                                     pbRuntimePathToString(kind), pbPathObj(pbRuntimePathsPath(paths.get(), kind)));
    return PB_TRUE;
}

/* format takes the argument with "%~s", which releases it. */
void error(pbMessageSink *out, const char *format, pb::Ref<pbString> argument)
{
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, format, -1, argument.release());
}

/* The paths of the options in order; false after the error message of the first bad one. */
bool filePaths(pbVector *argv, pbMessageSink *out, pbVector **paths)
{
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetLongOptCstr(def.ptr(), "file", -1, kFileOption);
    pbOptDefSetFlags(def.ptr(), kFileOption, PB_OPT_FLAG_ARGUMENT);
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        if (id == PB_OPT_SEQ_NOTHING) continue;
        // "file" is the only option defined, so another id means that the parser met something it
        // does not accept; its own error text is printed.
        if (id != kFileOption) {
            error(out, "%~s", pb::adopt(pbOptSeqError(seq.get())));
            return false;
        }
        auto arg = pb::adopt(pbOptSeqArgString(seq.get()));
        auto path = pb::adopt(pbPathTryDecode(arg.get()));
        if (!path) {
            // Passing arg by value copies the reference: the formatter releases the copy, while
            // arg still releases its own at the end of the scope.
            error(out, "invalid filename: %~s", arg);
            return false;
        }
        // Paths appended before a bad one stay in the vector even when false is returned, so the
        // caller has to drop them.
        pbVectorAppendObj(paths, pbPathObj(path.get()));
    }
    return true;
}

/* A path whose status cannot be read still gets its line, with size -1 and no time. */
void reportFile(pbMessageSink *out, pbPath *path)
{
    // The two probes are timed apart and their durations go in parentheses. With t0 = 100, t1 =
    // 103, t2 = 103 and t3 = 110 the line shows 3 after "exists" and 7 after the size.
    const PB_INT t0 = pbTimestamp();
    const bool exists = pbPathFileExists(path);
    const PB_INT t1 = pbTimestamp();
    const PB_INT t2 = pbTimestamp();
    auto status = pb::adopt(pbPathStat(path));
    const PB_INT t3 = pbTimestamp();
    // -1 stands both for a failed pbPathStat and for a status that carries no size, which keeps it
    // apart from an empty file's 0.
    const PB_INT size = status && pbStatHasSize(status.get()) ? pbStatSize(status.get()) : -1;
    // Declared outside the if because the format call only borrows it: "%o" has no "~", so this
    // reference must last until the line is written.
    pb::Ref<pbTime> modified;
    if (status && pbStatHasModificationTime(status.get())) modified = pb::adopt(pbStatModificationTime(status.get()));
    // The cast matters because variadic arguments are not converted to what the format expects; it
    // gives "%i" a PB_INT here like the other numbers.
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "%o -> exists %i (%i), size %i (%i), mod %o",
                                 -1, pbPathObj(path), (PB_INT)(exists ? 1 : 0), t1 - t0, size, t3 - t2,
                                 modified ? pbTimeObj(modified.get()) : nullptr);
}

PB_BOOL fileInfo(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    PB_ASSERT(argv);
    PB_ASSERT(out);
    auto paths = pb::adopt(pbVectorCreate());
    // No file is probed unless all names decode: with a good first name and a bad second one, the
    // output is the error alone.
    if (!filePaths(argv, out, paths.ptr())) return PB_TRUE;
    const PB_INT count = pbVectorLength(paths.get());
    for (PB_INT i = 0; i < count; i++) {
        auto path = pb::adopt(pbPathFrom(pbVectorObjAt(paths.get(), i)));
        reportFile(out, path.get());
    }
    return PB_TRUE;
}

PB_BOOL virtualization(pbVector *, pbMessageSink *out, pbSignal *)
{
    // A null type means that nothing was detected. argv is not read, so extra arguments have no
    // effect.
    auto type = pb::adopt(miscVirtualization());
    if (type)
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "virtualization detected: %s", -1,
                                     type.get());
    else
        pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "no virtualization detected!", -1);
    return PB_TRUE;
}

}  // namespace

extern "C" {

PB_BOOL misc___ModulePersonality(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    auto tools = pb::adopt(pbToolSwitchCreate());
    pbToolSwitchSetToolCstr(tools.ptr(), "systeminfo", -1, systemInfo);
    pbToolSwitchSetToolCstr(tools.ptr(), "fileinfo", -1, fileInfo);
    pbToolSwitchSetToolCstr(tools.ptr(), "virtualization", -1, virtualization);
    return pbToolSwitchRunTool(tools.get(), argv, out, abortSignal);
}

}  // extern "C"
