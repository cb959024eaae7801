/* Helpers of the misc tests (misc_test_support.h). */
#include "misc_test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// Runs a python script over a file of input lines and streams its output back through a pipe, next
// to small helpers for time fields, zone files and temporary directories. The listing is written
// before the child starts, and the child is reaped only after its output has ended. The collecting
// variant is built on the streaming one. Listing and directory names carry the process id, which
// keeps concurrent test processes apart.
extern char **environ;

namespace misctest {

bool peerEach(const std::string &mode, const std::vector<std::string> &lines,
              const std::function<void(std::string_view)> &each, std::string *error)
{
    const char *source = getenv("ZN_SOURCE_DIR");
    if (!source) {
        *error = "ZN_SOURCE_DIR is not set";
        return false;
    }
    const std::string script = std::string(source) + "/test/misc/misc_tz_peer.py";
    const std::string listing = ::testing::TempDir() + "/misc_tz_peer_" + std::to_string(getpid()) + ".txt";
    {
        // The stream's scope ends before the spawn, so the listing is flushed and closed by the
        // time the child opens it.
        std::ofstream out(listing);
        for (const auto &line : lines) out << line << "\n";
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close on exec; the duplicate at descriptor 1 does not, and becomes the
    // child's standard output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char *argv[] = {"/usr/bin/python3", script.c_str(), mode.c_str(), listing.c_str(), nullptr};
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, (char **)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, the read loop would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        *error = "cannot start /usr/bin/python3";
        return false;
    }
    // Lines are taken as they come, so the peer's work and the caller's overlap.
    std::string pending;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        pending.append(buffer, (size_t)n);
        size_t from = 0;
        // With "ab\ncd" pending, "ab" is handed over and "cd" waits for the next read. Empty lines
        // are skipped.
        for (size_t newline; (newline = pending.find('\n', from)) != std::string::npos; from = newline + 1)
            if (newline > from) each(std::string_view(pending).substr(from, newline - from));
        // Invalidates the views handed out above, so a callback must copy what it wants to keep.
        pending.erase(0, from);
    }
    close(fds[0]);
    // A last line without a newline still counts.
    if (!pending.empty()) each(pending);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::filesystem::remove(listing);
    // Known only after the lines were handed over: on false, the caller may already have seen some
    // output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "peer failed";
        return false;
    }
    return true;
}

std::vector<std::string> peer(const std::string &mode, const std::vector<std::string> &lines, std::string *error)
{
    std::vector<std::string> out;
    // Lines collected before a failure are dropped.
    if (!peerEach(
            mode, lines, [&](std::string_view line) { out.emplace_back(line); }, error))
        return {};
    return out;
}

std::string fields(const struct tm &tm)
{
    std::ostringstream out;
    // Raw struct values, year from 1900 and month from 0: 2021-07-15 12:34:56 gives "121 6 15 12
    // 34 56 4 195".
    out << tm.tm_year << " " << tm.tm_mon << " " << tm.tm_mday << " " << tm.tm_hour << " " << tm.tm_min << " "
        << tm.tm_sec << " " << tm.tm_wday << " " << tm.tm_yday;
    return out.str();
}

std::vector<std::string> zoneFiles(const std::string &directory)
{
    std::vector<std::string> out;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        char magic[4] = {};
        // A file shorter than four bytes fails the read and is left out.
        if (in.read(magic, 4) && std::string(magic, 4) == "TZif") out.push_back(entry.path().string());
    }
    // Directory iteration has no specified order.
    std::sort(out.begin(), out.end());
    return out;
}

std::string tempDirectory(const std::string &name)
{
    const std::string path = ::testing::TempDir() + "/" + name + "_" + std::to_string(getpid());
    // A second call with the same name in one process empties the first directory.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace misctest
