/* A runtime in a child process for the base library's tests:
       zentrelad-pb-probe <flags> <unload time-out> <command>...
   starts the runtime with the flags (a number, 0x for hex) and a print function that writes each
   line to standard output one character at a time, runs the commands, shuts the runtime down and
   prints "end". Commands:
       paths            each runtime path kind as NAME=<path> (or NAME=-)
       product:<name>   the same for another product's paths without flags
       env              each variable of the runtime environment as ENV <name>=<value>
       load:<names>     loads the blank-separated modules; prints "load ok" or "load fail"
       modules          the loaded modules' names
       journal          the test modules' journal
       fail:<module>    makes the module's start-up hook fail
       threads          the number of this process's threads
       fds              the number of this process's open descriptors
       children         the number of this process's child processes
       lines:<n>        eight threads print n long lines each
       stack            "frames <n>", then the caller's stack trace through the print function
       sinks            one line through each print function, the print line sink and message sink
       unload           unloads every module but pb
       userinfo         each runtime user information entry's members as "userinfo <key> <name>=<value>"
       leak             creates a string that is never released
       personality:<module> <argument>...
                        loads the module and runs its personality with every argument after the
                        command, into a message sink that prints each message as "<level> <text>"
                        (the level's name); then "personality true" or "personality false"
       personality-sigint:<module> <argument>...
                        the same with an abort signal that SIGINT asserts, as a terminal's does
       kill-at-write:<n>
                        the process kills itself (SIGKILL) after the n-th step (from 1) of the
                        replacing file writes that follow, each write counting three steps:
                        temporary made, flushed, renamed
       rsa-bits-cap:<n> loads the cryptography module and has it make RSA keys of at most n bits */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_environment.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_stack_trace.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_line_sink.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_io_platform_unix_internal.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_internal.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_print.h"
#include "pb/runtime/pb_runtime_print_internal.h"
#include "pb/runtime/pb_runtime_user_information.h"
#include "pb/sys/pb_mem.h"
#include "tm_journal.h"

namespace {

void putUtf8(PB_CHAR c)
{
    if (c < 0x80) {
        putchar((int)c);
    } else if (c < 0x800) {
        putchar(0xC0 | (c >> 6)), putchar(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        putchar(0xE0 | (c >> 12)), putchar(0x80 | ((c >> 6) & 0x3F)), putchar(0x80 | (c & 0x3F));
    } else {
        putchar(0xF0 | (c >> 18)), putchar(0x80 | ((c >> 12) & 0x3F)), putchar(0x80 | ((c >> 6) & 0x3F));
        putchar(0x80 | (c & 0x3F));
    }
}

/* One character at a time, so that lines of threads printing at once would mix without the
   runtime's print lock. */
void printLine(const PB_CHAR *chars, PB_INT length)
{
    for (PB_INT i = 0; i < length; i++) {
        putUtf8(chars[i]);
        if (i == length / 2) std::this_thread::yield();
    }
    putchar('\n');
    fflush(stdout);
}

std::string text(pbString *pbs)
{
    PB_INT length = 0;
    char *cstr = pbStringConvertToCstr(pbs, PB_FALSE, &length);
    std::string result(cstr ? cstr : "", (size_t)length);
    pbMemFree(cstr);
    return result;
}

void printPaths(pb___RuntimePaths *paths)
{
    for (PB_INT rtp = 0; rtp < PB_RUNTIME_PATH_COUNT; rtp++) {
        auto name = pb::adopt(pbRuntimePathToString(rtp));
        auto path = pb::adopt(pbRuntimePathsPath(paths, rtp));
        auto encoded = pb::adopt(path ? pbPathUnixTryEncode(path.get()) : nullptr);
        printf("%s=%s\n", text(name.get()).c_str(), encoded ? text(encoded.get()).c_str() : "-");
    }
}

/* The entries of a /proc directory, less the descriptor reading it where that is counted. */
int countEntries(const char *path, int less = 0)
{
    int n = 0;
    if (DIR *dir = opendir(path)) {
        while (struct dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') n++;
        closedir(dir);
    }
    return n - less;
}

int countChildren()
{
    int n = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (struct dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string path = std::string("/proc/self/task/") + entry->d_name + "/children";
            if (FILE *file = fopen(path.c_str(), "re")) {
                long pid;
                while (fscanf(file, "%ld", &pid) == 1) n++;
                fclose(file);
            }
        }
        closedir(dir);
    }
    return n;
}

int countThreads() { return countEntries("/proc/self/task"); }

void printLines(int count)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t, count] {
            for (int i = 0; i < count; i++)
                pb___RuntimePrintFormatCstr("line %i %i %~s", -1, (PB_INT)t, (PB_INT)i,
                                            pbStringCreateFromCstr(std::string(200, (char)('a' + t)).c_str(), -1));
        });
    }
    for (auto &thread : threads) thread.join();
}

void printArgList(int form, const void *format, ...)
{
    va_list args;
    va_start(args, format);
    if (form == 0) pb___RuntimePrintFormatArgList((pbString *)format, args);
    if (form == 1) pb___RuntimePrintFormatCstrArgList((const char *)format, -1, args);
    if (form == 2) pb___RuntimePrintFormatWcstrArgList((const PB_CHAR *)format, -1, args);
    va_end(args);
}

/* Every print form, each line naming its function; sink results as "<sink> ok" on standard output. */
void printSinks()
{
    auto wide = [](const char *ascii) {
        std::vector<PB_CHAR> chars(ascii, ascii + strlen(ascii));
        chars.push_back(0);
        return chars;
    };
    auto string = pb::adopt(pbStringCreateFromCstr("print", -1));
    pb___RuntimePrint(string.get());
    pb___RuntimePrintCstr("print cstr, cut here", 10);
    pb___RuntimePrintWcstr(wide("print wcstr").data(), -1);
    const PB_CHAR chars[] = {'c', 'h', 0xE4, 'r', 's'};
    pb___RuntimePrintChars(chars, 5);
    auto format = pb::adopt(pbStringCreateFromCstr("format %i", -1));
    pb___RuntimePrintFormat(format.get(), (PB_INT)1);
    pb___RuntimePrintFormatCstr("format cstr %i", -1, (PB_INT)2);
    pb___RuntimePrintFormatWcstr(wide("format wcstr %i").data(), -1, (PB_INT)3);
    auto listFormat = pb::adopt(pbStringCreateFromCstr("arg list %i", -1));
    printArgList(0, listFormat.get(), (PB_INT)4);
    printArgList(1, "arg list cstr %i", (PB_INT)5);
    printArgList(2, wide("arg list wcstr %i").data(), (PB_INT)6);
    auto lines = pb::adopt(pbVectorCreate());
    pbVectorAppendStringCstr(lines.ptr(), "lines a", -1);
    pbVectorAppendInt(lines.ptr(), 7);
    pb___RuntimePrintLines(lines.get());

    auto lineSink = pb::adopt(pb___RuntimePrintLineSinkCreate());
    const bool lineOk = pbLineSinkWriteCstr(lineSink.get(), "line sink", -1) && pbLineSinkFlush(lineSink.get());
    auto messageSink = pb::adopt(pb___RuntimePrintMessageSinkCreate());
    auto location = pb::adopt(pbLocationCreate());
    pbLocationSetLine(location.ptr(), 12);
    const bool messageOk = pbMessageSinkWriteCstr(messageSink.get(), PB_MESSAGE_LEVEL_ERROR, nullptr, "message", -1) &&
                           pbMessageSinkWriteCstr(messageSink.get(), PB_MESSAGE_LEVEL_NORMAL, location.get(),
                                                  "located", -1) &&
                           pbMessageSinkFlush(messageSink.get());
    printf("line sink %s\nmessage sink %s\n", lineOk ? "ok" : "failed", messageOk ? "ok" : "failed");
}

void printUserInformation()
{
    auto entries = pb::adopt(pbRuntimeUserInformation());
    for (PB_INT i = 0; i < pbStoreLength(entries.get()); i++) {
        auto entry = pb::adopt(pbStoreStoreAt(entries.get(), i));
        auto key = pb::adopt(pbStoreValueCstr(entry.get(), "key", -1));
        auto store = pb::adopt(pbStoreStoreCstr(entry.get(), "store", -1));
        for (PB_INT m = 0; store && m < pbStoreLength(store.get()); m++) {
            auto name = pb::adopt(pbStoreAddressAt(store.get(), m));
            auto value = pb::adopt(pbStoreValueAt(store.get(), m));
            printf("userinfo %s %s=%s\n", text(key.get()).c_str(), text(name.get()).c_str(),
                   value ? text(value.get()).c_str() : "(store)");
        }
    }
}

PB_BOOL printMessage(pbObj *, pbMessage *msg)
{
    auto level = pb::adopt(pbMessageLevelToString(pbMessageLevel(msg)));
    auto body = pb::adopt(pbMessageText(msg));
    printf("%s %s\n", text(level.get()).c_str(), text(body.get()).c_str());
    return PB_TRUE;
}

PB_BOOL flushNothing(pbObj *) { return PB_TRUE; }

std::atomic<long> writeStepsBeforeKill{0};

void killAtWriteStep(const char *, PB_INT)
{
    if (writeStepsBeforeKill.fetch_sub(1) == 1) raise(SIGKILL);
}

int sigintPipe[2] = {-1, -1};

void onSigint(int)
{
    const char byte = 1;
    (void)!write(sigintPipe[1], &byte, 1);
}

void runPersonality(const std::string &moduleName, int argc, char **argv, bool abortOnSigint)
{
    auto name = pb::adopt(pbStringCreateFromCstr(moduleName.c_str(), -1));
    auto module = pb::adopt(pbRuntimeTryLoadModule(name.get()) ? pbRuntimeModule(name.get()) : nullptr);
    if (!module || !pbModuleHasPersonality(module.get())) {
        printf("no personality %s\n", moduleName.c_str());
        return;
    }
    auto args = pb::adopt(pbVectorCreate());
    for (int i = 0; i < argc; i++) pbVectorAppendStringCstr(args.ptr(), argv[i], -1);
    auto sink = pb::adopt(pb___MessageSinkCreate(printMessage, flushNothing, nullptr));
    // The handler only writes a byte; a thread of the probe's own asserts the signal.
    pb::Ref<pbSignal> abort;
    std::thread watcher;
    if (abortOnSigint && pipe2(sigintPipe, O_CLOEXEC) == 0) {
        abort = pb::adopt(pbSignalCreate());
        watcher = std::thread([signal = abort.get()] {
            char byte = 0;
            if (read(sigintPipe[0], &byte, 1) == 1 && byte == 1) pbSignalAssert(signal);
        });
        struct sigaction action {};
        action.sa_handler = onSigint;
        sigaction(SIGINT, &action, nullptr);
        printf("sigint armed\n");
        fflush(stdout);
    }
    const bool result = pbModuleRunPersonality(module.get(), args.get(), sink.get(), abort.get());
    if (watcher.joinable()) {
        signal(SIGINT, SIG_DFL);
        const char byte = 0;
        (void)!write(sigintPipe[1], &byte, 1);
        watcher.join();
        close(sigintPipe[0]);
        close(sigintPipe[1]);
    }
    printf("personality %s\n", result ? "true" : "false");
    fflush(stdout);
}

void run(const std::string &command)
{
    auto argument = [&](const char *prefix) { return command.substr(strlen(prefix)); };
    if (command == "paths") {
        auto paths = pb::adopt(pbRuntimePaths());
        printPaths(paths.get());
    } else if (command.rfind("product:", 0) == 0) {
        auto name = pb::adopt(pbStringCreateFromCstr(argument("product:").c_str(), -1));
        auto paths = pb::adopt(pb___RuntimePathsForProduct(0, name.get()));
        printPaths(paths.get());
    } else if (command == "env") {
        auto envi = pb::adopt(pbRuntimeEnvironment());
        auto lines = pb::adopt(pbEnvironmentConvertToStringVector(envi.get()));
        for (PB_INT i = 0; i < pbVectorLength(lines.get()); i++) {
            auto line = pb::adopt(pbStringFrom(pbVectorObjAt(lines.get(), i)));
            printf("ENV %s\n", text(line.get()).c_str());
        }
    } else if (command.rfind("load:", 0) == 0) {
        bool ok = pbRuntimeTryLoadModulesCstr(argument("load:").c_str(), -1);
        printf("load %s\n", ok ? "ok" : "fail");
    } else if (command == "modules") {
        auto modules = pb::adopt(pbRuntimeModulesVector());
        std::string names;
        for (PB_INT i = 0; i < pbVectorLength(modules.get()); i++) {
            auto module = pb::adopt(pbVectorObjAt(modules.get(), i));
            auto name = pb::adopt(pbModuleName(pbModuleFrom(module.get())));
            names += " " + text(name.get());
        }
        printf("modules%s\n", names.c_str());
    } else if (command == "journal") {
        printf("journal %s\n", tmJournalText(1));
    } else if (command.rfind("fail:", 0) == 0) {
        tmSetControl((argument("fail:") + ":fail").c_str(), 1);
    } else if (command == "threads") {
        printf("threads %d\n", countThreads());
    } else if (command == "fds") {
        printf("fds %d\n", countEntries("/proc/self/fd", 1));
    } else if (command == "children") {
        printf("children %d\n", countChildren());
    } else if (command.rfind("lines:", 0) == 0) {
        printLines(atoi(argument("lines:").c_str()));
    } else if (command == "stack") {
        auto trace = pb::adopt(pbStackTraceCreate(0, -1));
        printf("frames %lld\n", (long long)pbStackTraceLength(trace.get()));
        fflush(stdout);
        pbStackTracePrint(trace.get());
    } else if (command == "sinks") {
        printSinks();
    } else if (command == "leak") {
        (void)pbStringCreateFromCstr("leaked text", -1);
    } else if (command == "userinfo") {
        printUserInformation();
    } else if (command.rfind("kill-at-write:", 0) == 0) {
        writeStepsBeforeKill = atol(argument("kill-at-write:").c_str());
        pb___IoPlatformSetReplaceStepFunc(killAtWriteStep);
    } else if (command.rfind("rsa-bits-cap:", 0) == 0) {
        // The probe links the base library alone: the hook is found in the module once loaded.
        void *cry = pbRuntimeTryLoadModulesCstr("cry", -1) ? dlopen("libzentrelad-cry.so", RTLD_NOW | RTLD_NOLOAD)
                                                           : nullptr;
        auto *setCap = cry ? (void (*)(PB_INT))dlsym(cry, "cry___GenerateDbgSetRsaBitsCap") : nullptr;
        if (setCap) setCap(atol(argument("rsa-bits-cap:").c_str()));
        printf("rsa-bits-cap %s\n", setCap ? "ok" : "fail");
        if (cry) dlclose(cry);
    } else if (command == "unload") {
        pbRuntimeUnloadAllModules();
    } else {
        printf("unknown command %s\n", command.c_str());
    }
    fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    pbRuntimeStartup(strtoll(argv[1], nullptr, 0), strtoll(argv[2], nullptr, 0), printLine, nullptr, nullptr,
                     nullptr);
    for (int i = 3; i < argc; i++) {
        const std::string command = argv[i];
        if (command.rfind("personality:", 0) == 0 || command.rfind("personality-sigint:", 0) == 0) {
            const bool sigint = command[strlen("personality")] == '-';
            runPersonality(command.substr(command.find(':') + 1), argc - i - 1, argv + i + 1, sigint);
            break;
        }
        run(command);
    }
    pbRuntimeShutdown();
    printf("end\n");
    return 0;
}
