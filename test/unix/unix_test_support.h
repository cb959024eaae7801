/* Helpers of the unix tests: waits with a deadline, socket pairs wrapped in files, and children that
   run one disabled case of this program with their standard output on a pipe. */
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_backend.h"
#include "unix/file/unix_file.h"

namespace unixtest {

/* Polls the condition until it holds or five seconds have passed; gives its last value. */
bool waitFor(const std::function<bool()> &condition);

/* A connected pair of non-blocking Unix stream sockets, close-on-exec. */
struct SocketPair {
    int a = -1;
    int b = -1;
};
SocketPair socketPair(int type = 0);

/* Wraps a descriptor; the file owns it. */
pb::Ref<unixFile> file(int fd, PB_INT flags);

/* A child running `<this program> --gtest_also_run_disabled_tests --gtest_filter=<filter>` with
   the extra environment, its standard output on a pipe (out, read end, close-on-exec), or on
   stdoutFd when one is given (out is then -1). */
struct Child {
    pid_t pid = -1;
    int out = -1;
};
Child startChild(const std::string &filter, const std::vector<std::string> &environment = {}, int stdoutFd = -1);
/* Reads the rest of the child's output (if on a pipe) and waits for it; gives the wait status. */
int finishChild(Child &child, std::string *output);
/* Reads the child's output until the text appears (five seconds at most); false when it did not. */
bool readUntil(Child &child, const std::string &text, std::string *output);

/* A Unix path from its text. */
pb::Ref<pbPath> path(const std::string &text);

/* Reads what the file has until the predicate holds on all read so far or five seconds passed. */
bool readFileUntil(unixFile *file, std::string *data, const std::function<bool(const std::string &)> &done);

/* A trace backend for the life of the object, logging "<stream title>: <message>" and
   "<stream title> <property>=<string value or ?>" lines. */
class TraceLog {
public:
    TraceLog();
    ~TraceLog();
    TraceLog(const TraceLog &) = delete;
    TraceLog &operator=(const TraceLog &) = delete;
    std::vector<std::string> lines() const;
    /* How many lines equal the text. */
    size_t count(const std::string &line) const;

private:
    pb::Ref<trBackend> backend_;
};

}  // namespace unixtest
