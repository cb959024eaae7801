/* The IP stack's two hot reads: a cached DNS question (one dictionary hit under the stack's
   monitor) among 10^4 cached names, and the TCP blacklist test among 10^4 barred addresses. The
   look-ups are of a disabled kind, so they end at once and never reach a resolver; the time-outs
   are long enough that nothing expires while the benchmark runs. */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "in/stack/in_stack.h"
#include "in/stack/in_stack_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr int kEntries = 10000;

pb::Ref<inStack> stackFor()
{
    auto options = pb::adopt(inOptionsCreate());
    auto dns = pb::adopt(inOptionsDnsOptions(options.get()));
    inDnsOptionsSetDisableQueryAddresses(dns.ptr(), PB_TRUE);
    inDnsOptionsSetNegativeCacheTimeout(dns.ptr(), 24LL * 3600 * 1000);
    inOptionsSetDnsOptions(options.ptr(), dns.get());
    auto tcp = pb::adopt(inOptionsTcpOptions(options.get()));
    inTcpOptionsSetBlacklistEnabled(tcp.ptr(), PB_TRUE);
    inTcpOptionsSetBlacklistTimeout(tcp.ptr(), 24LL * 3600 * 1000);
    inOptionsSetTcpOptions(options.ptr(), tcp.get());
    return pb::adopt(inStackCreate(options.get(), nullptr));
}

pb::Ref<pbString> name(int i)
{
    const std::string text = "host" + std::to_string(i) + ".bench.test";
    return pb::adopt(pbStringCreateFromCstr(text.data(), (PB_INT)text.size()));
}

void BM_StackCachedQuestion(benchmark::State &state)
{
    auto stack = stackFor();
    std::vector<pb::Ref<pbString>> names;
    for (int i = 0; i < kEntries; i++) {
        names.push_back(name(i));
        pb::adopt(in___StackDnsQueryAddresses(stack.get(), names.back().get(), nullptr));
    }
    size_t i = 0;
    for (auto _ : state) {
        auto imp = pb::adopt(in___StackDnsQueryAddresses(stack.get(), names[i++ % names.size()].get(), nullptr));
        benchmark::DoNotOptimize(imp.get());
    }
}
BENCHMARK(BM_StackCachedQuestion);

void BM_StackTcpIsBlacklisted(benchmark::State &state)
{
    auto stack = stackFor();
    std::vector<pb::Ref<inTcpAddress>> barred;
    for (int i = 0; i < kEntries; i++) {
        const uint8_t bytes[4] = {198, 51, (uint8_t)(i >> 8), (uint8_t)i};
        auto address = pb::adopt(inAddressCreateV4(bytes));
        barred.push_back(pb::adopt(inTcpAddressCreate(address.get(), 5060 + i % 7)));
        in___StackTcpBlacklist(stack.get(), barred.back().get());
    }
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(in___StackTcpIsBlacklisted(stack.get(), barred[i++ % barred.size()].get()));
}
BENCHMARK(BM_StackTcpIsBlacklisted);

}  // namespace
