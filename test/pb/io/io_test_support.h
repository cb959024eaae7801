/* Helpers of the input and output tests: running a peer program, temporary directories, files. */
#pragma once

#include <string>
#include <vector>

#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"

namespace iotest {

using Path = pb::Ref<pbPath>;
using Str = pb::Ref<pbString>;

/* Runs argv (looked up on PATH) with input on its standard input; collects standard output. Returns
   the exit status, or -1 when the program could not be started. */
int run(const std::vector<std::string> &argv, const std::string &input, std::string *output);

/* The Python to compare with: the system's (quick to start), else the one on PATH. */
std::string python();

/* A fresh directory under the tests' temporary directory, removed with everything in it at the
   end of the test (by `rm -rf`, not by the code under test). */
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &name() const { return name_; }
    std::string operator/(const std::string &rel) const { return name_ + "/" + rel; }

private:
    std::string name_;
};

Str str(const char *text);
Str str(const std::string &text);
/* The path of a text, decoded with the Unix grammar (must succeed). */
Path unixPath(const std::string &text);
/* The Unix text of a path, "(null)" when it has none. */
std::string unixText(pbPath *path);

void writeFile(const std::string &name, const std::string &content);
std::string readFile(const std::string &name);

}  // namespace iotest
