/* Helpers shared by the test programs. */
#pragma once

#include <set>
#include <string>

#include "pb/base/pb_string.h"

namespace pbtest {

/* The runtime flags the shared test main starts the runtime with (0 when no test file of the
   program defines it). */
[[gnu::weak]] extern const PB_INT runtimeFlags;

/* A string's text as UTF-8 (the string is borrowed). */
std::string utf8(pbString *pbs);

/* Regex that matches a crash report's ABORT lines for a file and an expression. */
std::string abortReport(const std::string &file, const std::string &expression);
std::string abortMessage(const std::string &message);

/* Escapes regex metacharacters for use in EXPECT_DEATH patterns. */
std::string escape(const std::string &text);

/* Real-time scheduling for the threads the calling thread starts from now on (threads inherit it).
   The test main turns it off before anything else runs, so that a busy test thread at a real-time
   priority cannot starve the machine: CAP_SYS_NICE leaves the effective set (it stays permitted)
   and the soft limit for real-time priorities drops to 0. Only this process is affected. Turning
   it on raises CAP_SYS_NICE again and returns false when the process does not have it at all. */
bool setRealtimeScheduling(bool allowed);

/* Runs python3 with a program and collects its standard output and exit status; false when python3
   cannot be started. */
bool runPython(const std::string &program, std::string *out, bool *succeeded);

/* The names of this process's threads, from /proc/self/task/<id>/comm. */
std::set<std::string> threadNames();

}  // namespace pbtest
