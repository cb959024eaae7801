/* The interfaces file check over any content: no abort and no hang (every file it reaches is
   bounded), the same verdict twice, and never a program run: a seccomp filter makes every execve
   fail from the first input on, so a "source $(...)" line that slipped through would run
   nothing, and a test shows that the check does not try (CommandSubstitutionStartsNoProcess). */
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/network/zna_admin_interfaces.h"

namespace zna_interfaces_file_fuzz {

namespace {

bool refuseExec()
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

const std::string &file()
{
    // Kept past the exit handlers, the last of which removes the directory.
    static const std::string &path = *new std::string([] {
        const char *tmp = getenv("TEST_TMPDIR");
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : tmp ? tmp : "/tmp";
        const std::string dir = base + "/zna_interfaces_fuzz_" + std::to_string(getpid());
        std::filesystem::create_directories(dir);
        atexit([] {
            std::error_code error;
            std::filesystem::remove_all(std::filesystem::path(file()).parent_path(), error);
        });
        return dir + "/interfaces";
    }());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool guarded = refuseExec();
    PBFUZZ_CHECK(guarded);
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    std::ofstream(file(), std::ios::binary | std::ios::trunc).write((const char *)data, (std::streamsize)size);
    auto name = pb::adopt(pbStringCreateFromCstr(file().c_str(), -1));
    const bool first = static_cast<bool>(pb::adopt(znaAdminInterfacesTryCreate(name.get())));
    const bool second = static_cast<bool>(pb::adopt(znaAdminInterfacesTryCreate(name.get())));
    PBFUZZ_CHECK(first == second);
    return 0;
}

}  // namespace zna_interfaces_file_fuzz
