/* A peer program of the ins tests (openssl, python, tshark, dumpcap): its standard input a pipe the
   test writes or a file, its output in a file the test reads while it runs; ended and reaped when
   the object goes. */
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "pb/sys/pb_types.h"
#include "support/pb_test_support.h"

namespace instest {

struct ChildIo {
    /* "" keeps a pipe the test writes (write(), closeInput()); else a file to read. */
    std::string input;
    /* "" gives the output a file of the child's own, read by output(), line() and rest(). */
    std::string output;
    /* Standard error joins the output; else it stays the test's. */
    bool errorsToo = true;
};

class Child {
public:
    explicit Child(const std::vector<std::string> &argv, const ChildIo &io = {});
    /* Closes its input, then SIGTERM and at most five seconds before SIGKILL. */
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return pid_ > 0; }
    /* 0 once it was reaped. */
    pid_t pid() const { return pid_; }

    void write(const std::string &text);
    /* The end of its input: openssl's s_client without -quiet ends the connection. */
    void closeInput();

    /* All it wrote so far. */
    std::string output() const;
    /* Waits until the output holds part; false after ms. */
    bool waitOutput(const std::string &part, int ms = pbtest::waitBoundMs) const;
    /* The port of the first "ACCEPT host:port" or "PORT port" line, waiting for it; 0 when none. */
    PB_INT port(int ms = pbtest::waitBoundMs) const;
    /* The next line of its output without the newline; once it ended, what is left; "" after ms. */
    std::string line(int ms = pbtest::waitBoundMs);
    /* The output not yet taken by line(), up to its end (ms at most). */
    std::string rest(int ms = pbtest::waitBoundMs);

    /* Waits for its end; its exit status (128 + signal when killed), -1 while it runs after ms. */
    int wait(int ms = pbtest::waitBoundMs);
    /* Sends sig, then waits for the end as wait() does. */
    int stop(int sig = SIGTERM, int ms = pbtest::waitBoundMs);

private:
    bool ended();
    pid_t pid_ = -1;
    int status_ = -1;
    int input_ = -1;
    std::string outPath_;
    size_t taken_ = 0;
};

}  // namespace instest
