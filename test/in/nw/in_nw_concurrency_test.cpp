/* Readers of the interface list, the states, the choice and the module information while passes
   add, change and remove interfaces of the fake kernel. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "in/in_module.h"
#include "in/in_module_private.h"
#include "in/nw/in_nw_interfaces_linux.h"
#include "in/nw/in_nw_util_private.h"
#include "in_nw_test_support.h"
#include "../in_test_support.h"

namespace in_nw_concurrency_test {

namespace {

using intest::nw::FakeInterface;

class InNwConcurrencyTest : public intest::nw::SeamTest {};

std::vector<FakeInterface> generation(int round)
{
    std::vector<FakeInterface> out;
    for (int i = round % 3; i < round % 3 + 4; i++) {
        FakeInterface fi;
        fi.name = "eth" + std::to_string(i);
        fi.mtu = 1400 + round;
        fi.addresses = {{"192.0.2." + std::to_string(1 + i), "255.255.255.0"}};
        out.push_back(fi);
    }
    return out;
}

TEST_F(InNwConcurrencyTest, ReadersDuringPasses)
{
    std::atomic<bool> stop{false};
    auto reader = [&] {
        auto options = pb::adopt(inOptionsCreate());
        auto signal = pb::adopt(pbSignalCreate());
        auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
        while (!stop.load()) {
            auto vec = pb::adopt(inNwInterfacesVector());
            for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++) {
                auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(vec.get(), i)));
                pb::adopt(inNwInterfaceGetState(nwi.get()));
                pb::adopt(inNwInterfacesInterfaceByIdentifier(pb::adopt(inNwInterfaceIdentifier(nwi.get())).get()));
            }
            pb::Ref<inAddress> address;
            pb::Ref<inNwInterface> primary;
            pb::Ref<pbVector> interfaces;
            in___NwUtilFindAddressAndInterface(options.get(), nullptr, nullptr, address.ptr(), primary.ptr(),
                                               interfaces.ptr());
            pb::adopt(in___CsModuleInfoFunc(nullptr));
            in___NwUtilInterfacesUpdateAddSignalable(sigb.get());
            in___NwUtilInterfacesUpdateDelSignalable(sigb.get());
        }
    };
    std::thread first(reader), second(reader);
    // 70 rounds take about a second under ASan; raise the count to run longer.
    for (int round = 0; round < 70; round++) use(generation(round));
    stop = true;
    first.join();
    second.join();
    // The last round's change reaches the interfaces that stayed with their next poll.
    EXPECT_TRUE(intest::nw::pass(
        [] { return inNwInterfaceStateLayer2Mtu(intest::nw::stateOf("eth2").get()) == 1400 + 69; }));
}

}  // namespace

}  // namespace in_nw_concurrency_test
