/* A directory of a test's own for a child that the test runs as another user: what the child runs
   and opens is put here, so that it needs nothing of the checkout, whose parent directories may be
   closed to other users (a clone in a private temporary directory or in root's home). */
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pbtest {

class OtherUserDir {
public:
    /* The user the child runs as. */
    static constexpr uid_t kUid = 65534;
    static constexpr gid_t kGid = 65534;

    /* Made below the test temporary directory when every directory above it lets others pass,
       else below /tmp; mode 0755. name() is empty when it could not be made. */
    OtherUserDir();
    /* Removes it with everything in it. */
    ~OtherUserDir();
    OtherUserDir(const OtherUserDir &) = delete;
    OtherUserDir &operator=(const OtherUserDir &) = delete;

    const std::string &name() const { return name_; }
    std::string operator/(const std::string &rel) const { return name_ + "/" + rel; }

    /* A directory at rel (its parents made as needed, 0755) with mode, owned by the user when
       owned; its path, or "" when it cannot be made. */
    std::string makeDir(const std::string &rel, mode_t mode, bool owned = false);

    /* The file at rel (parents made as needed), readable by all, and executable by all where it
       was executable: a hard link when the file already is, else a copy. Its path, or "". */
    std::string put(const std::string &file, const std::string &rel);

    /* A program of the build's binary directory in bin/, beside every library of that directory
       (the ones it links and the modules it loads by name); the program's path there, or "". */
    std::string putProgram(const std::string &program);

    /* What a program put here needs in its environment ("NAME=value"): its libraries and modules
       from bin/, and a data and a temporary directory of the user's own. */
    std::vector<std::string> environment();

    /* argv, run as the user (setpriv, without supplementary groups). */
    static std::vector<std::string> asUser(const std::vector<std::string> &argv);

private:
    std::string name_;
};

}  // namespace pbtest
