/* The three files the zone is read from, as the input splits it (a first byte picks which exist,
   NUL bytes separate their contents), below a root of the target's own: the zone read is one
   token of at most 128 bytes without blanks, found in the file that gave it. */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "pb/base/pb_timezone_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

namespace zna_timezone_files_fuzz {

namespace {

/* Below /dev/shm where there is one, kept past the exit handlers, the last of which removes it. */
const std::string &root()
{
    static const std::string &dir = *new std::string([] {
        const char *tmp = getenv("TEST_TMPDIR");
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : tmp ? tmp : "/tmp";
        const std::string d = base + "/zna_timezone_fuzz_" + std::to_string(getpid());
        std::filesystem::create_directories(d + "/etc/sysconfig");
        atexit([] {
            std::error_code error;
            std::filesystem::remove_all(root(), error);
        });
        return d;
    }());
    return dir;
}

std::string utf8(pbString *text)
{
    PB_INT length = 0;
    char *bytes = pbStringConvertToUtf8(text, PB_FALSE, &length);
    std::string out(bytes, (size_t)length);
    pbMemFree(bytes);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    const unsigned present = pbfuzz::take(data, size);
    const std::string input((const char *)data, size);
    const char *files[] = {"/etc/timezone", "/etc/sysconfig/clock", "/etc/TIMEZONE"};
    std::string contents[3];
    size_t at = 0;
    for (int i = 0; i < 3; i++) {
        const size_t end = input.find('\0', at);
        contents[i] = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? input.size() : end + 1;
        const std::string path = root() + files[i];
        if (present & (1u << i))
            std::ofstream(path, std::ios::binary | std::ios::trunc) << contents[i];
        else
            unlink(path.c_str());
    }
    auto zone = pb::adopt(pb___TimezoneOfRoot(root().c_str(), PB_FALSE));
    PBFUZZ_CHECK(zone);
    const std::string text = utf8(zone.get());
    PBFUZZ_CHECK(text.find_first_of(" \t\n") == std::string::npos);
    // Bytes outside ASCII are read as text, so only an ASCII zone compares byte for byte.
    for (char c : text)
        if ((unsigned char)c >= 0x80) return 0;
    PBFUZZ_CHECK(text.size() <= 128);
    // An existing /etc/timezone decides alone; the key files give a value with quotes dropped.
    if (present & 1) {
        PBFUZZ_CHECK(text.empty() || contents[0].find(text) != std::string::npos);
        PBFUZZ_CHECK(text.empty() || text[0] != '#');
    } else if (!text.empty()) {
        PBFUZZ_CHECK(text.find('"') == std::string::npos);
    }
    return 0;
}

}  // namespace zna_timezone_files_fuzz
