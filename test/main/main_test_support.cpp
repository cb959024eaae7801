/* Helpers of the main module's tests. */
#include "main_test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "cs/config/cs_config_store_internal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace maintest {

std::string sourceDir()
{
    const char *dir = getenv("ZN_SOURCE_DIR");
    // A variable set to the empty string counts as unset; "." then makes the result depend on
    // where the test was started.
    return dir && *dir ? dir : ".";
}

std::string newDirectory(const std::string &stem)
{
    std::string base = ::testing::TempDir();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // mkdtemp overwrites the six X in place, so tmpl must be a writable string and holds the real
    // name afterwards.
    std::string tmpl = base + "/" + stem + "-XXXXXX";
    EXPECT_TRUE(mkdtemp(tmpl.data()));
    return tmpl;
}

std::string configFile(bool backup)
{
    auto path = pb::adopt(cs___ConfigStoreFilePath(backup ? PB_TRUE : PB_FALSE));
    // A null path gives an empty string.
    return path ? pbtest::textOf(pbPathTryEncode(path.get())) : std::string();
}

void setText(pbStore **store, const char *key, const std::string &value)
{
    auto text = pb::adopt(pbStringCreateFromCstr(value.c_str(), (PB_INT)value.size()));
    pbStoreSetValueCstr(store, key, -1, text.get());
}

std::string fileText(const std::string &path)
{
    // A file that cannot be opened for whatever reason reads as "(missing)", while an empty one
    // gives "".
    std::ifstream in(path, std::ios::binary);
    if (!in) return "(missing)";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

namespace {

sockaddr_in loopback(PB_INT port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    return a;
}

}  // namespace

PB_INT freePort()
{
    // The socket is closed again before the port is returned, so nothing reserves it;
    // portListener() can tell later whether another program took it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    bind(fd, (sockaddr *)&a, sizeof a);
    getsockname(fd, (sockaddr *)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

int loopbackSocket(PB_INT *port, bool listening)
{
    // The caller owns the descriptor and must close it; until then the port stays taken, even when
    // the socket does not listen.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(fd, (sockaddr *)&a, sizeof a), 0);
    EXPECT_EQ(getsockname(fd, (sockaddr *)&a, &len), 0);
    if (listening) EXPECT_EQ(listen(fd, 4), 0);
    *port = ntohs(a.sin_port);
    return fd;
}

bool accepting(PB_INT port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(port);
    // The kernel completes the handshake from the listen backlog, so success does not prove that
    // the program has called accept().
    const bool ok = connect(fd, (const sockaddr *)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

PortListener portListener(PB_INT port, pid_t pid)
{
    // Listening sockets on the port by inode, from the process's own view of TCP (IPv6 too: a
    // dual-stack listener holds the IPv4 port as well).
    std::vector<std::string> inodes;
    for (const char *table : {"tcp", "tcp6"}) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const size_t colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos) continue;
            if (strtol(local.c_str() + colon + 1, nullptr, 16) == port) inodes.push_back("socket:[" + inode + "]");
        }
    }
    if (inodes.empty()) return PortListener::None;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *dir = opendir(fdDir.c_str())) {
        bool ours = false;
        while (dirent *entry = readdir(dir)) {
            char target[64];
            // readlink adds no terminator, hence the byte kept free. A socket's descriptor links
            // to "socket:[12345]", the form built from the inode above; "." and ".." are no links
            // and are skipped.
            const ssize_t n = readlink((fdDir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            for (const auto &inode : inodes) ours = ours || inode == target;
        }
        closedir(dir);
        if (ours) return PortListener::Ours;
    }
    // Also the answer when the process's descriptors cannot be read, since ownership is then
    // unproven.
    return PortListener::Other;
}

}  // namespace maintest
