/* QoS presets, options with derived values and their store form, and the QoS stack. */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "cs/object/cs_object.h"
#include "in/imp/in_imp_qos_unix_private.h"
#include "in/qos/in_qos_stack.h"
#include "in/qos/in_qos_stack_private.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_test_support.h"

namespace in_qos_test {
namespace {

using intest::str;

// Restores through the same call that reads a configuration store. The returned reference is
// adopted, so it is released with the Ref. EXPECT_TRUE does not stop the test, so a text that
// fails to parse is reported here and the restore still runs.
pb::Ref<inQosOptions> restored(const std::string &json)
{
    auto store = intest::storeFromJson(json);
    EXPECT_TRUE(store) << json;
    return pb::adopt(inQosOptionsRestore(store.get()));
}

// With full false the store holds the preset and the explicitly set values; with full true the
// derived ones are written out as well. The adopted store is a temporary that lives until the JSON
// text has been made.
std::string stored(inQosOptions *options, bool full)
{
    return intest::json(pb::adopt(inQosOptionsStore(options, full)).get());
}

// Each parser takes the complete constant name or its number, with spaces around it allowed, and
// answers -1 for the rest. The numbers 4 and 8 lie one past the last preset and the last PCP, and
// a short word such as "voice" is no name.
TEST(QosEnumTest, NamesAndNumbers)
{
    EXPECT_EQ(inQosDefaultsFromString(str("IN_QOS_DEFAULTS_VOICE").get()), IN_QOS_DEFAULTS_VOICE);
    EXPECT_EQ(inQosDefaultsFromString(str(" 3 ").get()), IN_QOS_DEFAULTS_SIGNALING);
    EXPECT_EQ(inQosDefaultsFromString(str("4").get()), -1);
    EXPECT_EQ(inQosLayer2PcpFromString(str("IN_QOS_LAYER2_PCP_NETWORK_CONTROL").get()), 7);
    EXPECT_EQ(inQosLayer2PcpFromString(str("8").get()), -1);
    EXPECT_EQ(inQosWindowsTrafficTypeFromString(str("IN_QOS_WINDOWS_TRAFFIC_TYPE_CONTROL").get()), 5);
    EXPECT_EQ(inQosWindowsTrafficTypeFromString(str("voice").get()), -1);
    EXPECT_EQ(intest::text(inQosLayer2PcpToString(IN_QOS_LAYER2_PCP_VIDEO)), "IN_QOS_LAYER2_PCP_VIDEO");
}

TEST(QosOptionsTest, RestoreDeriveAndStore)
{
    // tosDerived is expected true when the TOS comes from the preset, which is also the case after
    // an invalid value was dropped.
    struct Case {
        const char *json;
        PB_INT tos, pcp, trafficType;
        bool tosDerived;
        const char *storedBack;  // full false
    };
    // Invalid values fall back one by one. "256" does not fit the TOS byte, so the signaling
    // preset's 160 applies and the store form omits the value. In the last case "7" is kept and
    // written as "0x07", while traffic type "9" is dropped and derives 0 from the NONE preset.
    const std::vector<Case> cases = {
        {"{}", 0, 0, 0, true, R"({"defaults":"IN_QOS_DEFAULTS_NONE"})"},
        {R"({"defaults":"IN_QOS_DEFAULTS_VOICE"})", 184, IN_QOS_LAYER2_PCP_VOICE, IN_QOS_WINDOWS_TRAFFIC_TYPE_VOICE,
         true, R"({"defaults":"IN_QOS_DEFAULTS_VOICE"})"},
        {R"({"defaults":"IN_QOS_DEFAULTS_IPC","layer3Tos":"0x2e"})", 46, IN_QOS_LAYER2_PCP_EXCELLENT_EFFORT,
         IN_QOS_WINDOWS_TRAFFIC_TYPE_EXCELLENT_EFFORT, false,
         R"({"defaults":"IN_QOS_DEFAULTS_IPC","layer3Tos":"0x2e"})"},
        {R"({"defaults":"IN_QOS_DEFAULTS_SIGNALING","layer3Tos":"256"})", 160, 2, 2, true,
         R"({"defaults":"IN_QOS_DEFAULTS_SIGNALING"})"},
        {R"({"layer3Tos":"-1"})", 0, 0, 0, true, R"({"defaults":"IN_QOS_DEFAULTS_NONE"})"},
        {R"({"defaults":"IN_QOS_DEFAULTS_LOUD"})", 0, 0, 0, true, R"({"defaults":"IN_QOS_DEFAULTS_NONE"})"},
        {R"({"layer3Tos":"7","layer2Pcp":"IN_QOS_LAYER2_PCP_VIDEO","windowsTrafficType":"9"})", 7, 4, 0, false,
         R"({"defaults":"IN_QOS_DEFAULTS_NONE","layer2Pcp":"IN_QOS_LAYER2_PCP_VIDEO","layer3Tos":"0x07"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        auto options = restored(c.json);
        EXPECT_EQ(inQosOptionsLayer3Tos(options.get()), c.tos);
        EXPECT_EQ(inQosOptionsLayer2Pcp(options.get()), c.pcp);
        EXPECT_EQ(inQosOptionsWindowsTrafficType(options.get()), c.trafficType);
        EXPECT_EQ(inQosOptionsLayer3TosDefault(options.get()) != 0, c.tosDerived);
        // A derived value must not leak into the short form, or a later change of preset would no
        // longer reach it after a restore.
        EXPECT_EQ(stored(options.get(), false), c.storedBack);
        // The full form restores to equal options.
        auto again = pb::adopt(inQosOptionsRestore(pb::adopt(inQosOptionsStore(options.get(), PB_TRUE)).get()));
        // Values are compared here, not the default marks: the full form writes derived values
        // out, so they come back as explicit ones.
        EXPECT_EQ(inQosOptionsLayer3Tos(again.get()), c.tos);
        EXPECT_EQ(inQosOptionsLayer2Pcp(again.get()), c.pcp);
    }
    auto full = restored(R"({"defaults":"IN_QOS_DEFAULTS_VOICE"})");
    EXPECT_EQ(stored(full.get(), true),
              R"({"defaults":"IN_QOS_DEFAULTS_VOICE","layer2Pcp":"IN_QOS_LAYER2_PCP_VOICE","layer3Tos":"0xb8",)"
              R"("windowsTrafficType":"IN_QOS_WINDOWS_TRAFFIC_TYPE_VOICE"})");
}

TEST(QosOptionsTest, PresetKeepsExplicitValuesAndMarksCompare)
{
    auto options = pb::adopt(inQosOptionsCreate());
    // Set before the preset on purpose: choosing VOICE must leave the explicit 0x10 alone while
    // the untouched PCP follows it. Dropping the explicit mark then brings back VOICE's own 184.
    inQosOptionsSetLayer3Tos(options.ptr(), 0x10);
    inQosOptionsSetDefaults(options.ptr(), IN_QOS_DEFAULTS_VOICE);
    EXPECT_EQ(inQosOptionsLayer3Tos(options.get()), 0x10);
    EXPECT_EQ(inQosOptionsLayer2Pcp(options.get()), IN_QOS_LAYER2_PCP_VOICE);
    inQosOptionsSetLayer3TosDefault(options.ptr());
    EXPECT_EQ(inQosOptionsLayer3Tos(options.get()), 184);

    // An explicit value equal to the derived one differs from deriving it.
    auto derived = pb::adopt(inQosOptionsCreate());
    auto explicitZero = pb::adopt(inQosOptionsCreate());
    inQosOptionsSetLayer3Tos(explicitZero.ptr(), 0);
    EXPECT_FALSE(inQosOptionsEquals(derived.get(), explicitZero.get()));
    EXPECT_TRUE(inQosOptionsEquals(derived.get(), pb::adopt(inQosOptionsCreate()).get()));
    // Copy on write: the shared original stays.
    auto copy = pb::retain(derived.get());
    // The setter gets the address of the reference, so it can swap in a private copy when the
    // object is shared. Here copy moves to a new object and derived still reads 0.
    inQosOptionsSetLayer2Pcp(copy.ptr(), 3);
    EXPECT_EQ(inQosOptionsLayer2Pcp(derived.get()), 0);
}

TEST(QosStackTest, UpdateOnlyOnAChangeByValue)
{
    auto obj = pb::adopt(csObjectTryCreateBySort(inQosStackSort(), intest::storeFromJson(
        R"({"defaults":"IN_QOS_DEFAULTS_IPC"})").get(), nullptr));
    ASSERT_TRUE(obj);
    // A borrowed view of the same object; obj keeps it alive, so it is not adopted.
    inQosStack *stack = inQosStackFrom(obj.get());
    EXPECT_EQ(intest::json(pb::adopt(csObjectConfig(obj.get(), PB_FALSE, PB_FALSE)).get()),
              R"({"defaults":"IN_QOS_DEFAULTS_IPC"})");
    auto fired = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
    in___QosStackConfigurationAddSignalable(stack, signalable.get());
    // A new object with equal values must not fire. This step comes before the real change because
    // both checks read the same signal.
    inQosStackSetOptions(stack, restored(R"({"defaults":"IN_QOS_DEFAULTS_IPC"})").get());
    EXPECT_FALSE(pbSignalAsserted(fired.get()));
    // The generic configuration path ends in the same update as the typed setter: VOICE differs
    // from IPC, so the signal is asserted by the time the call returns.
    csObjectSetConfig(obj.get(), intest::storeFromJson(R"({"defaults":"IN_QOS_DEFAULTS_VOICE"})").get());
    EXPECT_TRUE(pbSignalAsserted(fired.get()));
    inQosOptions *held = nullptr;
    // The configuration comes back through the out parameter with a reference for the caller,
    // which owned takes over and releases.
    in___QosStackConfiguration(stack, &held);
    auto owned = pb::adopt(held);
    EXPECT_EQ(inQosOptionsLayer3Tos(held), 184);
}

// Sockets of both families carry the stack's marks; IPv6 ones also in their traffic class.
TEST(QosStackTest, SocketMarks)
{
    auto options = pb::adopt(inQosOptionsCreate());
    inQosOptionsSetLayer3Tos(options.ptr(), 0xb8);
    inQosOptionsSetLayer2Pcp(options.ptr(), 5);
    auto qos = pb::adopt(inQosStackCreate(options.get(), nullptr));
    for (int family : {AF_INET, AF_INET6}) {
        int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        in___ImpQosSocketApply(fd, family == AF_INET6 ? IN_ADDRESS_VERSION_6 : IN_ADDRESS_VERSION_4, qos.get());
        int value = 0;
        socklen_t length = sizeof value;
        ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_TOS, &value, &length), 0);
        EXPECT_EQ(value, 0xb8) << family;
        // Linux rewrites the socket priority when IP_TOS is set, so reading 5 shows that the
        // explicit priority outlasted the TOS. Priorities 0 to 6 need no extra privilege.
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_PRIORITY, &value, &length), 0);
        EXPECT_EQ(value, 5) << family;
        if (family == AF_INET6) {
            ASSERT_EQ(getsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &value, &length), 0);
            EXPECT_EQ(value, 0xb8);
        }
        close(fd);
    }
}

TEST(QosDeathTest, OutOfRangeAborts)
{
    // Option objects only, nothing at work: a fork of this program serves the checks.
    auto options = pb::adopt(inQosOptionsCreate());
    // Setters abort where a restore would skip the value. Each statement runs in a forked child,
    // so the parent's options stay unchanged from check to check, and the empty pattern accepts
    // any abort message.
    EXPECT_DEATH(inQosOptionsSetDefaults(options.ptr(), 4), "");
    EXPECT_DEATH(inQosOptionsSetLayer2Pcp(options.ptr(), 8), "");
    EXPECT_DEATH(inQosOptionsSetWindowsTrafficType(options.ptr(), -1), "");
    EXPECT_DEATH(inQosDefaultsToString(9), "");
    EXPECT_DEATH(inQosStackCreate(nullptr, nullptr), "");
}

}  // namespace
}  // namespace in_qos_test
