/* /etc/shadow as the account state reads it: any content under a system root of the target's
   own, the state of "znadmin" against a reading of the fields written apart from the library's
   (the first line "znadmin:...", split at ":", field 1 the password, field 7 the expiry day). */
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_user.h"

namespace zna_shadow_fuzz {

namespace {

const std::string &root()
{
    static const std::string &dir = *new std::string([] {
        const char *tmp = getenv("TEST_TMPDIR");
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : tmp ? tmp : "/tmp";
        const std::string d = base + "/zna_shadow_fuzz_" + std::to_string(getpid());
        std::filesystem::create_directories(d + "/etc");
        atexit([] {
            std::error_code error;
            std::filesystem::remove_all(root(), error);
        });
        return d;
    }());
    return dir;
}

std::vector<std::string> split(const std::string &text, const std::string &separators)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < text.size(); i++) {
        if (separators.find(text[i]) == std::string::npos) {
            out.back() += text[i];
            continue;
        }
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
        out.emplace_back();
    }
    return out;
}

PB_INT expected(const std::string &shadow, long long today)
{
    for (const std::string &line : split(shadow, std::string("\n\r\v\f"))) {
        if (line.rfind("znadmin:", 0) != 0) continue;
        const std::vector<std::string> f = split(line, ":");
        if (f.size() < 8) return 0;
        PB_INT state = f[1].empty() || f[1] == "!!" ? 1 : 0;
        if (!f[1].empty() && f[1][0] == '!') return state;
        const char *p = f[7].c_str();
        while (*p == ' ' || *p == '\t') p++;
        const char *sign = p;
        if (*p == '+' || *p == '-') p++;
        if (*p < '0' || *p > '9') return state | 2;
        if (*sign == '-') return state;
        // Only the digits past any leading zeros decide; more than 12 of them is beyond any today.
        while (*p == '0') p++;
        size_t digits = 0;
        while (p[digits] >= '0' && p[digits] <= '9') digits++;
        if (digits > 12) return state | 2;
        return std::stoll("0" + std::string(p, digits)) <= today ? state : state | 2;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool rooted = (znaAdmin___SystemSetRootCstr(root().c_str()), true);
    (void)rooted;
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    const std::string shadow((const char *)data, size);
    std::ofstream(root() + "/etc/shadow", std::ios::binary | std::ios::trunc) << shadow;
    const long long before = (long long)time(nullptr) / 86400;
    const PB_INT state = znaAdminUserStateCstr("znadmin", -1);
    const long long after = (long long)time(nullptr) / 86400;
    if (before == after) PBFUZZ_CHECK(state == expected(shadow, before));
    return 0;
}

}  // namespace zna_shadow_fuzz
