/* What the interface code does every 5000 ms with N veth interfaces in the namespace of
   test/in/in_netns_run: the monitor's name scan (getifaddrs and /proc/net/dev) and one poll per
   interface; the scan and the polls share one getifaddrs list, so a pass asks the kernel once.
   A poll is measured as the creation of an interface implementation, which polls once at once
   (its socket and objects included). Each pass starts by setting the kernel table again, which
   drops the shared list, so no pass reuses the one before. Run: test/in/in_netns_run
   build/bench/bin/zentrelad-in-bench --benchmark_filter=Nw; outside the namespace the cases
   report an error and make nothing. */
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "in/nw/in_nw_interface_linux_private.h"
#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_kernel_private.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

extern char **environ;

namespace {

bool runIp(const std::vector<std::string> &args)
{
    std::vector<char *> argv = {(char *)"/usr/sbin/ip"};
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* count veth interfaces (count / 2 pairs) named bv<i>, each up with a documentation address. */
bool makeVeths(int count)
{
    const std::string batch = "/tmp/zn-in-bench-veths";
    FILE *f = fopen(batch.c_str(), "w");
    if (!f) return false;
    for (int i = 0; i < count; i += 2) {
        fprintf(f, "link add bv%d type veth peer name bv%d\n", i, i + 1);
        for (int j = i; j < i + 2; j++)
            fprintf(f, "addr add 2001:db8::%x/64 dev bv%d nodad\nlink set bv%d up\n", j + 1, j, j);
    }
    fclose(f);
    const bool ok = runIp({"-batch", batch});
    remove(batch.c_str());
    return ok;
}

void removeVeths(int count)
{
    for (int i = 0; i < count; i += 2) runIp({"link", "del", "bv" + std::to_string(i)});
}

void BM_NwPass(benchmark::State &state)
{
    const int count = (int)state.range(0);
    if (!getenv("ZN_IN_NETNS")) {
        state.SkipWithError("runs only in the namespace of test/in/in_netns_run");
        return;
    }
    if (!makeVeths(count)) {
        state.SkipWithError("ip could not make the veth pairs");
        return;
    }
    std::vector<pb::Ref<pbString>> names;
    for (int i = 0; i < count; i++) {
        const std::string name = "bv" + std::to_string(i);
        names.push_back(pb::adopt(pbStringCreateFromCstr(name.data(), (PB_INT)name.size())));
    }
    const in___NwKernel *kernel = in___NwKernelCurrent();
    for (auto _ : state) {
        in___NwKernelSet(kernel);
        auto lines = pb::adopt(kernel->procNetDevLineSource());
        auto devNames = pb::adopt(pbVectorCreate());
        if (lines) in___NwKernelProcNetDevNames(lines.get(), devNames.ptr());
        for (const auto &name : names) {
            auto imp = pb::adopt(in___NwInterfaceImpCreate(name.get(), PB_TRUE, nullptr));
            in___NwInterfaceImpHalt(imp.get());
        }
    }
    state.counters["interfaces"] = count;
    removeVeths(count);
}
BENCHMARK(BM_NwPass)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_NwInterfacePoll(benchmark::State &state)
{
    const int count = (int)state.range(0);
    if (!getenv("ZN_IN_NETNS")) {
        state.SkipWithError("runs only in the namespace of test/in/in_netns_run");
        return;
    }
    if (!makeVeths(count)) {
        state.SkipWithError("ip could not make the veth pairs");
        return;
    }
    auto name = pb::adopt(pbStringCreateFromCstr("bv0", -1));
    const in___NwKernel *kernel = in___NwKernelCurrent();
    for (auto _ : state) {
        in___NwKernelSet(kernel);
        auto imp = pb::adopt(in___NwInterfaceImpCreate(name.get(), PB_TRUE, nullptr));
        in___NwInterfaceImpHalt(imp.get());
    }
    removeVeths(count);
}
BENCHMARK(BM_NwInterfacePoll)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
