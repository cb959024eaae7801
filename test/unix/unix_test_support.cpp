/* Helpers of the unix tests. */
#include "unix_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "support/pb_test_support.h"
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_type.h"

extern char **environ;

namespace unixtest {

bool waitFor(const std::function<bool()> &condition)
{
    return static_cast<bool>(pbtest::waitFor(condition, "the condition"));
}

SocketPair socketPair(int type)
{
    int fds[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, (type ? type : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    return SocketPair{fds[0], fds[1]};
}

pb::Ref<unixFile> file(int fd, PB_INT flags) { return pb::adopt(unixFileCreate(fd, flags)); }

Child startChild(const std::string &filter, const std::vector<std::string> &environment, int stdoutFd)
{
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=" + filter};
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) env.push_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2] = {-1, stdoutFd};
    if (stdoutFd < 0 && pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execve("/proc/self/exe", argv.data(), envp.data());
        _exit(127);
    }
    if (stdoutFd < 0) close(fds[1]);
    return Child{pid, fds[0]};
}

int finishChild(Child &child, std::string *output)
{
    int status = 0;
    if (child.out >= 0)
        status = pbtest::collectChild(child.out, child.pid, output);
    else
        waitpid(child.pid, &status, 0);
    child = Child{};
    return status;
}

bool readUntil(Child &child, const std::string &text, std::string *output)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pbtest::waitBoundMs);
    while (output->find(text) == std::string::npos) {
        struct pollfd pfd = {child.out, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&pfd, 1, (int)left.count()) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(child.out, buf, sizeof buf);
        if (n <= 0) return false;
        output->append(buf, (size_t)n);
    }
    return true;
}

pb::Ref<pbPath> path(const std::string &text)
{
    auto pbs = pb::adopt(pbStringCreateFromCstr(text.c_str(), -1));
    return pb::adopt(pbPathUnixTryDecode(pbs.get()));
}

bool readFileUntil(unixFile *file, std::string *data, const std::function<bool(const std::string &)> &done)
{
    return waitFor([&] {
        char buf[4096];
        PB_INT count = 0;
        while (unixFileReadBytes(file, buf, sizeof buf, &count, nullptr) && count > 0) data->append(buf, (size_t)count);
        return done(*data);
    });
}

namespace {

// One log: backend calls come under the trace system's lock from any thread.
std::mutex traceMutex;
std::map<PB_INT, std::string> traceTitles;
std::vector<std::string> traceLines;

void traceAdd(PB_INT idx, const std::string &rest)
{
    std::lock_guard<std::mutex> hold(traceMutex);
    traceLines.push_back(traceTitles[idx] + rest);
}

PB_INT onStart(pbObj *, pbIdentifier *) { return 0; }
void onEnd(pbObj *) {}
void onTimeSync(pbObj *, PB_INT, pbTime *, PB_INT) {}
void onStreamStart(pbObj *, PB_INT, PB_INT idx, pbIdentifier *, pbString *title)
{
    std::lock_guard<std::mutex> hold(traceMutex);
    traceTitles[idx] = pbtest::utf8(title);
}
void onStreamEnd(pbObj *, PB_INT, PB_INT) {}
void onSetProperty(pbObj *, PB_INT, PB_INT idx, pbString *prop, trPropertyValue *value)
{
    std::string text = "?";
    if (trPropertyValueType(value) == TR_PROPERTY_VALUE_TYPE_STRING)
        text = pbtest::utf8(pb::adopt(trPropertyValueString(value)).get());
    if (trPropertyValueType(value) == TR_PROPERTY_VALUE_TYPE_BOOL) text = trPropertyValueBool(value) ? "true" : "false";
    traceAdd(idx, " " + pbtest::utf8(prop) + "=" + text);
}
void onDelProperty(pbObj *, PB_INT, PB_INT, pbString *) {}
void onMessage(pbObj *, PB_INT, PB_INT idx, PB_BOOL, pbBuffer *, pbString *msg) { traceAdd(idx, ": " + pbtest::utf8(msg)); }
void onSetLink(pbObj *, PB_INT, PB_INT, pbString *, PB_INT, pbString *, PB_INT) {}
void onDelLink(pbObj *, PB_INT, PB_INT, pbString *) {}
void onTool(pbObj *, pbString *, pbString *, pbBuffer *) {}

}  // namespace

TraceLog::TraceLog()
{
    {
        std::lock_guard<std::mutex> hold(traceMutex);
        traceLines.clear();
    }
    backend_ = pb::adopt(trBackendCreate(onStart, onEnd, onTimeSync, onStreamStart, onStreamEnd, onSetProperty,
                                         onDelProperty, onMessage, onSetLink, onDelLink, onTool, nullptr, nullptr));
}

TraceLog::~TraceLog() { backend_.reset(); }

std::vector<std::string> TraceLog::lines() const
{
    std::lock_guard<std::mutex> hold(traceMutex);
    return traceLines;
}

size_t TraceLog::count(const std::string &line) const
{
    auto all = lines();
    return (size_t)std::count(all.begin(), all.end(), line);
}

}  // namespace unixtest
