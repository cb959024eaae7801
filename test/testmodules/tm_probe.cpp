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
       lines:<n>        eight threads print n long lines each
       stack            "frames <n>", then the caller's stack trace through the print function
       unload           unloads every module but pb
       leak             creates a string that is never released */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_environment.h"
#include "pb/base/pb_stack_trace.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_print.h"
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
        if (i % 16 == 0) std::this_thread::yield();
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

int countThreads()
{
    int n = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (struct dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') n++;
        closedir(dir);
    }
    return n;
}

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
    } else if (command.rfind("lines:", 0) == 0) {
        printLines(atoi(argument("lines:").c_str()));
    } else if (command == "stack") {
        auto trace = pb::adopt(pbStackTraceCreate(0, -1));
        printf("frames %lld\n", (long long)pbStackTraceLength(trace.get()));
        fflush(stdout);
        pbStackTracePrint(trace.get());
    } else if (command == "leak") {
        (void)pbStringCreateFromCstr("leaked text", -1);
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
    for (int i = 3; i < argc; i++) run(argv[i]);
    pbRuntimeShutdown();
    printf("end\n");
    return 0;
}
