/* 10,000 address look-ups of a name from the hosts file through the resolver's four threads (queued
   together, then awaited) beside plain getaddrinfo calls in a loop on four threads. Each round runs
   in a fresh process of this program that the benchmark starts in a network and a mount namespace
   of its own (root only): there the mounts are made private, checked to be so, and only then are
   /etc/hosts, resolv.conf (nothing listens on 127.0.0.1:53) and nsswitch.conf bind-mounted from
   files made here. The host's files are never touched. The time is the child's own clock around
   the look-ups (manual time): the work runs on other threads than the benchmark's. The warm rows
   time a second round. */
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <netdb.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_heap.h"
#include "bench_peer.h"
#include "in/imp/in_imp_dns_unix_private.h"
#include "pb/base/pb_barrier.h"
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

/* True when no mount of this namespace propagates to or from another one. */
bool mountsPrivate()
{
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    bool any = false;
    while (std::getline(info, line)) {
        any = true;
        const size_t fields = line.find(" - ");
        const std::string optional = line.substr(0, fields);
        if (optional.find(" shared:") != std::string::npos || optional.find(" master:") != std::string::npos)
            return false;
    }
    return any;
}

/* Empty once the files are in place; the reason otherwise. Only in a network namespace with lo
   alone and a mount namespace the parent does not share, whose mounts are checked to be private
   before anything is mounted. */
std::string setUp()
{
    const std::string mine = nsLink("/proc/self/ns/mnt");
    struct if_nameindex *names = if_nameindex();
    const bool loAlone = names && names[0].if_name && !strcmp(names[0].if_name, "lo") && !names[1].if_name;
    if (names) if_freenameindex(names);
    if (!loAlone || mine.empty() || mine == nsLink("/proc/" + std::to_string(getppid()) + "/ns/mnt"))
        return "not in namespaces of its own";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !mountsPrivate())
        return "mounts cannot be made private";
    const std::string dir = "/tmp/in_imp_dns_bench_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    const std::pair<const char *, const char *> files[] = {
        {"hosts", "127.0.0.1 localhost\n198.51.100.7 benchhost.test\n"},
        {"resolv.conf", "nameserver 127.0.0.1\n"},
        {"nsswitch.conf", "hosts: files dns\n"}};
    for (const auto &[file, text] : files) {
        std::ofstream(dir + "/" + file) << text;
        if (mount((dir + "/" + file).c_str(), ("/etc/" + std::string(file)).c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("cannot bind-mount /etc/") + file;
    }
    // The files stay readable through the mounts; the directory goes with the namespace's end.
    for (const auto &file : files) unlink((dir + "/" + file.first).c_str());
    rmdir(dir.c_str());
    return "";
}

/* The look-ups are awaited in turn through one barrier, as a caller blocking on them would: a
   signal and a signalable kept per look-up would be the harness's own cost (three allocations and
   half a kilobyte each), which the peer's loop has no counterpart of. */
bool lookupsOurs()
{
    auto options = pb::adopt(inDnsOptionsCreate());
    auto name = pb::adopt(pbStringCreateFromCstr(kName, -1));
    std::vector<pb::Ref<in___DnsQueryAddressesImp>> imps;
    imps.reserve(kLookups);
    for (int i = 0; i < kLookups; i++) {
        imps.push_back(pb::adopt(in___DnsQueryAddressesImpCreate(options.get(), name.get(), nullptr)));
        in___ImpDnsQueryAddresses(imps.back().get());
    }
    auto barrier = pb::adopt(pbBarrierCreate(PB_FALSE));
    auto unblock = pb::adopt(pbSignalableCreateWithBarrier(barrier.get()));
    for (auto &imp : imps) {
        // Blocked before the registration: an imp that has ended unblocks it at once.
        pbBarrierBlock(barrier.get());
        in___DnsQueryAddressesImpEndAddSignalable(imp.get(), unblock.get());
        pbBarrierPass(barrier.get());
        in___DnsQueryAddressesImpEndDelSignalable(imp.get(), unblock.get());
        if (in___DnsQueryAddressesImpError(imp.get())) return false;
    }
    return true;
}

/* Each answer is kept until the round's end, as ours keeps its look-ups (and their addresses)
   until all have ended: freed at once, the peer would reuse the same few heap blocks throughout. */
bool lookupsPeer()
{
    std::vector<std::thread> threads;
    std::vector<std::vector<struct addrinfo *>> lists(kThreads);
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&failed, &kept = lists[t]] {
            kept.reserve(kLookups / kThreads);
            for (int i = 0; i < kLookups / kThreads; i++) {
                struct addrinfo *list = nullptr;
                if (getaddrinfo(kName, nullptr, nullptr, &list) == 0)
                    kept.push_back(list);
                else
                    failed++;
            }
        });
    for (auto &thread : threads) thread.join();
    for (auto &kept : lists)
        for (struct addrinfo *list : kept) freeaddrinfo(list);
    return failed == 0;
}

/* The child: argv[0] "ours" or "peer", argv[1] "warm" for a round first that is not timed, on a
   heap that keeps its pages; prints the seconds the look-ups took, or the reason. */
int hostsLookupChild(int argc, char **argv)
{
    const std::string reason = setUp();
    if (!reason.empty() || argc < 2) {
        printf("error %s\n", reason.empty() ? "arguments" : reason.c_str());
        return 1;
    }
    const bool ours = !strcmp(argv[0], "ours");
    if (!strcmp(argv[1], "warm")) {
        znbench::keepHeapPages();
        if (!(ours ? lookupsOurs() : lookupsPeer())) {
            printf("error a look-up failed\n");
            return 1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = ours ? lookupsOurs() : lookupsPeer();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf(ok ? "%.9f\n" : "error a look-up failed\n", took.count());
    return ok ? 0 : 1;
}
[[maybe_unused]] const int hostsLookupRegistered = znbench::childProgram("hosts-lookup", hostsLookupChild);

/* One round in a child in new namespaces: the seconds it reports, or the reason it gives. */
std::string runChild(const char *which, const char *heap, double *seconds)
{
    int out[2];
    if (pipe(out) != 0) return "pipe";
    const pid_t pid = fork();
    if (pid < 0) return "fork";
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) _exit(3);
        const char *args[] = {"/proc/self/exe", "--zn-child", "hosts-lookup", which, heap, nullptr};
        execv(args[0], (char **)args);
        _exit(4);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "cannot make namespaces (root only)";
    if (text.compare(0, 6, "error ") == 0) return text.substr(6);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
    *seconds = strtod(text.c_str(), nullptr);
    return "";
}

void hostsLookup(benchmark::State &state, const char *which, const char *heap)
{
    for (auto _ : state) {
        double seconds = 0;
        const std::string error = runChild(which, heap, &seconds);
        if (!error.empty()) return state.SkipWithError(error.c_str());
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_HostsLookup_ImpDnsFourThreads(benchmark::State &state) { hostsLookup(state, "ours", "cold"); }
BENCHMARK(BM_HostsLookup_ImpDnsFourThreads)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_HostsLookup_GetaddrinfoFourThreads(benchmark::State &state) { hostsLookup(state, "peer", "cold"); }
BENCHMARK(BM_HostsLookup_GetaddrinfoFourThreads)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same after a round that is not timed: the cost on a heap whose pages were touched before, as
// in a daemon that has run for a while (a fresh process pays a page fault per 4 KiB the look-ups
// keep, about 90 us of CPU on a virtual machine).
void BM_HostsLookup_ImpDnsFourThreadsWarm(benchmark::State &state) { hostsLookup(state, "ours", "warm"); }
BENCHMARK(BM_HostsLookup_ImpDnsFourThreadsWarm)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_HostsLookup_GetaddrinfoFourThreadsWarm(benchmark::State &state) { hostsLookup(state, "peer", "warm"); }
BENCHMARK(BM_HostsLookup_GetaddrinfoFourThreadsWarm)->Unit(benchmark::kMillisecond)->UseManualTime();

ZN_BENCH_PEER(BM_HostsLookup_ImpDnsFourThreads, BM_HostsLookup_GetaddrinfoFourThreads);
ZN_BENCH_PEER(BM_HostsLookup_ImpDnsFourThreadsWarm, BM_HostsLookup_GetaddrinfoFourThreadsWarm);

}  // namespace
