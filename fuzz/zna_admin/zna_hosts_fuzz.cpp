/* The hosts file as the host-name change rewrites it: any content under a system root of the
   target's own, the host "old" renamed to "new". The rewrite keeps the line count, a line that
   does not name the old host on a line of its domain comes back byte for byte, and a rewritten
   one names the new host. The line rule here is written apart from the library's. */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_hostname.h"

namespace zna_hosts_fuzz {

namespace {

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::string line;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            out.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
        } else {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::string field;
    for (char c : line + " ") {
        if (!space(c)) {
            field += c;
        } else if (!field.empty()) {
            out.push_back(field);
            field.clear();
        }
    }
    return out;
}

bool isOld(std::string f)
{
    for (char &c : f) c = (char)tolower((unsigned char)c);
    return f == "old";
}

/* Whether the line gives "old" a domain: field 1 "old" and two or more bytes, an alias "old". */
bool namesOld(const std::string &line)
{
    const auto f = fields(line);
    if (f.size() < 3 || f[1].size() < 5 || f[1].compare(0, 3, "old") != 0) return false;
    for (size_t i = 2; i < f.size(); i++)
        if (isOld(f[i])) return true;
    return false;
}

/* Below /dev/shm where there is one: every change syncs its file, which a disk makes slow. */
const std::string &root()
{
    // Kept past the exit handlers, the last of which removes the tree.
    static const std::string &dir = *new std::string([] {
        const char *tmp = getenv("TEST_TMPDIR");
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : tmp ? tmp : "/tmp";
        const std::string d = base + "/zna_hosts_fuzz_" + std::to_string(getpid());
        std::filesystem::create_directories(d + "/etc");
        atexit([] {
            std::error_code error;
            std::filesystem::remove_all(root(), error);
        });
        return d;
    }());
    return dir;
}

void put(const std::string &path, const std::string &content) { std::ofstream(path, std::ios::binary) << content; }

std::string get(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool rooted = (znaAdmin___SystemSetRootCstr(root().c_str()), true);
    (void)rooted;
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    const std::string hosts((const char *)data, size);
    put(root() + "/etc/hostname", "old\n");
    put(root() + "/etc/hosts", hosts);
    auto name = pb::adopt(pbStringCreateFromCstr("new", -1));
    const std::vector<std::string> before = lines(hosts);
    const PB_BOOL done = znaAdminSetHostname(name.get(), nullptr);
    PBFUZZ_CHECK(done == PB_BOOL_FROM(!before.empty()));
    if (!done) {
        PBFUZZ_CHECK(get(root() + "/etc/hostname") == "old\n");
        return 0;
    }
    PBFUZZ_CHECK(get(root() + "/etc/hostname") == "new\n");
    const std::string written = get(root() + "/etc/hosts");
    const std::vector<std::string> after = lines(written);
    PBFUZZ_CHECK(after.size() == before.size());
    PBFUZZ_CHECK(!written.empty() && written.back() == '\n');
    for (size_t i = 0; i < before.size() && i < after.size(); i++) {
        if (!namesOld(before[i])) {
            PBFUZZ_CHECK(after[i] == before[i]);
        } else {
            const auto f = fields(after[i]);
            PBFUZZ_CHECK(f.size() == fields(before[i]).size() && f[1].compare(0, 4, "new.") == 0);
        }
    }
    return 0;
}

}  // namespace zna_hosts_fuzz
