/*
 * Builds a directory tree that a process under another user id can reach, for running a program as
 * that user. The constructor picks a base whose whole path others can search; if none serves,
 * name_ stays empty and makeDir and put return "". putProgram fills bin through put, and
 * environment and asUser supply the variables and the command prefix for the start.
 */
#include "support/pb_other_user_dir.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

namespace pbtest {

namespace {

/* Whether every directory from the root down to dir lets others search it. */
bool othersPass(const std::string &dir)
{
    char real[PATH_MAX];
    // Links are resolved first, so the climb tests the directories that really lie on the path.
    if (!realpath(dir.c_str(), real)) return false;
    std::string path = real;
    for (;;) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH)) return false;
        if (path == "/") return true;
        const size_t slash = path.rfind('/');
        // /tmp/x is followed by /tmp and then by /, where the loop ends; the case of a slash at 0
        // keeps the root from becoming an empty path.
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

}  // namespace

OtherUserDir::OtherUserDir()
{
    for (const std::string &base : {::testing::TempDir(), std::string("/tmp/")}) {
        if (!othersPass(base)) continue;
        std::string pattern = base + (base.back() == '/' ? "" : "/") + "zentrelad-user-XXXXXX";
        if (!mkdtemp(pattern.data())) continue;
        // mkdtemp makes it 0700: only its maker passes.
        if (chmod(pattern.c_str(), 0755) != 0) {
            rmdir(pattern.c_str());
            continue;
        }
        name_ = pattern;
        return;
    }
}

OtherUserDir::~OtherUserDir()
{
    if (name_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(name_, ignored);
}

std::string OtherUserDir::makeDir(const std::string &rel, mode_t mode, bool owned)
{
    if (name_.empty()) return "";
    std::string path = name_;
    for (size_t at = 0; at < rel.size();) {
        size_t end = rel.find('/', at);
        if (end == std::string::npos) end = rel.size();
        path += "/" + rel.substr(at, end - at);
        at = end + 1;
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return "";
            continue;
        }
        // The umask may have taken the bits the others need.
        if (mkdir(path.c_str(), 0755) != 0 || chmod(path.c_str(), 0755) != 0) return "";
    }
    // Only the last directory gets the asked mode, even if it existed before. With "a/b" and 0700,
    // a new a is 0755 and b is 0700.
    if (chmod(path.c_str(), mode) != 0) return "";
    if (owned && chown(path.c_str(), kUid, kGid) != 0) return "";
    return path;
}

std::string OtherUserDir::put(const std::string &file, const std::string &rel)
{
    struct stat st;
    if (name_.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    const size_t slash = rel.rfind('/');
    if (slash != std::string::npos && makeDir(rel.substr(0, slash), 0755).empty()) return "";
    const std::string target = *this / rel;
    const bool executable = st.st_mode & S_IXUSR;
    // A link shares the file's mode, so it serves only where that mode already lets others in.
    if ((st.st_mode & S_IROTH) && (!executable || (st.st_mode & S_IXOTH)) && link(file.c_str(), target.c_str()) == 0)
        return target;
    std::error_code failed;
    if (!std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing, failed)) return "";
    if (chmod(target.c_str(), executable ? 0755 : 0644) != 0) return "";
    return target;
}

std::string OtherUserDir::putProgram(const std::string &program)
{
    const std::filesystem::path path(program);
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator(path.parent_path(), failed)) {
        const std::string name = entry.path().filename();
        // The extension starts at the last dot: libx.so is taken along, libx.so.3 is not.
        if (name.rfind("lib", 0) == 0 && entry.path().extension() == ".so" && put(entry.path(), "bin/" + name).empty())
            return "";
    }
    // A folder that cannot be opened sets failed and gives an empty loop, so the error shows only
    // here.
    if (failed) return "";
    return put(program, "bin/" + path.filename().string());
}

std::vector<std::string> OtherUserDir::environment()
{
    const std::string bin = *this / "bin";
    // 0700 and owned by the other user, so the program can write there. Giving a directory away
    // normally needs privilege; if chown fails, the path is empty.
    const std::string data = makeDir("data", 0700, true);
    const std::string tmp = makeDir("tmp", 0700, true);
    return {"LD_LIBRARY_PATH=" + bin, "QJ_ZENTRELAD_BIN_PATH=" + bin + "/", "QJ_ZENTRELAD_DATA_PATH=" + data,
            "TEST_TMPDIR=" + tmp};
}

std::vector<std::string> OtherUserDir::asUser(const std::vector<std::string> &argv)
{
    // setpriv switches the ids and then runs argv in its place; clearing the supplementary groups
    // keeps the caller's groups from granting access the other user lacks.
    std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kUid),
                                     "--regid=" + std::to_string(kGid), "--clear-groups"};
    args.insert(args.end(), argv.begin(), argv.end());
    return args;
}

}  // namespace pbtest
