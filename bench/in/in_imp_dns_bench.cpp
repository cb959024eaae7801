/* 10,000 address look-ups of a name from /etc/hosts through the resolver's four threads (queued
   together, then awaited) beside plain getaddrinfo calls in a loop on four threads. Both need a
   network and mount namespace of their own, where /etc/hosts, resolv.conf (nothing listens on
   127.0.0.1:53) and nsswitch.conf are bind-mounted from files made here:
       unshare --mount --net build/bench/bin/zentrelad-in-bench --benchmark_filter=Lookup
   Wall time: the work runs on other threads than the benchmark's. */
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <netdb.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "in/imp/in_imp_dns_unix_private.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr int kLookups = 10000;
constexpr int kThreads = 4;
const char *const kName = "benchhost.test";

std::string nsLink(const std::string &path)
{
    char buf[256];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, (size_t)n) : "";
}

/* Empty once the files are in place; the reason otherwise. Only in a network namespace with lo
   alone and a mount namespace the parent does not share. */
const std::string &setUp()
{
    static const std::string reason = []() -> std::string {
        const std::string mine = nsLink("/proc/self/ns/mnt");
        struct if_nameindex *names = if_nameindex();
        const bool loAlone = names && names[0].if_name && !strcmp(names[0].if_name, "lo") && !names[1].if_name;
        if (names) if_freenameindex(names);
        if (!loAlone || mine.empty() || mine == nsLink("/proc/" + std::to_string(getppid()) + "/ns/mnt"))
            return "run under: unshare --mount --net";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mounts cannot be made private";
        const std::string dir = "/tmp/in_imp_dns_bench_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        const std::pair<const char *, const char *> files[] = {
            {"hosts", "127.0.0.1 localhost\n198.51.100.7 benchhost.test\n"},
            {"resolv.conf", "nameserver 127.0.0.1\n"},
            {"nsswitch.conf", "hosts: files dns\n"}};
        for (const auto &[file, text] : files) {
            std::ofstream(dir + "/" + file) << text;
            if (mount((dir + "/" + file).c_str(), ("/etc/" + std::string(file)).c_str(), nullptr, MS_BIND, nullptr) !=
                0)
                return std::string("cannot bind-mount /etc/") + file;
        }
        return "";
    }();
    return reason;
}

void BM_HostsLookup_ImpDnsFourThreads(benchmark::State &state)
{
    if (!setUp().empty()) return state.SkipWithError(setUp().c_str());
    auto options = pb::adopt(inDnsOptionsCreate());
    auto name = pb::adopt(pbStringCreateFromCstr(kName, -1));
    for (auto _ : state) {
        std::vector<pb::Ref<in___DnsQueryAddressesImp>> imps;
        std::vector<pb::Ref<pbSignal>> ended;
        std::vector<pb::Ref<pbSignalable>> signalables;
        for (int i = 0; i < kLookups; i++) {
            imps.push_back(pb::adopt(in___DnsQueryAddressesImpCreate(options.get(), name.get(), nullptr)));
            ended.push_back(pb::adopt(pbSignalCreate()));
            signalables.push_back(pb::adopt(pbSignalableCreateWithSignal(ended.back().get())));
            in___DnsQueryAddressesImpEndAddSignalable(imps.back().get(), signalables.back().get());
            in___ImpDnsQueryAddresses(imps.back().get());
        }
        for (int i = 0; i < kLookups; i++) pbSignalWait(ended[i].get());
        for (auto &imp : imps)
            if (in___DnsQueryAddressesImpError(imp.get())) return state.SkipWithError("a look-up failed");
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_HostsLookup_ImpDnsFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostsLookup_GetaddrinfoFourThreads(benchmark::State &state)
{
    if (!setUp().empty()) return state.SkipWithError(setUp().c_str());
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([] {
                for (int i = 0; i < kLookups / kThreads; i++) {
                    struct addrinfo *list = nullptr;
                    if (getaddrinfo(kName, nullptr, nullptr, &list) == 0) freeaddrinfo(list);
                }
            });
        for (auto &thread : threads) thread.join();
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_HostsLookup_GetaddrinfoFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
