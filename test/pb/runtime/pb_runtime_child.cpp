/*
 * Starts a program with posix_spawn, its standard output and standard error joined on one pipe,
 * and turns what it wrote and how it ended into a ChildResult. startChild hands the process id and
 * the read end to finishChild, which closes the descriptor and reaps the process, so it has to run
 * once for each started child. A failed start travels as pid -1 and comes out as a result with
 * started still false.
 */
#include "pb_runtime_child.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace pbtest {

std::string binDir()
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    std::string path(exe, (size_t)n);
    return path.substr(0, path.rfind('/'));
}

StartedChild startChild(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char *> args, envp;
    for (const auto &a : argv) args.push_back((char *)a.c_str());
    args.push_back(nullptr);
    for (const auto &e : env) envp.push_back((char *)e.c_str());
    envp.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The read loop in finishChild sees the end only when no write end is open, so the parent's
    // copy has to go.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return {};
    }
    return {pid, fds[0]};
}

ChildResult finishChild(StartedChild child)
{
    ChildResult result;
    if (child.pid < 0) return result;
    char buf[4096];
    ssize_t n;
    while ((n = read(child.fd, buf, sizeof buf)) > 0) result.out.append(buf, (size_t)n);
    close(child.fd);
    int status = 0;
    waitpid(child.pid, &status, 0);
    result.started = true;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ChildResult runChild(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    return finishChild(startChild(argv, env));
}

std::string makeTempDir(const std::string &name)
{
    std::string pattern = ::testing::TempDir() + name + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    const char *dir = mkdtemp(buf.data());
    return dir ? dir : "";
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the newlines: "a\n\nb\n" gives "a", "" and "b", with no empty line at the end.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace pbtest
