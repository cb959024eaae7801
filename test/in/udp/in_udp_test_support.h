/* Helpers of the UDP tests: the Python peer (test/in/udp/in_udp_peer.py) driven line by line,
   stacks on an address, channels and waits with deadlines. */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "../in_test_support.h"
#include "in/stack/in_stack.h"
#include "in/udp/in_udp_address.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

// Starts child processes with their standard streams on pipes and builds the small objects the UDP
// tests share. A Peer holds two pipes to one long-lived python3 process: the constructor connects
// them, ask() sends a line and reads a line back, and the destructor closes them and reaps the
// child. run() instead starts a program, collects its output and returns. Both hand environ on, so
// the children see this process's environment.
extern char **environ;

namespace intest::udp {

/* The Python peer; every answer is awaited at most 10 s ("(timeout)"). prefix runs it through
   another program ("ip netns exec NAME"). */
class Peer {
public:
    // A failed pipe or spawn leaves pid_ at -1, so callers check ok() before the first ask().
    explicit Peer(std::vector<std::string> prefix = {})
    {
        const char *sourceDir = getenv("ZN_SOURCE_DIR");
        const std::string script = std::string(sourceDir ? sourceDir : ".") + "/test/in/udp/in_udp_peer.py";
        int in[2], out[2];
        // Close-on-exec keeps these ends out of programs started later; the dup2 actions below
        // give the child copies without that flag as descriptors 0 and 1.
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> args = prefix;
        for (const std::string &a : {std::string("python3"), std::string("-u"), script}) args.push_back(a);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copies. With out[1] still open here, ask() would not see end of
        // file after the peer exits.
        close(in[0]);
        close(out[1]);
        toPeer_ = in[1];
        fromPeer_ = out[0];
    }
    ~Peer()
    {
        // Closed before the wait: waitpid has no time limit and counts on the child ending once
        // its input ends.
        if (toPeer_ >= 0) close(toPeer_);
        if (fromPeer_ >= 0) close(fromPeer_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool ok() const { return pid_ > 0; }

    std::string ask(const std::string &line)
    {
        const std::string text = line + "\n";
        if (write(toPeer_, text.data(), text.size()) != (ssize_t)text.size()) return "(write failed)";
        std::string answer;
        // One byte at a time, so nothing past the newline is taken and no leftover has to be kept
        // between calls.
        for (;;) {
            struct pollfd p = {fromPeer_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return "(timeout)";
            char c;
            if (read(fromPeer_, &c, 1) != 1) return "(eof)";
            if (c == '\n') return answer;
            answer += c;
        }
    }

private:
    pid_t pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
};

/* Runs a program (found on PATH) with the arguments; its standard output. */
inline std::string run(std::vector<std::string> args)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this copy is open, reading out[0] cannot reach end of file, even after the child
    // exits.
    close(out[1]);
    std::string text;
    if (rc == 0) pbtest::collectChild(out[0], pid, &text);
    else close(out[0]);
    return text;
}

/* A stack on the given address (the host's loopback addresses are always up). */
inline pb::Ref<inStack> stackOn(const std::string &address, const std::string &extraJson = "")
{
    // extraJson lands before the closing brace, so it has to bring its own leading comma.
    auto store = intest::storeFromJson("{\"address\": \"" + address + "\"" + extraJson + "}");
    return pb::adopt(inStackCreate(pb::adopt(inOptionsRestore(store.get())).get(), nullptr));
}

inline pb::Ref<inUdpAddress> udpAddress(const std::string &address, PB_INT port)
{
    return pb::adopt(inUdpAddressCreate(intest::address(address).get(), port));
}

/* Polls done(); false after the test wait bound. */
inline bool within(const std::function<bool()> &done)
{
    return static_cast<bool>(pbtest::waitFor(done, "the condition"));
}

// Two digits for each byte, high half first: "mc" gives 6d63. Empty input gives "-", so a command
// or an expected line still has a word in that place.
inline std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

}  // namespace intest::udp
