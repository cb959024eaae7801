/* The interfaces file check: a table of edge cases, a model in Python (zna_admin_interfaces_model.py)
   judging seeded files, "source " patterns beside Python's glob, and a command substitution
   refused without any process being started (a seccomp filter kills the program on one). */
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ins/support/ins_child_test_support.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "zna_admin/network/zna_admin_interfaces_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_interfaces_test {
namespace {

using znatest::str;
using znatest::writeFile;

// A null result means the file was refused, so the check of the reference is the whole verdict.
// pb::adopt takes over the new object's reference and drops it at the end of the statement.
bool passes(const std::string &file)
{
    return static_cast<bool>(pb::adopt(znaAdminInterfacesTryCreate(str(file).get())));
}

// ZN_SOURCE_DIR must be set in the environment, since a std::string can't be built from a null
// pointer.
std::string model() { return std::string(getenv("ZN_SOURCE_DIR")) + "/test/zna_admin/network/zna_admin_interfaces_model.py"; }

// The output is read before the wait, so a child that prints much isn't left blocked on a full
// pipe. Its exit status isn't looked at: a model that fails shows up only as missing lines, which
// the callers check for.
std::string run(const std::vector<std::string> &argv)
{
    instest::Child child(argv, instest::ChildIo{});
    std::string out = child.rest();
    child.wait();
    return out;
}

TEST(ZnaAdminInterfacesTest, EdgeCases)
{
    // A value inherited from the environment would give the case "an expansion without words" a
    // word to open.
    unsetenv("ZNA_INTERFACES_UNSET");
    const std::string dir = znatest::tempDirectory("zna_interfaces");
    // Nothing opens the FIFO for writing, so a check that did a plain blocking open for reading
    // would hang here instead of refusing it.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A chain of 40 files, each sourcing the next: from c08 it is 32 long, from c07 33.
    for (int i = 0; i < 40; i++)
        writeFile(dir + "/c" + std::to_string(i + 10), i == 39 ? "auto lo\n" : "source " + dir + "/c" + std::to_string(i + 11) + "\n");
    writeFile(dir + "/good", "auto lo\niface lo inet loopback\n");
    // An option line with no stanza before it, so this file fails on its own and whatever sources
    // it must fail too.
    writeFile(dir + "/bad", "address 192.0.2.1\n");
    writeFile(dir + "/parts/a.cfg", "iface eth0 inet dhcp\n");
    writeFile(dir + "/parts/b.cfg", "iface eth1 inet dhcp\n");
    // Only b.cfg is refused here, so the pattern case over this directory shows that one failing
    // match is enough.
    writeFile(dir + "/mixed/a.cfg", "iface eth0 inet dhcp\n");
    writeFile(dir + "/mixed/b.cfg", "netmask 255.0.0.0\n");
    // These three open with a valid stanza, which leaves the endless sourcing as the reason to
    // refuse them.
    writeFile(dir + "/self", "auto lo\nsource " + dir + "/self\n");
    writeFile(dir + "/loop-a", "auto lo\nsource " + dir + "/loop-b\n");
    writeFile(dir + "/loop-b", "auto lo\nsource " + dir + "/loop-a\n");
    // The first line is 8 bytes and the final newline 1, so 8 + 1048567 + 1 = 1048576 bytes,
    // exactly 1 MiB. The next file has one more '#' and is 1048577 bytes long.
    writeFile(dir + "/exact", "auto lo\n" + std::string((1 << 20) - 9, '#') + "\n");
    writeFile(dir + "/over", "auto lo\n" + std::string((1 << 20) - 8, '#') + "\n");
    // Many cases end in a line such as "x" that is no keyword: it passes only if an earlier line
    // opened a stanza, so it shows how that line was read. "au\" joined to "to lo" gives "auto lo"
    // and passes, while "auto\" joined to "lo" gives "autolo" and fails. The NEL literal is split
    // in two because the 'a' of "auto" would otherwise be taken as a further hex digit of \x85.
    // The U+0000 is added as a std::string because a literal converted from a C string would end
    // there.
    const struct {
        const char *what;
        std::string content;
        bool passes;
    } cases[] = {
        {"an empty file", "", true},
        {"comments and blanks only", "# x\n\n   \n\t# y\n", true},
        {"an option line first", "address 192.0.2.1\nauto lo\n", false},
        {"after auto every line", "auto lo\naddress 192.0.2.1\nanything at all\n", true},
        {"after allow-", "allow-hotplug eth0\nfoo\n", true},
        {"allow- needs no blank", "allow-\nfoo\n", true},
        {"after mapping", "mapping eth0\n  script x\n", true},
        {"after iface", "iface eth0 inet dhcp\n  address 192.0.2.1\n", true},
        {"keywords in capitals", "IFACE eth0 inet dhcp\n  x\n", true},
        {"auto and a tab", "auto\teth0\n  x\n", false},
        {"a keyword without its blank", "auto\nx\n", false},
        {"leading blanks are trimmed", "   auto lo\nx\n", true},
        {"a joined keyword", "au\\\nto lo\nx\n", true},
        {"no separator at the join", "auto\\\nlo\nx\n", false},
        {"an empty line ends a continuation", "auto lo\\\n\nx\n", true},
        {"a continued comment swallows the next line", "# c \\\naddress 1\n", true},
        {"a continuation on the last line", "x \\", false},
        {"CR, VT and FF end lines", "auto lo\rx\x0by\x0cz", true},
        {"NEL is no newline in ASCII", "\xc2\x85" "auto lo\n", false},
        {"source of a good file", "source " + dir + "/good\n", true},
        {"source starts no stanza", "source " + dir + "/good\nx\n", false},
        {"SOURCE in capitals is a source line", "SOURCE " + dir + "/bad\n", false},
        {"source of a failing file", "auto lo\nsource " + dir + "/bad\n", false},
        {"source of a missing file", "source " + dir + "/none\n", false},
        {"a pattern of good files", "source " + dir + "/parts/*.cfg\n", true},
        {"a pattern with one failing file", "source " + dir + "/mixed/?.cfg\n", false},
        {"a pattern matching nothing", "source " + dir + "/parts/*.none\n", false},
        {"an expansion without words", "source $ZNA_INTERFACES_UNSET\n", true},
        {"two words, one missing", "source " + dir + "/good " + dir + "/none\n", false},
        {"a quoted word", "source '" + dir + "/good'\n", true},
        {"an unquoted ;", "source " + dir + "/good; true\n", false},
        {"a U+0000 in a source line", std::string("source ") + dir + "/good" + std::string(1, '\0') + "x\n", false},
        {"itself", "source " + dir + "/self\n", false},
        {"a pair sourcing each other", "source " + dir + "/loop-a\n", false},
        {"the same file twice, not on one chain", "source " + dir + "/good\nsource " + dir + "/good\n", true},
        {"a chain of 32", "source " + dir + "/c18\n", false},  // this file makes it 33
        {"a chain of 31 and this file", "source " + dir + "/c19\n", true},
        {"/dev/zero", "source /dev/zero\n", false},
        {"a FIFO", "source " + fifo + "\n", false},
        {"a directory", "source " + dir + "/parts\n", false},
        {"1 MiB", "source " + dir + "/exact\n", true},
        {"1 MiB and a byte", "source " + dir + "/over\n", false},
    };
    // Each case overwrites the same file, which is itself the first link of the chain: sourcing
    // c19 makes 1 + 31 = 32 files and passes, sourcing c18 makes 33 and fails.
    for (const auto &c : cases) {
        writeFile(dir + "/entry", c.content);
        EXPECT_EQ(passes(dir + "/entry"), c.passes) << c.what;
    }
    // Asked for directly, c18 to c49 are 32 files, the longest chain that passes; starting at c17
    // adds the one too many.
    EXPECT_TRUE(passes(dir + "/c18")) << "32 files";
    EXPECT_FALSE(passes(dir + "/c17")) << "33 files";
    // The file named by the caller is held to the same rules as a sourced one: it must exist and
    // be neither a FIFO nor an endless device.
    EXPECT_FALSE(passes(dir + "/none"));
    EXPECT_FALSE(passes(fifo));
    EXPECT_FALSE(passes("/dev/zero"));
    // An empty name is still a name and is refused; only null selects the system's file, as the
    // next test shows.
    EXPECT_FALSE(passes(""));
}

TEST(ZnaAdminInterfacesTest, NoNameIsTheSystemsFile)
{
    // A null name is resolved below the test's system root, so the machine's own configuration
    // isn't read.
    const std::string file = znatest::systemRoot() + "/etc/network/interfaces";
    // The map runs in key order, so the good content comes first and the bad one replaces it in
    // the same file: the second verdict must come from a new read.
    for (const auto &[content, expected] : std::map<std::string, bool>{{"auto lo\n", true}, {"x\n", false}}) {
        writeFile(file, content);
        EXPECT_EQ(static_cast<bool>(pb::adopt(znaAdminInterfacesTryCreate(nullptr))), expected) << content;
    }
    // With the file gone, a null name is refused like a named file that is missing.
    unlink(file.c_str());
    EXPECT_FALSE(pb::adopt(znaAdminInterfacesTryCreate(nullptr)));
}

TEST(ZnaAdminInterfacesTest, SeededFilesAsTheModelJudgesThem)
{
    // Unset before anything is judged, so a value from the environment can't change what a source
    // line expands to.
    unsetenv("ZNA_INTERFACES_MODEL_UNSET");
    const std::string dir = znatest::tempDirectory("zna_interfaces_model");
    // The model writes its files into the directory and prints a name and a verdict for each, 1
    // for a file that passes.
    std::istringstream verdicts(run({"/usr/bin/python3", model(), "files", dir, "10000", "20261216"}));
    int judged = 0, passed = 0, differ = 0;
    std::string name;
    int expected = 0;
    // Stops at the end of the output or at the first pair that doesn't parse; the count below then
    // falls short.
    while (verdicts >> name >> expected) {
        judged++;
        const bool got = passes(dir + "/" + name);
        passed += got;
        // The && leaves differ alone when the verdicts agree. Every difference is counted, but
        // only the first five print their file, which keeps a broad failure readable.
        if (got != (expected == 1) && differ++ < 5)
            ADD_FAILURE() << name << ": the model says " << expected << "\n" << znatest::readFile(dir + "/" + name);
    }
    // Without this, a model that failed to start would give no verdicts, no differences and an
    // empty loop.
    EXPECT_EQ(judged, 10000);
    EXPECT_EQ(differ, 0);
    // Both verdicts are common, so the files say something about both sides.
    EXPECT_GT(passed, 1000);
    EXPECT_LT(passed, 9000);
    EXPECT_NE(access((dir + "/marker").c_str(), F_OK), 0) << "a command substitution ran";
}

TEST(ZnaAdminInterfacesTest, PatternsExpandAsPythonsGlob)
{
    const std::string dir = znatest::tempDirectory("zna_interfaces_glob");
    // The names are picked for edge cases: .hidden for a leading dot, the directory sub, which
    // "*b" matches beside ab, and a file literally called c[1], which the pattern "c[1]" doesn't
    // match, as it means c1.
    for (const char *file : {"a1", "a2", "ab", "b1", ".hidden", "sub/x1", "sub/x2", "other/x1", "c[1]"})
        writeFile(dir + "/" + file, "auto lo\n");
    const std::vector<std::string> patterns = {
        dir + "/*",      dir + "/a?",     dir + "/a[12]",   dir + "/[!a]1", dir + "/*/x1", dir + "/sub/x[0-9]",
        dir + "/.h*",    dir + "/none*",  dir + "/a[",      dir + "/c[1]",  dir + "/a1",   dir + "/*b",
    };
    std::vector<std::string> args = {"/usr/bin/python3", model(), "glob"};
    args.insert(args.end(), patterns.begin(), patterns.end());
    std::istringstream python(run(args));
    // The model prints one line for each pattern in the order given, so the lines and patterns are
    // read in step; a missing line ends the test.
    for (const std::string &pattern : patterns) {
        std::string expected;
        ASSERT_TRUE(std::getline(python, expected)) << pattern;
        auto words = pb::adopt(znaAdmin___InterfacesExpandSource(str(pattern).get()));
        ASSERT_TRUE(words) << pattern;
        std::string got;
        // Words are joined by tabs to compare with the model's line, order included. The vector
        // keeps its own reference to each string, hence the retain before textOf gets one.
        for (PB_INT i = 0; i < pbVectorLength(words.get()); i++)
            got += (i ? "\t" : "") + pbtest::textOf(pbStringRetain(pbStringFrom(pbVectorBacking(words.get())[i])));
        EXPECT_EQ(got, expected) << pattern;
    }
    // The run of three blanks separates the words without adding empty ones.
    auto two = pb::adopt(znaAdmin___InterfacesExpandSource(str(dir + "/a1   " + dir + "/b1").get()));
    ASSERT_TRUE(two);
    EXPECT_EQ(pbVectorLength(two.get()), 2);
    // Braced expansions are refused before the C library's wordexp, which crashes on the first.
    for (const char *refused : {"$(true)", "`true`", "a|b", "a;b", "\"open", "${znaUnset:?}", "${HOME}/x"})
        EXPECT_FALSE(pb::adopt(znaAdmin___InterfacesExpandSource(str(refused).get()))) << refused;
}

/* The C library's wordexp takes the process down (SIGSEGV) on the first three: every
   arithmetic expansion is refused before it, quoted or not, and a glob still expands. */
TEST(ZnaAdminInterfacesTest, ArithmeticExpansionsAreRefused)
{
    const std::string dir = znatest::tempDirectory("zna_interfaces_arith");
    // Covers empty, nested and valid arithmetic, in the middle of a word, after another word and
    // within either kind of quotes. Even '$[]', which a shell would take literally, is refused.
    const std::vector<std::string> refusedTexts = {"$(())",    "$[]",   "$((1+$[]))", "a$(())b",       "\"$(())\"",
                                                   "'$[]'",    "x $(( ))", "$((1))", "$[1]", dir + "/$[0]"};
    for (const std::string &refused : refusedTexts)
        EXPECT_FALSE(pb::adopt(znaAdmin___InterfacesExpandSource(str(refused).get()))) << refused;
    // A plain pattern in the same directory must still expand, so the refusal doesn't hang on the
    // path. The matches come sorted, which puts a2 at index 1.
    writeFile(dir + "/a1", "auto lo\n");
    writeFile(dir + "/a2", "auto lo\n");
    auto words = pb::adopt(znaAdmin___InterfacesExpandSource(str(dir + "/a*").get()));
    ASSERT_TRUE(words);
    ASSERT_EQ(pbVectorLength(words.get()), 2);
    EXPECT_EQ(pbtest::textOf(pbStringRetain(pbStringFrom(pbVectorBacking(words.get())[1]))), dir + "/a2");
}

/* Kills the program on any new process or program: clone without CLONE_THREAD, fork, vfork,
   execve, execveat; clone3, whose flags a filter cannot read, is refused so that the C library
   falls back to clone. */
bool forbidNewProcesses()
{
    // Jump counts are relative to the next instruction, so adding or removing one means recounting
    // them. Numbered from 0, execve is tested at 3 and jumps 6, to 3 + 1 + 6 = 10, the kill; the
    // tests after it jump one less each. Any call other than clone goes from 7 to 11, the allow.
    // For clone the flags are loaded, and CLONE_THREAD skips the kill, so threads can still start.
    // Where fork and vfork don't exist, two repeated execveat tests, which can't match any more,
    // keep the distances unchanged.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 6, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 5, 0),
#ifdef __NR_fork
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 3, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 3, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    // The order matters: without no_new_privs, the kernel refuses a filter from an unprivileged
    // process. A filter can't be removed again, so this belongs in a child that is about to exit.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The child's end tells the outcomes apart: 0 when both files were refused, 1 when one passed, 2
// when the filter couldn't be installed, and a signal instead of an exit code when a process was
// started.
TEST(ZnaAdminInterfacesDeathTest, CommandSubstitutionStartsNoProcess)
{
    pbtest::deathTestsInAFreshProgram();
    const std::string dir = znatest::tempDirectory("zna_interfaces_cmd");
    const std::string marker = dir + "/marker";
    // The stanza comes first so that only the source line can get the file refused. Both forms of
    // substitution name the same marker, so one look at the end covers them.
    writeFile(dir + "/entry", "auto lo\nsource $(touch " + marker + ")\n");
    writeFile(dir + "/backquoted", "auto lo\nsource `touch " + marker + "`\n");
    // The child exits with 0 only when both checks failed; starting a shell would kill it.
    EXPECT_EXIT(
        {
            if (!forbidNewProcesses()) _exit(2);
            const bool refused = !passes(dir + "/entry") && !passes(dir + "/backquoted");
            _exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zna_admin_interfaces_test
