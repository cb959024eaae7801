/*
 * Runs peer programs for the input and output tests and handles their scratch directories, whole
 * files and path text. run spawns a child on two pipes, feeds it the input, reads its output to
 * the end and then collects the exit status. TempDir relies on run as well, since its destructor
 * starts an rm child.
 */
#include "io_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"

extern char **environ;

namespace iotest {

int run(const std::vector<std::string> &argv, const std::string &input, std::string *output)
{
    int in[2], out[2];
    // O_CLOEXEC leaves the child only the copies that dup2 makes at 0 and 1. A child still holding
    // in[1] would never see its input end.
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of out[1], or the read loop below would never see the end.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return -1;
    }
    // Inputs here are small enough for the pipe; write all, then read all.
    size_t written = 0;
    while (written < input.size()) {
        ssize_t n = write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += (size_t)n;
    }
    close(in[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        if (output) output->append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // 127 also stands for a failed exec in the child, so a program that itself exits with 127
    // yields -1 too.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
    // A child killed by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

TempDir::TempDir()
{
    std::string pattern = ::testing::TempDir() + "zentrelad-io-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp overwrites the X characters in place, so it needs a writable, terminated copy. On
    // failure name_ stays empty and the destructor removes nothing.
    buf.push_back(0);
    if (mkdtemp(buf.data())) name_ = buf.data();
}

TempDir::~TempDir()
{
    if (!name_.empty()) run({"rm", "-rf", "--", name_}, "", nullptr);
}

Str str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }
Str str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.data(), (PB_INT)text.size())); }

Path unixPath(const std::string &text) { return pb::adopt(pbPathUnixTryDecode(str(text).get())); }

std::string unixText(pbPath *path)
{
    Str text = pb::adopt(pbPathUnixTryEncode(path));
    return text ? pbtest::utf8(text.get()) : "(null)";
}

void writeFile(const std::string &name, const std::string &content)
{
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << content;
}

std::string readFile(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace iotest
