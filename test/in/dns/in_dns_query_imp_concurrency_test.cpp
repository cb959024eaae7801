/* The query imp's end under racing enders and readers: one end wins, and a reader woken by the end
   signal sees the error or the result that came with it. */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in/dns/in_dns_query_addresses_imp_private.h"
#include "pb/base/pb_signalable.h"

namespace in_dns_query_imp_concurrency_test {
namespace {

/* Rounds of one EndSet, one ErrorSet and a waiting reader; sized for about a second under ASan,
   IN_IMP_ROUNDS=n runs more. */
TEST(DnsQueryImpConcurrencyTest, OneEndWinsAndReadersSeeItWhole)
{
    const char *rounds = getenv("IN_IMP_ROUNDS");
    const int count = rounds ? atoi(rounds) : 300;
    auto options = pb::adopt(inDnsOptionsCreate());
    auto name = intest::str("www.example.test");
    auto results = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(results.ptr(), inAddressObj(intest::address("192.0.2.1").get()));
    for (int round = 0; round < count; round++) {
        auto imp = pb::adopt(in___DnsQueryAddressesImpCreate(options.get(), name.get(), nullptr));
        auto ended = pb::adopt(pbSignalCreate());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
        in___DnsQueryAddressesImpEndAddSignalable(imp.get(), signalable.get());
        std::atomic<bool> consistent{false};
        std::thread reader([&] {
            pbSignalWait(ended.get());
            const bool error = in___DnsQueryAddressesImpError(imp.get());
            const PB_INT length = in___DnsQueryAddressesImpAddressesLength(imp.get());
            consistent = in___DnsQueryAddressesImpEnd(imp.get()) && (error ? length == 0 : length == 1);
        });
        std::thread a([&] { in___DnsQueryAddressesImpEndSet(imp.get(), results.get()); });
        std::thread b([&] { in___DnsQueryAddressesImpErrorSet(imp.get()); });
        a.join();
        b.join();
        reader.join();
        ASSERT_TRUE(consistent) << "round " << round;
    }
}

}  // namespace
}  // namespace in_dns_query_imp_concurrency_test
