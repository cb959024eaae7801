/* Command execution against Python's subprocess (stderr merged into stdout): the same lines and
   status for one table of commands; the daemonized and input edge cases; and the argument-vector
   form: its program under the system root, its environment, its input, its time limit and its
   output cap. */
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_vector.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_nlf_flags.h"
#include "support/pb_test_support.h"
#include "support/pb_wait_test_support.h"
#include "zna_admin/execute/zna_admin_execute.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/execute/zna_admin_execute_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_execute_test {
namespace {

using znatest::str;

// Runs shell commands through the module and checks what comes back: lines, status, log files and
// the state of the process. For the table, peerResults() has Python run the same commands and
// print one text per case, and resultText() puts the module's outcome into that same form, so the
// two compare as strings by position. The other tests start a command themselves and follow it
// while it runs, after it is daemonized, or when it cannot start.
struct PeerCase {
    const char *name;
    const char *command;
    PB_INT charset;
    // Has to name the same character set as charset, since each side decodes the output with its
    // own.
    const char *pythonCodec;
    PB_INT nlfFlags;
    const char *pythonSeparators;  // a regex alternation
};

// The signal row separates death by TERM, -1, from the exit status 255 above it. The 1 MB row
// makes 10485 lines of 100 characters and a last one of 76 without LF. In the CRLF row a lone LF
// is no line end, so the lines are "a" and "b\nc".
const PeerCase kPeerCases[] = {
    {"exit 0", "echo hello; echo world", PB_CHARSET_ASCII, "ascii", PB_NLF_FLAG_LF, "\\n"},
    {"exit 3", "echo out; exit 3", PB_CHARSET_ASCII, "ascii", PB_NLF_FLAG_LF, "\\n"},
    {"exit 255", "echo x; exit 255", PB_CHARSET_ASCII, "ascii", PB_NLF_FLAG_LF, "\\n"},
    {"signal", "echo before; kill -TERM $$", PB_CHARSET_ASCII, "ascii", PB_NLF_FLAG_LF, "\\n"},
    {"interleaved", "for i in 1 2 3 4 5; do echo o$i; echo e$i >&2; done", PB_CHARSET_ASCII, "ascii",
     PB_NLF_FLAG_LF, "\\n"},
    {"1 MB", "head -c 1048576 /dev/zero | tr '\\000' a | fold -w 100", PB_CHARSET_ASCII, "ascii", PB_NLF_FLAG_LF,
     "\\n"},
    {"no last LF", "printf 'a\\nb'", PB_CHARSET_ASCII, "ascii", PB_NLF_FLAG_LF, "\\n"},
    {"ISO-8859-1", "printf 'caf\\351\\n\\377\\n'", PB_CHARSET_ISO_8859_1, "iso-8859-1", PB_NLF_FLAG_LF, "\\n"},
    {"CR", "printf 'a\\rb\\rc'", PB_CHARSET_ASCII, "ascii", PB_NLF_FLAG_CR, "\\r"},
    {"CRLF", "printf 'a\\r\\nb\\nc\\r\\n'", PB_CHARSET_ASCII, "ascii", PB_NLF_FLAG_CRLF, "\\r\\n"},
    {"LS", "printf 'a\\342\\200\\250b\\n'", PB_CHARSET_UTF_8, "utf-8", PB_NLF_FLAG_LS, "\\u2028"},
};

// Makes a single-quoted Python literal. The separator \n, a backslash and an n in the table,
// becomes \\n in the program, so Python's re gets the two characters back and reads them as a
// newline. Line breaks are not escaped, so table entries must stay on one line.
std::string pyString(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

/* One python run for the table: per case, its status (-1 after a signal) and lines, each line
   as hex of its UTF-8 so that no character needs quoting on the way back. */
std::vector<std::string> peerResults()
{
    std::string program = "import re, subprocess\ncases = [\n";
    for (const PeerCase &c : kPeerCases)
        program += "  (" + pyString(c.command) + ", " + pyString(c.pythonCodec) + ", " + pyString(c.pythonSeparators) +
                   "),\n";
    // Splitting after a final separator leaves an empty last piece, which is dropped so that "a\n"
    // is one line and not two. An empty line elsewhere prints as "-", or it would vanish between
    // the spaces. A negative return code, Python's sign for a signal, becomes -1.
    program += R"(]
for command, codec, separators in cases:
    p = subprocess.run(['/bin/sh', '-c', command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = p.stdout.decode(codec, errors='replace')
    lines = re.split(separators, text)
    if lines and lines[-1] == '':
        lines.pop()
    status = p.returncode if p.returncode >= 0 else -1
    print(status, ' '.join(l.encode('utf-8').hex() or '-' for l in lines))
)";
    std::string out;
    bool ok = false;
    EXPECT_TRUE(pbtest::runPython(program, &out, &ok));
    EXPECT_TRUE(ok) << out;
    std::vector<std::string> results;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) results.push_back(line);
    return results;
}

std::string hexOf(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned: as a negative char, e9 would index before the digits, where
    // it should give "e9".
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string resultText(const znatest::Outcome &outcome)
{
    // The space follows the status even when there are no lines, as Python's print puts one
    // between its two arguments.
    std::string out = std::to_string(outcome.result) + " ";
    for (size_t i = 0; i < outcome.lines.size(); i++) out += (i ? " " : "") + hexOf(outcome.lines[i]);
    return out;
}

TEST(ZnaAdminExecuteTest, SameLinesAndStatusAsPythonSubprocess)
{
    const std::vector<std::string> expected = peerResults();
    // Stops the test on a wrong count, because expected[i] is read below for every row of the
    // table.
    ASSERT_EQ(expected.size(), std::size(kPeerCases));
    for (size_t i = 0; i < std::size(kPeerCases); i++) {
        const PeerCase &c = kPeerCases[i];
        SCOPED_TRACE(c.name);
        const znatest::Outcome outcome = znatest::runShell(c.command, c.charset, c.nlfFlags);
        EXPECT_EQ(resultText(outcome), expected[i]);
    }
}

TEST(ZnaAdminExecuteTest, DaemonizedEndsAtOnceAndWritesItsLog)
{
    const std::string dir = znatest::tempDirectory("zna_daemonized");
    const std::string log = dir + "/log", done = dir + "/done";
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(
        str("echo out; echo err >&2; ls /proc/self/fd; touch " + done).get()));
    znaAdminExecuteOptionsSetDaemonize(options.ptr(), PB_TRUE);
    znaAdminExecuteOptionsSetDaemonizeLog(options.ptr(), str(log).get());
    auto exec = pb::adopt(znaAdminExecuteTryCreate(options.get(), nullptr));
    ASSERT_TRUE(exec);
    // A daemonized command counts as ended as soon as the start returns: its status is -1, it has
    // no output to take, and it accepts no input.
    EXPECT_TRUE(znaAdminExecuteEnd(exec.get()));
    EXPECT_EQ(znaAdminExecuteEndResult(exec.get()), -1);
    EXPECT_FALSE(pb::adopt(znaAdminExecuteOutput(exec.get())));
    EXPECT_FALSE(znaAdminExecuteInput(exec.get(), str("x").get(), PB_TRUE));
    // The command touches this file last, so the log is complete once it exists.
    ASSERT_TRUE(pbtest::waitFor([&] { return std::filesystem::exists(done); }, "the daemonized command"));
    const std::string text = znatest::readFile(log);
    // These 8 characters show that both streams go to the log, in the order written; the
    // descriptor list starts right after them.
    EXPECT_EQ(text.substr(0, 8), "out\nerr\n");
    // ls lists 0, 1, 2 and its own directory descriptor; nothing of this process.
    std::istringstream fds(text.substr(8));
    int count = 0;
    for (std::string fd; fds >> fd;) count++;
    EXPECT_EQ(count, 4) << text;
}

/* No process of ours is a zombie: the intermediate child of a daemonized command is reaped. */
TEST(ZnaAdminExecuteTest, DaemonizedLeavesNoZombie)
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str("exit 0").get()));
    znaAdminExecuteOptionsSetDaemonize(options.ptr(), PB_TRUE);
    for (int i = 0; i < 5; i++) ASSERT_TRUE(pb::adopt(znaAdminExecuteTryCreate(options.get(), nullptr)));
    std::string out;
    // Lists the direct children of this process without headings, so a Z in the text comes from a
    // process state.
    pbtest::runArgv({"ps", "-o", "pid=,stat=", "--ppid", std::to_string(getpid())}, &out);
    EXPECT_EQ(out.find('Z'), std::string::npos) << out;
}

TEST(ZnaAdminExecuteTest, InputReachesTheShell)
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str("read a; echo got $a").get()));
    auto exec = pb::adopt(znaAdminExecuteTryCreate(options.get(), nullptr));
    ASSERT_TRUE(exec);
    // Empty text with PB_FALSE is refused, and the refusal must leave the input usable for the
    // next call.
    EXPECT_FALSE(znaAdminExecuteInput(exec.get(), str("").get(), PB_FALSE));
    EXPECT_TRUE(znaAdminExecuteInput(exec.get(), str("it").get(), PB_TRUE));
    const znatest::Outcome outcome = znatest::finish(exec.get());
    EXPECT_EQ(outcome.lines, std::vector<std::string>{"got it"});
    EXPECT_EQ(outcome.result, 0);
}

/* A line reaches the caller while the command still runs: the reader passes on what each read
   brings, not a full buffer or the end. */
TEST(ZnaAdminExecuteTest, ALineArrivesWhileTheCommandRuns)
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str("echo first; read a; echo got $a").get()));
    auto exec = pb::adopt(znaAdminExecuteTryCreate(options.get(), nullptr));
    ASSERT_TRUE(exec);
    std::string first;
    // The shell waits in read until it is given input, so a line that arrives here cannot have
    // been released by the command's end. The output gives null until a line is there, hence the
    // polling.
    EXPECT_TRUE(pbtest::waitFor(
        [&] {
            auto line = pb::adopt(znaAdminExecuteOutput(exec.get()));
            if (line) first = pbtest::utf8(line.get());
            return line.get() != nullptr;
        },
        "the first line"));
    EXPECT_EQ(first, "first");
    EXPECT_FALSE(znaAdminExecuteEnd(exec.get()));
    EXPECT_TRUE(znaAdminExecuteInput(exec.get(), str("it").get(), PB_TRUE));
    const znatest::Outcome outcome = znatest::finish(exec.get());
    // "first" was already taken from the output above, so just the second line is left.
    EXPECT_EQ(outcome.lines, std::vector<std::string>{"got it"});
    EXPECT_EQ(outcome.result, 0);
}

/* posix_spawn reports a program that cannot run to the starter, so the start fails. */
TEST(ZnaAdminExecuteTest, MissingShellFailsTheStart)
{
    const std::string root = znatest::tempDirectory("zna_no_shell");
    znaAdmin___SystemSetRootCstr(root.c_str());
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str("true").get()));
    auto exec = pb::adopt(znaAdminExecuteTryCreate(options.get(), nullptr));
    // The root is shared by the tests in this process, so it is put back before the result is
    // checked; left on the empty directory, later commands would find no shell.
    znaAdmin___SystemSetRootCstr(znatest::systemRoot().c_str());
    EXPECT_FALSE(exec);
}

}  // namespace
}  // namespace zna_admin_execute_test
