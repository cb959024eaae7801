/* The IPC file functions against a client written apart (res_ipc_client.py, python's socket and
   ssl): a server made by the configuration on 127.0.0.1 over TLS with openssl's self-signed
   pair, each of the client's modes one run of its rows; a client killed in the middle of an
   upload. */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ins/support/ins_child_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "res/res_root.h"
#include "res/res_test_support.h"
#include "support/pb_test_support.h"

namespace res_ipc_file_test {
namespace {

int openDescriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dirent *e = readdir(dir)) count += e->d_name[0] != '.';
    closedir(dir);
    return count - 1; /* the listing's own */
}

std::string fileContent(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class IpcFileTest : public restest::RootsTest {
protected:
    void TearDown() override
    {
        server_.reset();
        restest::RootsTest::TearDown();
    }

    /* The configured server with the largest frame given. */
    void serve(PB_INT maxFrameSize)
    {
        server_.emplace(ipctest::TlsServerSetup{.maxFrameSize = maxFrameSize});
        ASSERT_TRUE(server_->up());
    }

    std::vector<std::string> clientArgv(const std::string &mode) const
    {
        const char *root = getenv("ZN_SOURCE_DIR");
        return {"/usr/bin/python3", std::string(root ? root : ".") + "/test/res/res_ipc_client.py",
                "127.0.0.1", std::to_string(server_->port()), ipctest::tlsCredentials().clientCert,
                ipctest::tlsCredentials().clientKey, dir, mode};
    }

    /* The client's output from a run of the mode to its end. */
    std::string run(const std::string &mode)
    {
        instest::Child child(clientArgv(mode), {.input = "/dev/null"});
        return child.rest(600000);
    }

    std::optional<ipctest::TlsServer> server_;
};

/* Every row's line reads "ok ..."; the run ends with "done". */
void expectAllRows(const std::string &out)
{
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("\ndone\n"), std::string::npos) << out;
}

TEST_F(IpcFileTest, FunctionsStreamsAndMalformedRequests)
{
    serve(40000000);
    expectAllRows(run("functions"));
}

/* A whole-file read answers only what fits a frame of the session, with room for the answer's
   own bytes: 4032 bytes are present under frames of 4096, 4033 absent. No session holds more
   than 16 streams. */
TEST_F(IpcFileTest, ReadLimitAndOpenStreamsPerSession)
{
    serve(4096);
    const std::string out = run("frame4096");
    expectAllRows(out);
    const size_t at = out.find("largest frame ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_LE(std::stoll(out.substr(at + 14)), 4096) << out;
}

/* maxBytes far past the frame reads M - 64 bytes per answer, the end flag the source's. */
TEST_F(IpcFileTest, StreamReadBeyondTheFrame)
{
    serve(1 << 20);
    const std::string out = run("read1mib");
    expectAllRows(out);
    const size_t at = out.find("largest frame ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_LE(std::stoll(out.substr(at + 14)), 1 << 20) << out;
}

/* The session's end closes the write stream: the file keeps every byte the client saw
   acknowledged, and the descriptors go. */
TEST_F(IpcFileTest, ClientKilledMidUpload)
{
    serve(40000000);
    const int before = openDescriptors();
    long acked = 0;
    {
        instest::Child child(clientArgv("upload"), {.input = "/dev/null"});
        while (acked < (1 << 20)) {
            const std::string line = child.line();
            ASSERT_EQ(line.rfind("acked ", 0), 0u) << line << child.rest(1000);
            acked = std::stol(line.substr(6));
        }
        child.stop(SIGKILL);
    }
    ASSERT_TRUE(pbtest::waitFor([&] { return openDescriptors() <= before; }, "the session's descriptors closed"));
    const std::string content = fileContent(rootDir(RES_ROOT_STORAGE) + "upload");
    ASSERT_GE((long)content.size(), acked);
    for (size_t j = 0; j < content.size(); j++)
        ASSERT_EQ((unsigned char)content[j], j % 251) << "at " << j;
}

}  // namespace
}  // namespace res_ipc_file_test
