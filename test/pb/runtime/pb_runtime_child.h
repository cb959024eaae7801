/* Runs a program of the build (the probe, minldr) as a child with an environment of the test's
   choosing and collects its output. */
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pbtest {

struct ChildResult {
    bool started = false;
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output and standard error together
};

/* The directory of the test program, where the libraries, the test modules and the programs are. */
std::string binDir();

/* argv[0] is a path; env replaces the whole environment. */
ChildResult runChild(const std::vector<std::string> &argv, const std::vector<std::string> &env);

/* A child started and not yet collected: the end of its output pipe, or -1 when it did not start. */
struct StartedChild {
    pid_t pid = -1;
    int fd = -1;
};

/* runChild in two halves, for children that run beside each other or beside the test; finishChild
   reads the output to its end and reaps the child, and may run on another thread. */
StartedChild startChild(const std::vector<std::string> &argv, const std::vector<std::string> &env);
ChildResult finishChild(StartedChild child);

/* A fresh directory below the test temporary directory. */
std::string makeTempDir(const std::string &name);

/* The lines of a text. */
std::vector<std::string> lines(const std::string &text);

}  // namespace pbtest
