/* sshd_config as the SSH listen functions read and rewrite it: any content under a system root
   of the target's own is read, written back with the configuration read, and read again. The
   second read gives the same addresses, the lines that are not blank come back in order
   (listen lines commented out), and a third write changes nothing. */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/charset/pb_charset.h"
#include "pb/sys/pb_mem.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_ssh.h"

namespace zna_sshd_config_fuzz {

namespace {

/* Below /dev/shm where there is one: every write syncs its file. */
const std::string &root()
{
    static const std::string &dir = *new std::string([] {
        const char *tmp = getenv("TEST_TMPDIR");
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : tmp ? tmp : "/tmp";
        const std::string d = base + "/zna_sshd_config_fuzz_" + std::to_string(getpid());
        std::filesystem::create_directories(d + "/etc/ssh");
        atexit([] {
            std::error_code error;
            std::filesystem::remove_all(root(), error);
        });
        return d;
    }());
    return dir;
}

std::string configPath() { return root() + "/etc/ssh/sshd_config"; }

std::string get(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> texts(znaAdminSshConfig *config)
{
    std::vector<std::string> out;
    for (PB_INT i = 0; i < znaAdminSshConfigAddressesLength(config); i++) {
        auto address = pb::adopt(znaAdminSshConfigAddressAt(config, i));
        auto text = pb::adopt(znaAdminSshAddressToString(address.get()));
        PB_INT length = 0;
        char *bytes = pbStringConvertToUtf8(text.get(), PB_FALSE, &length);
        out.emplace_back(bytes, (size_t)length);
        pbMemFree(bytes);
    }
    return out;
}

/* The lines that are not blank, split as the library splits them (LF, CRLF, CR, VT, FF); the
   markers left out. */
std::vector<std::string> solidLines(const std::string &text)
{
    std::vector<std::string> out;
    std::string line;
    auto flush = [&] {
        const bool blank = line.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
        const bool marker = line.find("#zentrelad - all lines in section") != std::string::npos;
        if (!blank && !marker) out.push_back(line);
        line.clear();
    };
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            flush();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
        } else {
            line += c;
        }
    }
    flush();
    return out;
}

/* Whether every line of part occurs in whole in the same order. */
bool inOrder(const std::vector<std::string> &part, const std::vector<std::string> &whole)
{
    size_t at = 0;
    for (const std::string &line : whole)
        if (at < part.size() && line == part[at]) at++;
    return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool rooted = (znaAdmin___SystemSetRootCstr(root().c_str()), true);
    (void)rooted;
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    const std::string before((const char *)data, size);
    // The markers stand for themselves only where the input holds none.
    const bool marked = before.find("#zentrelad") != std::string::npos;
    std::ofstream(configPath(), std::ios::binary | std::ios::trunc) << before;
    auto first = pb::adopt(znaAdminSshdConfig());
    PBFUZZ_CHECK(first);
    PBFUZZ_CHECK(znaAdminSetSshdConfig(first.get()));
    PBFUZZ_CHECK(get(configPath() + ".bak") == before);
    const std::string written = get(configPath());
    auto second = pb::adopt(znaAdminSshdConfig());
    PBFUZZ_CHECK(second && texts(second.get()) == texts(first.get()));
    if (!marked) {
        // Each kept line of the input, listen lines as "# " and the line, in order.
        std::vector<std::string> kept;
        for (const std::string &line : solidLines(before)) {
            auto bytes = pb::adopt(pbBufferCreateFromBytesCopy(line.data(), (PB_INT)line.size()));
            auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(PB_CHARSET_ASCII, bytes.get(), 0));
            const bool listen = text && pb::adopt(znaAdminSshAddressFromConfig(text.get()));
            kept.push_back(listen ? "# " + line : line);
        }
        PBFUZZ_CHECK(inOrder(kept, solidLines(written)));
    }
    PBFUZZ_CHECK(znaAdminSetSshdConfig(second.get()));
    PBFUZZ_CHECK(get(configPath()) == written);
    return 0;
}

}  // namespace zna_sshd_config_fuzz
