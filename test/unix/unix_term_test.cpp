/* The terminal message sink and the abort signal, in children of this program: the styles on a real
   terminal (a detached tmux session), plain lines when redirected, escaped control characters, the
   first and second SIGTERM, the assertion at shutdown, and a slowly read pipe across a SIGTERM. */
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_string_format.h"
#include "pb/exec/pb_thread.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/io/pb_message_level.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "unix/term/unix_term.h"
#include "unix/term/unix_term_private.h"
#include "unix_test_support.h"

namespace unix_term_test {

namespace {

const struct {
    PB_INT level;
    const char *text;
} kLines[] = {
    {PB_MESSAGE_LEVEL_ERROR, "msg-error"},
    {PB_MESSAGE_LEVEL_WARNING, "msg-warning"},
    {PB_MESSAGE_LEVEL_DECORATIVE, "msg-decorative"},
    {PB_MESSAGE_LEVEL_NORMAL, "msg-normal"},
    {PB_MESSAGE_LEVEL_NORMAL, "msg-controls \x1b[31m red? \r over"},
    {PB_MESSAGE_LEVEL_NORMAL, "msg-done"},
};

pb::Ref<pbMessage> message(PB_INT level, const char *text)
{
    return pb::adopt(pbMessageCreateCstr(level, nullptr, text, -1));
}

std::string plainLine(PB_INT level, const char *text) { return pbtest::textOf(pbMessageToString(message(level, text).get())); }

// Where the abort thread has put its handler in place (or given the default back).
bool sigtermHandled()
{
    struct sigaction current = {};
    sigaction(SIGTERM, nullptr, &current);
    return current.sa_handler != SIG_DFL;
}

TEST(UnixTerm, EscapeControls)
{
    const struct {
        std::u32string in;
        std::string out;
    } kCases[] = {
        {U"plain \u00e4\u20ac\U0001F600", "plain \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {U"tab\tand\nline", "tab\tand\nline"},
        {U"\x1b[1mbold\r", "\\x1B[1mbold\\x0D"},
        {std::u32string(U"\x00\x01\x1f\x7f", 4), "\\x00\\x01\\x1F\\x7F"},
        {U"c1 \u0080\u009b\u009f \u00a0", "c1 \\x80\\x9B\\x9F \xC2\xA0"},
        {U"back\\slash", "back\\slash"},
    };
    for (const auto &c : kCases) {
        auto in = pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)c.in.data(), (PB_INT)c.in.size()));
        EXPECT_EQ(pbtest::textOf(unix___TermEscape(in.get())), c.out);
    }
}

TEST(UnixTerm, SinkAndSignalBeforeAnySignal)
{
    auto sink = pb::adopt(unixTermMessageSinkCreate());
    ASSERT_TRUE(sink);
    EXPECT_TRUE(pbMessageSinkFlush(sink.get()));
    auto signal = pb::adopt(unixTermAbortSignal());
    ASSERT_TRUE(signal);
    EXPECT_FALSE(pbSignalAsserted(signal.get()));
    EXPECT_FALSE(unixTermAborted());
}

TEST(UnixTermChild, DISABLED_Print)
{
    auto sink = pb::adopt(unixTermMessageSinkCreate());
    for (const auto &line : kLines) EXPECT_TRUE(pbMessageSinkWriteMessage(sink.get(), message(line.level, line.text).get()));
}

// Redirected to a file, the bytes are the plain lines: no styles, control characters unchanged.
TEST(UnixTerm, RedirectedOutputIsPlain)
{
    const std::string path = ::testing::TempDir() + "/unix-term-out";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto child = unixtest::startChild("UnixTermChild.DISABLED_Print", {"TERM=xterm-256color"}, fd);
    close(fd);
    std::string ignored;
    const int status = unixtest::finishChild(child, &ignored);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected;
    for (const auto &line : kLines) expected += plainLine(line.level, line.text) + "\n";
    const size_t start = bytes.find(plainLine(kLines[0].level, kLines[0].text));
    ASSERT_NE(start, std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(start, expected.size()), expected);
    unlink(path.c_str());
}

std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

// The attributes a captured screen gives a text: its escape sequences (select graphic rendition
// only, as capture-pane writes them) read from the start, since each states only what changed.
struct Style {
    bool bold = false;
    int colour = -1;  // 0 to 7 for the ANSI colours, -1 for the default
    bool operator==(const Style &) const = default;
};

Style styleAt(const std::string &screen, const std::string &text)
{
    Style style;
    const size_t end = screen.find(text);
    for (size_t at = 0; at < end && at != std::string::npos;) {
        at = screen.find("\x1b[", at);
        if (at == std::string::npos || at >= end) break;
        const size_t stop = screen.find('m', at);
        std::stringstream params(screen.substr(at + 2, stop - at - 2));
        std::string item;
        std::vector<int> codes;
        while (std::getline(params, item, ';')) codes.push_back(item.empty() ? 0 : std::stoi(item));
        if (codes.empty()) codes.push_back(0);
        for (size_t i = 0; i < codes.size(); i++) {
            const int code = codes[i];
            if (code == 0) style = Style{};
            if (code == 1) style.bold = true;
            if (code == 22) style.bold = false;
            if (code >= 30 && code <= 37) style.colour = code - 30;
            if (code == 39) style.colour = -1;
            if (code == 38 || code == 48) i += (i + 1 < codes.size() && codes[i + 1] == 5) ? 2 : 4;
        }
        at = stop;
    }
    return style;
}

// A real terminal: the child prints in a detached tmux session; the captured screen, with its
// attributes as escape sequences, shows each level's style and none carried into the next line.
TEST(UnixTerm, StylesOnATerminal)
{
    if (system("command -v tmux >/dev/null 2>&1") != 0)
        GTEST_SKIP() << pbtest::missingDependency("tmux") << "tmux is not installed";
    const std::string socket = ::testing::TempDir() + "/unix-tmux.sock";
    const std::string tmux = "tmux -f /dev/null -S '" + socket + "' ";
    const std::string exe = "/proc/" + std::to_string(getpid()) + "/exe";
    char self[4096] = {};
    ASSERT_GT(readlink(exe.c_str(), self, sizeof self - 1), 0);
    const std::string command = std::string("'") + self +
                                "' --gtest_also_run_disabled_tests --gtest_filter=UnixTermChild.DISABLED_Print";
    ASSERT_EQ(system((tmux + "new-session -d -s unix -x 200 -y 50 'cat' \\; set-option -g remain-on-exit on \\; "
                             "new-window -t unix -n printer \"" + command + "\" >/dev/null 2>&1").c_str()),
              0);
    std::string screen;
    const bool done = unixtest::waitFor([&] {
        screen = run(tmux + "capture-pane -e -p -t unix:printer 2>/dev/null");
        return screen.find("msg-done") != std::string::npos;
    });
    run(tmux + "kill-server >/dev/null 2>&1");
    ASSERT_TRUE(done) << screen;

    // Red, yellow and cyan are colours 1, 3 and 6; the plain lines after the styled ones carry none.
    const struct {
        const char *text;
        Style style;
    } kStyles[] = {
        {"msg-error", {true, 1}},      {"msg-warning", {true, 3}},   {"msg-decorative", {true, 6}},
        {"msg-normal", {false, -1}},   {"msg-controls", {false, -1}}, {"msg-done", {false, -1}},
    };
    for (const auto &expected : kStyles) {
        const Style style = styleAt(screen, expected.text);
        EXPECT_EQ(style.bold, expected.style.bold) << expected.text << "\n" << screen;
        EXPECT_EQ(style.colour, expected.style.colour) << expected.text;
    }
    EXPECT_NE(screen.find("msg-controls \\x1B[31m red? \\x0D over"), std::string::npos) << screen;
}

TEST(UnixTermChild, DISABLED_AbortSignal)
{
    ASSERT_TRUE(unixtest::waitFor(sigtermHandled));
    auto signal = pb::adopt(unixTermAbortSignal());
    printf("ready\n");
    fflush(stdout);
    ASSERT_TRUE(pbSignalWaitTimed(signal.get(), pbtest::waitBoundMs));
    EXPECT_TRUE(unixTermAborted());
    ASSERT_TRUE(unixtest::waitFor([] { return !sigtermHandled(); }));
    printf("aborted\n");
    fflush(stdout);
    // The second SIGTERM ends the process here, the ordinary way.
    std::this_thread::sleep_for(std::chrono::milliseconds(pbtest::waitBoundMs));
    ADD_FAILURE() << "still running";
}

TEST(UnixTermAbort, FirstSigtermAssertsSecondEnds)
{
    auto child = unixtest::startChild("UnixTermChild.DISABLED_AbortSignal");
    std::string output;
    ASSERT_TRUE(unixtest::readUntil(child, "ready\n", &output)) << output;
    kill(child.pid, SIGTERM);
    EXPECT_TRUE(unixtest::readUntil(child, "aborted\n", &output)) << output;
    kill(child.pid, SIGTERM);
    const int status = unixtest::finishChild(child, &output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << output;
}

void watchAbort(void)
{
    auto self = pb::adopt(pbThreadThis());
    auto signal = pb::adopt(pbSignalFrom(pbThreadUnlatchArgument(self.get())));
    pbSignalWait(signal.get());
    const char text[] = "asserted at shutdown\n";
    EXPECT_EQ(write(STDOUT_FILENO, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
}

TEST(UnixTermChild, DISABLED_AbortAtShutdown)
{
    auto signal = pb::adopt(unixTermAbortSignal());
    auto watcher = pb::adopt(pbThreadTrySpawnCstr("UNIX_TEST_WATCH", PB_THREAD_PRIORITY_NORMAL, watchAbort,
                                                  pbSignalObj(signal.get())));
    ASSERT_TRUE(watcher);
    EXPECT_FALSE(unixTermAborted());
    printf("body done\n");
    fflush(stdout);
}

TEST(UnixTermAbort, AssertedAtShutdown)
{
    auto child = unixtest::startChild("UnixTermChild.DISABLED_AbortAtShutdown");
    std::string output;
    const int status = unixtest::finishChild(child, &output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const size_t body = output.find("body done"), asserted = output.find("asserted at shutdown");
    ASSERT_NE(body, std::string::npos) << output;
    ASSERT_NE(asserted, std::string::npos) << output;
    EXPECT_GT(asserted, body);
}

constexpr int kSlowLines = 10000;

// Whether a process has a handler for a signal (its SigCgt mask).
bool catches(pid_t pid, int signo)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signo - 1)) & 1;
    return false;
}

TEST(UnixTermChild, DISABLED_SlowPipe)
{
    ASSERT_TRUE(unixtest::waitFor(sigtermHandled));
    printf("ready\n");
    fflush(stdout);
    for (int i = 0; i < kSlowLines; i++) {
        auto text = pb::adopt(pbStringCreateFromFormatCstr("line %i of the slowly read pipe", -1, (PB_INT)i));
        unixTermWriteMessage(pb::adopt(pbMessageCreate(PB_MESSAGE_LEVEL_NORMAL, nullptr, text.get())).get());
    }
    EXPECT_TRUE(unixTermAborted());
    // An interrupted write would have left the stream in error (and lost what it held).
    EXPECT_FALSE(ferror(stdout));
}

// The child's write blocks on a full pipe when SIGTERM comes: the write goes on and no line is lost.
TEST(UnixTermAbort, SlowlyReadPipeSurvivesSigterm)
{
    auto child = unixtest::startChild("UnixTermChild.DISABLED_SlowPipe");
    std::string output;
    ASSERT_TRUE(unixtest::readUntil(child, "ready\n", &output)) << output;
    // Full, and the child's main thread asleep in its write.
    const int capacity = fcntl(child.out, F_GETPIPE_SZ);
    const std::string wchan = "/proc/" + std::to_string(child.pid) + "/task/" + std::to_string(child.pid) + "/wchan";
    int queued = 0;
    std::string where;
    const bool blocked = unixtest::waitFor([&] {
        std::ifstream in(wchan);
        std::getline(in, where);
        return ioctl(child.out, FIONREAD, &queued) == 0 && where.find("pipe_write") != std::string::npos;
    });
    EXPECT_TRUE(blocked) << queued << " of " << capacity << " queued, child in " << where;
    kill(child.pid, SIGTERM);
    // Read only once the abort thread has given SIGTERM its default action back: the write was
    // interrupted while the pipe stayed full, and goes on only if the handler restarts it.
    EXPECT_TRUE(unixtest::waitFor([&] { return !catches(child.pid, SIGTERM); }));
    const int status = unixtest::finishChild(child, &output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int found = 0;
    size_t at = 0;
    for (int i = 0; i < kSlowLines; i++) {
        const std::string line = "\nline " + std::to_string(i) + " of the slowly read pipe\n";
        at = output.find(line, at);
        if (at == std::string::npos) break;
        found++;
        at += line.size() - 1;
    }
    EXPECT_EQ(found, kSlowLines);
}

}  // namespace

}  // namespace unix_term_test
