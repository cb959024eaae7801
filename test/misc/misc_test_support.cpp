/* Helpers of the misc tests (misc_test_support.h). */
#include "misc_test_support.h"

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

#include "support/pb_test_support.h"

extern char **environ;

namespace misctest {

std::vector<std::string> peer(const std::string &mode, const std::vector<std::string> &lines, std::string *error)
{
    const char *source = getenv("ZN_SOURCE_DIR");
    if (!source) {
        *error = "ZN_SOURCE_DIR is not set";
        return {};
    }
    const std::string script = std::string(source) + "/test/misc/misc_tz_peer.py";
    const std::string listing = ::testing::TempDir() + "/misc_tz_peer_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(listing);
        for (const auto &line : lines) out << line << "\n";
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char *argv[] = {"/usr/bin/python3", script.c_str(), mode.c_str(), listing.c_str(), nullptr};
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, (char **)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        *error = "cannot start /usr/bin/python3";
        return {};
    }
    std::string text;
    const int status = pbtest::collectChild(fds[0], pid, &text);
    std::filesystem::remove(listing);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "peer failed";
        return {};
    }
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::string fields(const struct tm &tm)
{
    std::ostringstream out;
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
        if (in.read(magic, 4) && std::string(magic, 4) == "TZif") out.push_back(entry.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string tempDirectory(const std::string &name)
{
    const std::string path = ::testing::TempDir() + "/" + name + "_" + std::to_string(getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace misctest
