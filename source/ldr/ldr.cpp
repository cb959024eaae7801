/* The loader: starts the runtime, loads the modules it is told to and runs one module's
   personality with the rest of the command line.
       ldr [option...] <personality> [argument...]
   The options are read twice from one table: first under a minimal runtime for what the runtime
   needs before it starts properly (flags, unload time-out, print function), then, after a restart
   with those, for versions, modules, a trace file and the personality. */
#include <stdio.h>
#include <stdlib.h>
#include <syslog.h>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_obj_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_hardware.h"
#include "pb/runtime/pb_runtime_os.h"
#include "pb/runtime/pb_runtime_print_internal.h"
#include "pb/runtime/pb_runtime_variant.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_chars_cs_utf8.h"
#include "pb/sys/pb_mem.h"
#include "trio/file/trio_file_internal.h"
#include "trio/file/trio_file_options.h"
#include "unix/term/unix_term.h"

namespace {

enum Option : PB_INT {
    kSystem,
    kServer,
    kDebug,
    kUnloadModuleTimeout,
    kSyslog,
    kQuiet,
    kVersion,
    kRuntimeVersionInformation,
    kModule,
    kNoModuleExtensions,
    kTrace,
    kPersonality,
};

enum class Print { CONSOLE, SYSLOG, NONE };

/* What the first pass derives for the runtime's start. */
struct Settings {
    PB_INT flags = 0;
    PB_INT unloadModuleTimeout = -1;
    Print print = Print::CONSOLE;
};

pb::Ref<pbOptSeq> ldr___MakeOptSeq(int argc, char **argv)
{
    PB_ASSERT(argc >= 1);
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetReorder(def.ptr(), PB_FALSE);
    pbOptDefSetStringize(def.ptr(), PB_TRUE);
    struct {
        const char *name;
        char shortName;
        PB_INT flags;
    } constexpr kOptions[] = {
        {"system", 's', 0},
        {"server", 0, 0},
        {"debug", 'D', 0},
        {"unload-module-timeout", 0, PB_OPT_FLAG_ARGUMENT},
        // "S" is syslog: the server mode has only its long form.
        {"syslog", 'S', 0},
        {"quiet", 'q', 0},
        {"version", 'v', 0},
        {"runtime-version-information", 0, PB_OPT_FLAG_NO_ABBREV},
        {"module", 'm', PB_OPT_FLAG_ARGUMENT},
        {"no-module-extensions", 0, 0},
        {"trace", 't', PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE},
    };
    for (PB_INT id = 0; id < (PB_INT)(sizeof kOptions / sizeof kOptions[0]); id++) {
        pbOptDefSetLongOptCstr(def.ptr(), kOptions[id].name, -1, id);
        if (kOptions[id].shortName) pbOptDefSetShortOpt(def.ptr(), (PB_CHAR)kOptions[id].shortName, id);
        pbOptDefSetFlags(def.ptr(), id, kOptions[id].flags);
    }
    pbOptDefSetArgOnly(def.ptr(), kPersonality);
    auto args = pb::adopt(pbVectorCreate());
    for (int i = 1; i < argc; i++) pbVectorAppendStringCstr(args.ptr(), argv[i], -1);
    return pb::adopt(pbOptSeqCreate(def.get(), args.get()));
}

/* Each occurrence goes one snapshot level deeper, and turns on module debugging, then its
   dependencies. */
PB_INT debugFlags(PB_INT flags)
{
    PB_INT level;
    if (!(flags & PB_RUNTIME_FLAG_SNAPSHOT_SORT)) level = PB_RUNTIME_FLAG_SNAPSHOT_SORT;
    else if (!(flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT)) level = PB_RUNTIME_FLAG_SNAPSHOT_OBJECT;
    else if (!(flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING)) level = PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING;
    else if (!(flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG)) level = PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG;
    else level = PB_RUNTIME_FLAG_OBJECT_ORIGIN;
    flags |= PB_RUNTIME_FLAG_MEMORY_DEBUG | PB_RUNTIME_FLAG_OBJECT_DATABASE | level;
    flags |= (flags & PB_RUNTIME_FLAG_MODULE_DEBUG) ? PB_RUNTIME_FLAG_MODULE_DEPENDENCY_DEBUG
                                                     : PB_RUNTIME_FLAG_MODULE_DEBUG;
    return flags;
}

/* The argument of "unload-module-timeout", or -1 when it is not a whole number of at least 0. */
PB_INT unloadModuleTimeout(pbOptSeq *seq)
{
    if (!pbOptSeqArgIsInt(seq)) return -1;
    const PB_INT ms = pbOptSeqArgInt(seq);
    return ms >= 0 ? ms : -1;
}

/* Under the minimal runtime: stops at the personality, a parser error (the second pass reports
   it) or an invalid time-out (reported by the second pass, which then stops). */
Settings firstPass(int argc, char **argv)
{
    Settings settings;
    auto seq = ldr___MakeOptSeq(argc, argv);
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        if (id == PB_OPT_SEQ_NOTHING) continue;
        if (id < 0 || id == kPersonality) break;
        if (id == kSystem) settings.flags |= PB_RUNTIME_FLAG_SYSTEM;
        else if (id == kServer) settings.flags |= PB_RUNTIME_FLAG_SERVER;
        else if (id == kDebug) settings.flags = debugFlags(settings.flags);
        else if (id == kSyslog) settings.print = Print::SYSLOG;
        else if (id == kQuiet) settings.print = Print::NONE;
        else if (id == kNoModuleExtensions) settings.flags |= PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS;
        else if (id == kUnloadModuleTimeout) {
            const PB_INT ms = unloadModuleTimeout(seq.get());
            if (ms < 0) break;
            settings.unloadModuleTimeout = ms;
        }
    }
    settings.flags = pbRuntimeFlagsNormalize(settings.flags);
    return settings;
}

/* The text as UTF-8 with its NUL, in memory the caller frees with pbMemFree. */
char *utf8Of(const PB_CHAR *chars, PB_INT length)
{
    const PB_INT size = pbCharsConvertToCstr(nullptr, 0, chars, length, PB_TRUE);
    char *text = (char *)pbMemAlloc(size);
    pbCharsConvertToCstr(text, size, chars, length, PB_TRUE);
    return text;
}

void ldr___RuntimePrintFuncConsole(const PB_CHAR *chars, PB_INT length)
{
    char *text = utf8Of(chars, length);
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
    pbMemFree(text);
}

void ldr___RuntimePrintFuncSyslog(const PB_CHAR *chars, PB_INT length)
{
    char *text = utf8Of(chars, length);
    syslog(LOG_INFO, "%s", text);
    pbMemFree(text);
}

pbRuntimePrintFunc printFunc(Print print)
{
    switch (print) {
    case Print::CONSOLE:
        return ldr___RuntimePrintFuncConsole;
    case Print::SYSLOG:
        return ldr___RuntimePrintFuncSyslog;
    default:
        return nullptr;
    }
}

void printVersion()
{
    pb___RuntimePrintFormatCstr("%~s/%~s (%~s, %~s, %~s, %~s)", -1, pbRuntimeVersionProductName(),
                                pbRuntimeVersionProductVersion(), pbRuntimeVersionProductFriendlyName(),
                                pbRuntimeOsFriendlyName(pbRuntimeOs()), pbRuntimeHardwareFriendlyName(pbRuntimeHardware()),
                                pbRuntimeVariantFriendlyName(pbRuntimeVariant()));
}

void printRuntimeVersionInformation()
{
    pb___RuntimePrintFormatCstr("productName: %~s", -1, pbRuntimeVersionProductName());
    pb___RuntimePrintFormatCstr("productVersion: %~s", -1, pbRuntimeVersionProductVersion());
    pb___RuntimePrintFormatCstr("productFriendlyName: %~s", -1, pbRuntimeVersionProductFriendlyName());
    pb___RuntimePrintFormatCstr("osIdentifier: %~s", -1, pbRuntimeOsToIdentifier(pbRuntimeOs()));
    pb___RuntimePrintFormatCstr("hardwareIdentifier: %~s", -1, pbRuntimeHardwareToIdentifier(pbRuntimeHardware()));
    pb___RuntimePrintFormatCstr("variantIdentifier: %~s", -1, pbRuntimeVariantToIdentifier(pbRuntimeVariant()));
}

/* What the second pass holds until the end of the run; the trace file goes before the modules. */
struct Run {
    pb::Ref<pbDict> modules;
    pb::Ref<pbString> traceFile;
    bool versionPrinted = false;
    pb::Ref<trioFile> traceFileObject;
};

void addModule(Run *run, pbString *name) { pbDictSetStringKey(run->modules.ptr(), name, pbStringObj(name)); }

/* Loads the module set with the personality and runs it: the exit status. */
int runPersonality(Run *run, pbOptSeq *seq)
{
    auto name = pb::adopt(pbOptSeqArgString(seq));
    auto argv = pb::adopt(pbOptSeqRemainingArgv(seq));
    if (!name || !pbModuleNameOk(name.get())) {
        pb___RuntimePrintCstr("personality invalid", -1);
        return 1;
    }
    addModule(run, name.get());
    auto names = pb::adopt(pbDictKeysVector(run->modules.get()));
    if (!pbRuntimeTryLoadModulesVector(names.get())) {
        pb___RuntimePrintCstr("failed to load module(s)", -1);
        return 1;
    }
    if (run->traceFile) {
        auto options = pb::adopt(trioFileOptionsCreate());
        trioFileOptionsSetFilename(options.ptr(), run->traceFile.get());
        // Run now: the file is open before the personality starts.
        run->traceFileObject = pb::adopt(trio___FileCreate(options.get(), PB_TRUE, nullptr));
    }
    auto module = pb::adopt(pbRuntimeModule(name.get()));
    PB_ASSERT(module);
    if (!pbModuleHasPersonality(module.get())) {
        pb___RuntimePrintCstr("module has no personality", -1);
        return 1;
    }
    auto sink = pb::adopt(unixTermMessageSinkCreate());
    auto abortSignal = pb::adopt(unixTermAbortSignal());
    return pbModuleRunPersonality(module.get(), argv.get(), sink.get(), abortSignal.get()) ? 0 : 1;
}

int secondPass(int argc, char **argv)
{
    Run run;
    run.modules = pb::adopt(pbDictCreate());
    addModule(&run, pb::adopt(pbStringCreateFromCstr("unix", -1)).get());
    auto seq = ldr___MakeOptSeq(argc, argv);
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        if (id == PB_OPT_SEQ_NOTHING) continue;
        if (id < 0) {
            pb___RuntimePrintFormatCstr("%~s", -1, pbOptSeqError(seq.get()));
            return 1;
        }
        if (id == kPersonality) return runPersonality(&run, seq.get());
        if (id == kUnloadModuleTimeout && unloadModuleTimeout(seq.get()) < 0) {
            pb___RuntimePrintFormatCstr("unload module timeout invalid: %~s", -1, pbOptSeqArgString(seq.get()));
            return 1;
        }
        if (id == kVersion) {
            printVersion();
            run.versionPrinted = true;
        } else if (id == kRuntimeVersionInformation) {
            printRuntimeVersionInformation();
            run.versionPrinted = true;
        } else if (id == kModule) {
            auto name = pb::adopt(pbOptSeqArgString(seq.get()));
            if (!pbModuleNameOk(name.get())) {
                pb___RuntimePrintFormatCstr("module invalid: %s", -1, name.get());
                return 1;
            }
            addModule(&run, name.get());
        } else if (id == kTrace) {
            run.traceFile = pb::adopt(pbOptSeqArgString(seq.get()));
            addModule(&run, pb::adopt(pbStringCreateFromCstr("trio", -1)).get());
        }
    }
    if (run.versionPrinted) return 0;
    pb___RuntimePrintCstr("personality expected", -1);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    pbRuntimeStartup(PB_RUNTIME_FLAG_MINIMAL, -1, nullptr, nullptr, nullptr, nullptr);
    const Settings settings = firstPass(argc, argv);
    pbRuntimeShutdown();
    // Nothing of the runtime may outlive its shutdown, or the restart would find it.
    PB_ASSERT(pb___ModuleSortsWithObjects(pbModule()) == 0);

    pbRuntimeStartup(settings.flags, settings.unloadModuleTimeout, printFunc(settings.print), nullptr, nullptr,
                     nullptr);
    const int status = secondPass(argc, argv);
    pbRuntimeShutdown();
    return status;
}
