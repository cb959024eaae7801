/* The administration tests over IPC (zna_admin_ipc_test_support.h). */
#include "zna_admin_ipc_test_support.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace znatest {

std::string jsonText(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += {'\\', (char)c};
        else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += (char)c;
    }
    return out + "\"";
}

namespace {

std::string nsOf(const char *link)
{
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string();
}

/* No mount of this namespace has a peer group ("shared:N" before the " - " of its mountinfo
   line): nothing mounted below any of them propagates out. */
bool mountsPrivate()
{
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    bool any = false;
    while (std::getline(info, line)) {
        any = true;
        if (line.substr(0, line.find(" - ")).find(" shared:") != std::string::npos) return false;
    }
    return any;
}

}  // namespace

const IpcCredentials &ipcCredentials()
{
    static const IpcCredentials made = [] {
        const ipctest::TlsCredentials &tls = ipctest::tlsCredentials();
        const ipctest::ExpiredCredentials &expired = ipctest::expiredCredentials();
        return IpcCredentials{tls.serverCert,   tls.serverKey,   tls.clientCert, tls.clientKey,
                              tls.strangerCert, tls.strangerKey, expired.cert,   expired.key};
    }();
    return made;
}

IpcServer::IpcServer(const std::string &trusted) : ipctest::TlsServer(ipctest::TlsServerSetup{.trusted = trusted}) {}

std::string IpcAnswer::value(const std::string &path) const
{
    for (const std::string &line : lines)
        if (line.size() > path.size() && line.compare(0, path.size(), path) == 0 && line[path.size()] == '=')
            return line.substr(path.size() + 1);
    return "";
}

IpcClient::IpcClient(PB_INT port, const std::string &cert, const std::string &key)
{
    const IpcCredentials &c = ipcCredentials();
    const char *root = getenv("ZN_SOURCE_DIR");
    const bool pinned = cert == "pinned";
    child_ = std::make_unique<instest::Child>(
        std::vector<std::string>{"/usr/bin/python3",
                                 std::string(root ? root : ".") + "/test/zna_admin/zna_admin_ipc_client.py",
                                 "127.0.0.1", std::to_string(port), pinned ? c.clientCert : cert.empty() ? "-" : cert,
                                 pinned ? c.clientKey : key.empty() ? "-" : key},
        instest::ChildIo{.input = "", .output = "", .errorsToo = true});
    // The handshake's end or its failure, whichever the client prints.
    (void)pbtest::waitFor([&] { return child_->output().find('\n') != std::string::npos; }, "the client's first line");
    const std::string out = child_->output();
    connected_ = out.rfind("connected\n", 0) == 0;
    taken_ = out.find('\n') + 1;
}

std::vector<IpcAnswer> IpcClient::call(const std::vector<IpcRequest> &requests, const std::string &statvfsPath,
                                       std::string *statvfs)
{
    std::string command = "{\"requests\": [";
    for (size_t i = 0; i < requests.size(); i++) {
        const IpcRequest &r = requests[i];
        command += (i ? ", " : "") + std::string("{\"fn\": ") + jsonText(r.function);
        command += r.storeJson.empty() ? ", \"payload\": " + jsonText(r.payloadHex) : ", \"store\": " + r.storeJson;
        command += "}";
    }
    command += "]";
    if (!statvfsPath.empty()) command += ", \"statvfs\": " + jsonText(statvfsPath);
    child_->write(command + "}\n");
    // The whole answer at once: a line at a time polls the output file for each.
    const std::string end = "\n. " + std::to_string(++commands_) + "\n";
    EXPECT_TRUE(child_->waitOutput(end)) << child_->output().substr(taken_);
    const std::string output = child_->output();
    const size_t stop = output.find(end, taken_);
    std::istringstream block(stop == std::string::npos ? "" : output.substr(taken_, stop + 1 - taken_));
    taken_ = stop == std::string::npos ? output.size() : stop + end.size();
    std::vector<IpcAnswer> answers;
    for (std::string line; std::getline(block, line);) {
        if (line.rfind("R ", 0) == 0) {
            std::istringstream in(line.substr(2));
            size_t number = 0, count = 0;
            IpcAnswer answer;
            in >> number >> answer.outcome >> count;
            for (size_t i = 0; i < count && std::getline(block, line); i++) answer.lines.push_back(line);
            answers.push_back(answer);
        } else if (statvfs && line.rfind("S ", 0) == 0) {
            *statvfs = line;
        } else {
            ADD_FAILURE() << "client: " << line;
        }
    }
    EXPECT_EQ(answers.size(), requests.size());
    answers.resize(requests.size(), IpcAnswer{"missing", {}});
    return answers;
}

std::string storeJson(std::initializer_list<std::pair<std::string, std::string>> members)
{
    std::string out = "{";
    for (const auto &[name, value] : members) out += (out.size() > 1 ? ", " : "") + jsonText(name) + ": " + jsonText(value);
    return out + "}";
}

std::string storeJson(pbStore *store)
{
    std::string out = "{";
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        if (i) out += ", ";
        out += jsonText(pbtest::textOf(pbStoreAddressAt(store, i))) + ": ";
        if (auto sub = pb::adopt(pbStoreStoreAt(store, i)))
            out += storeJson(sub.get());
        else
            out += jsonText(pbtest::textOf(pbStoreValueAt(store, i)));
    }
    return out + "}";
}

bool ownMountNamespace()
{
    const char *netns = getenv("ZN_IN_NETNS");
    if (!netns || std::string(netns) != "1") return false;
    // The runner execs the program in the namespace it made, so the parent stayed outside (init's
    // link is not readable in every container).
    const std::string parent = "/proc/" + std::to_string(getppid()) + "/ns/mnt";
    const std::string self = nsOf("/proc/self/ns/mnt"), outside = nsOf(parent.c_str());
    return !self.empty() && !outside.empty() && self != outside && mountsPrivate();
}

bool mountTmpfs(const std::string &dir, unsigned long long bytes)
{
    if (!ownMountNamespace()) return false;
    std::filesystem::create_directories(dir);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    return mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

bool mountOverlay(const std::string &lower, const std::string &target, const std::string &scratch,
                  unsigned long long bytes)
{
    if (!mountTmpfs(scratch, bytes)) return false;
    std::filesystem::create_directories(scratch + "/upper");
    std::filesystem::create_directories(scratch + "/work");
    const std::string options = "lowerdir=" + lower + ",upperdir=" + scratch + "/upper,workdir=" + scratch + "/work";
    if (mount("overlay", target.c_str(), "overlay", 0, options.c_str()) == 0) return true;
    umount2(scratch.c_str(), MNT_DETACH);
    return false;
}

EtcOverlay::EtcOverlay()
{
    if (!ownMountNamespace()) return;
    scratch_ = tempDirectory("zna_etc_overlay");
    const std::string target = systemRoot() + "/etc";
    std::filesystem::create_directories(target);
    if (!mountOverlay("/etc", "/etc", scratch_, 64ull << 20)) return;
    if (mount("/etc", target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        umount2("/etc", MNT_DETACH);
        umount2(scratch_.c_str(), MNT_DETACH);
        return;
    }
    up_ = true;
}

EtcOverlay::~EtcOverlay()
{
    if (!up_) return;
    umount2((systemRoot() + "/etc").c_str(), MNT_DETACH);
    umount2("/etc", MNT_DETACH);
    umount2(scratch_.c_str(), MNT_DETACH);
}

}  // namespace znatest
