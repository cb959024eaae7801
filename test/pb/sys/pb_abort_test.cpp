#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/sys/pb_abort.h"
#include "support/pb_test_support.h"
#include "zn_product.h"

namespace {

struct Crash {
    int signal = 0;
    std::string stderrText;
    std::string abortFile;      // path of the abort file, empty when none was written
    std::string abortFileText;
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/* Runs crash() in a child whose runtime restarts with flags, application texts and an abort
   directory; collects what it wrote. */
Crash runChild(PB_INT flags, const char *appId, void (*crash)())
{
    std::string dirTemplate = ::testing::TempDir() + "zn-abort-XXXXXX";
    std::vector<char> dirText(dirTemplate.c_str(), dirTemplate.c_str() + dirTemplate.size() + 1);
    EXPECT_TRUE(mkdtemp(dirText.data()));
    const char *dir = dirText.data();
    std::string errPath = std::string(dir) + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        pbRuntimeShutdown();
        setenv("QJ_ZENTRELAD_ABORT_PATH", dir, 1);
        pbRuntimeStartup(flags, -1, nullptr, appId, appId ? "Test Application" : nullptr, appId ? "1.2.3" : nullptr);
        crash();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Crash result;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.stderrText = readFile(errPath);
    unlink(errPath.c_str());
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            result.abortFile = e->d_name;
            result.abortFileText = readFile(std::string(dir) + "/" + e->d_name);
            unlink((std::string(dir) + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir);
    return result;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

std::vector<std::string> productLines()
{
    return {
        "  **********************************************************************",
        "  * ABNORMAL PROGRAM TERMINATION                                       *",
        "  **********************************************************************",
        "",
        "  PRODUCT",
        "    Name      : zentrelad",
        "    Friendly  : zentrel administration",
        "    Version   : " ZN_PRODUCT_VERSION_TEXT,
        std::string("    OS        : ") + pb___RuntimeBuildOsFriendlyNameCstr(),
        std::string("    Hardware  : ") + pb___RuntimeBuildHardwareFriendlyNameCstr(),
        std::string("    Variant   : ") + pb___RuntimeBuildVariantFriendlyNameCstr(),
        "    Build Time: " ZN_PRODUCT_BUILD_TIME,
    };
}

/* The report body (without STACK) and what follows it. */
void expectReport(const std::string &text, const std::vector<std::string> &body)
{
    std::vector<std::string> got = lines(text);
    ASSERT_GE(got.size(), body.size());
    for (size_t i = 0; i < body.size(); i++) EXPECT_EQ(got[i], body[i]) << "line " << i + 1;
    // Then the stack: an empty line, "  STACK", frames.
    ASSERT_GT(got.size(), body.size() + 2);
    EXPECT_EQ(got[body.size()], "");
    EXPECT_EQ(got[body.size() + 1], "  STACK");
    EXPECT_EQ(got[body.size() + 2].rfind("    ", 0), 0u);
}

TEST(AbortReportTest, AssertionReportOnStderrAndInAbortFile)
{
    Crash c = runChild(0, "app.id", [] { pb___Abort("the message", "source/x/y", 42, "a == b"); });
    EXPECT_EQ(c.signal, SIGABRT);
    std::vector<std::string> body = productLines();
    body.insert(body.end(), {"", "  APPLICATION", "    Identifier: app.id", "    Friendly  : Test Application",
                             "    Version   : 1.2.3", "", "  ABORT", "    Message   : the message",
                             "    File      : source/x/y", "    Line      : 42", "    Expression: a == b"});
    // Standard error gets three newlines around the report.
    ASSERT_EQ(c.stderrText.rfind("\n\n\n", 0), 0u);
    EXPECT_EQ(c.stderrText.substr(c.stderrText.size() - 3), "\n\n\n");
    expectReport(c.stderrText.substr(3), body);

    EXPECT_TRUE(std::regex_match(c.abortFile, std::regex("zentrelad-" + pbtest::escape(ZN_PRODUCT_VERSION_TEXT) + "-" +
                                                         pb___RuntimeBuildOsIdentifierCstr() + "-" +
                                                         pb___RuntimeBuildHardwareIdentifierCstr() + "-[0-9a-f]+\\.txt")))
        << c.abortFile;
    expectReport(c.abortFileText, body);
    EXPECT_NE(c.abortFileText.substr(0, 1), "\n");
}

TEST(AbortReportTest, SectionsAppearOnlyWithTheirValues)
{
    struct Case {
        void (*crash)();
        std::vector<std::string> abortLines;
    } cases[] = {
        {[] { pb___Abort(nullptr, "source/a", 7, "x"); },
         {"", "  ABORT", "    File      : source/a", "    Line      : 7", "    Expression: x"}},
        {[] { pb___Abort("only a message", nullptr, 0, nullptr); }, {"", "  ABORT", "    Message   : only a message"}},
        {[] { pb___Abort(nullptr, nullptr, 0, nullptr); }, {}},
    };
    for (const Case &k : cases) {
        Crash c = runChild(0, nullptr, k.crash);
        std::vector<std::string> body = productLines();
        body.insert(body.end(), k.abortLines.begin(), k.abortLines.end());
        expectReport(c.stderrText.substr(3), body);
        EXPECT_EQ(c.stderrText.find("APPLICATION"), std::string::npos);
    }
}

TEST(AbortReportTest, FatalSignalsWriteTheSignalSection)
{
    Crash segv = runChild(0, nullptr, [] { *(volatile int *)16 = 1; });  // unmapped, and not null so the sanitizer stays out
    std::vector<std::string> body = productLines();
    body.insert(body.end(), {"", "  SIGNAL", "    Signal    : 11 (SIGSEGV, invalid memory reference)",
                             "    Code      : 1 (SEGV_MAPERR, address not mapped to object)",
                             "    Sender    : kernel"});
    std::vector<std::string> got = lines(segv.stderrText.substr(3));
    ASSERT_GT(got.size(), body.size());
    for (size_t i = 0; i < body.size(); i++) EXPECT_EQ(got[i], body[i]) << "line " << i + 1;
    EXPECT_EQ(got[body.size()].rfind("    Address   : ", 0), 0u);
    EXPECT_FALSE(segv.abortFileText.empty());

    Crash killed = runChild(0, nullptr, [] { kill(getpid(), SIGABRT); });
    EXPECT_EQ(killed.signal, SIGABRT);
    body = productLines();
    body.insert(body.end(), {"", "  SIGNAL", "    Signal    : 6 (SIGABRT, abort signal)",
                             "    Code      : 0 (SI_USER, kill, sigsend, raise)", "    Sender    : user"});
    expectReport(killed.stderrText.substr(3), body);
}

TEST(AbortReportTest, NoHandlersMeansNoReport)
{
    Crash c = runChild(PB_RUNTIME_FLAG_NO_EXCEPTION_HANDLERS, nullptr, [] { raise(SIGSEGV); });
    EXPECT_EQ(c.signal, SIGSEGV);
    EXPECT_EQ(c.stderrText.find("ABNORMAL PROGRAM TERMINATION"), std::string::npos);
    EXPECT_TRUE(c.abortFileText.empty());
}

}  // namespace
