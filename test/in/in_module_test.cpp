/* The module's hooks: the steps of all three in their order, and which of them this build has. */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "in/in_module.h"
#include "in/in_module_private.h"

namespace in_module_test {

namespace {

TEST(InModuleTest, StepOrder)
{
    const std::vector<std::string> startup = {
        "AddressVersionStartup", "FlagsStartup", "StackCsStartup", "Csupdate20130104Startup",
        "Csupdate20171013Startup", "Csupdate20180703Startup", "Csupdate20190306Startup", "Csupdate20200204Startup",
        "Csupdate20200219Startup", "FilterCsStartup", "FilterEntryFlagsStartup", "ImpDnsStartup", "ImpQosStartup",
        "MapStackBackendStartup", "MapStackCsStartup", "MapStaticMapResultStartup", "MapStaticStackBackendStartup",
        "MapStaticStackCsStartup", "NwAddressTypeStartup", "NwInterfaceStatusStartup", "NwInterfaceFlagsStartup",
        "NwInterfacesStartup", "NwStackCsStartup", "QosDefaultsStartup", "QosLayer2PcpStartup", "QosStackCsStartup",
        "QosWindowsTrafficTypeStartup", "TcpFlagsStartup", "TcpChannelUnixStartup", "TcpChannelListenerUnixStartup",
        "UdpFlagsStartup", "UdpChannelUnixStartup", "ModuleBackendStartup"};
    const std::vector<std::string> shutdown = {
        "ModuleBackendShutdown", "UdpChannelUnixShutdown", "TcpChannelUnixShutdown",
        "TcpChannelListenerUnixShutdown", "QosStackCsShutdown", "NwInterfacesShutdown", "NwStackCsShutdown",
        "MapStaticStackCsShutdown", "MapStaticStackBackendShutdown", "MapStackCsShutdown", "FilterCsShutdown",
        "StackCsShutdown"};
    const std::vector<std::string> shutdownWait = {
        "UdpFlagsShutdown", "TcpFlagsShutdown", "QosWindowsTrafficTypeShutdown", "QosLayer2PcpShutdown",
        "QosDefaultsShutdown", "NwInterfacesShutdownWait", "NwInterfaceFlagsShutdown", "NwInterfaceStatusShutdown",
        "NwAddressTypeShutdown", "MapStaticMapResultShutdown", "MapStackBackendShutdown", "ImpQosShutdown",
        "ImpDnsShutdown", "FilterEntryFlagsShutdown", "Csupdate20200219Shutdown", "Csupdate20200204Shutdown",
        "Csupdate20190306Shutdown", "Csupdate20180703Shutdown", "Csupdate20171013Shutdown",
        "Csupdate20130104Shutdown", "FlagsShutdown", "AddressVersionShutdown"};
    std::vector<std::string> hooks[3];
    std::set<std::string> present;
    for (PB_INT i = 0; i < in___ModuleStepsCount(); i++) {
        hooks[in___ModuleStepHook(i)].push_back(in___ModuleStepName(i));
        if (in___ModuleStepPresent(i)) present.insert(in___ModuleStepName(i));
    }
    EXPECT_EQ(hooks[0], startup);
    EXPECT_EQ(hooks[1], shutdown);
    EXPECT_EQ(hooks[2], shutdownWait);

    // Exactly the steps built so far take part; a misspelt hook is missing here.
    const std::set<std::string> built = {
        "AddressVersionStartup", "FlagsStartup", "NwAddressTypeStartup", "NwInterfaceStatusStartup",
        "NwInterfaceFlagsStartup", "NwInterfacesStartup", "ModuleBackendStartup", "ModuleBackendShutdown",
        "NwInterfacesShutdown", "NwInterfacesShutdownWait", "NwInterfaceFlagsShutdown", "NwInterfaceStatusShutdown",
        "NwAddressTypeShutdown", "FlagsShutdown", "AddressVersionShutdown", "ImpDnsStartup", "ImpDnsShutdown",
        // The stack, QoS and filter entries.
        "StackCsStartup", "StackCsShutdown", "FilterEntryFlagsStartup", "FilterEntryFlagsShutdown", "ImpQosStartup",
        "ImpQosShutdown", "QosDefaultsStartup", "QosDefaultsShutdown", "QosLayer2PcpStartup", "QosLayer2PcpShutdown",
        "QosWindowsTrafficTypeStartup", "QosWindowsTrafficTypeShutdown", "QosStackCsStartup", "QosStackCsShutdown",
        // The NW stack.
        "NwStackCsStartup", "NwStackCsShutdown",
        // The address filter.
        "FilterCsStartup", "FilterCsShutdown",
        // TCP flags and channels.
        "TcpFlagsStartup", "TcpFlagsShutdown", "TcpChannelUnixStartup", "TcpChannelUnixShutdown",
        // UDP channels.
        "UdpFlagsStartup", "UdpFlagsShutdown", "UdpChannelUnixStartup", "UdpChannelUnixShutdown",
        // The configuration migrations.
        "Csupdate20130104Startup", "Csupdate20171013Startup", "Csupdate20180703Startup", "Csupdate20190306Startup",
        "Csupdate20200204Startup", "Csupdate20200219Startup", "Csupdate20200219Shutdown", "Csupdate20200204Shutdown",
        "Csupdate20190306Shutdown", "Csupdate20180703Shutdown", "Csupdate20171013Shutdown",
        "Csupdate20130104Shutdown",
        // Map stacks and their backends.
        "MapStackBackendStartup", "MapStackBackendShutdown", "MapStackCsStartup", "MapStackCsShutdown",
        "MapStaticStackBackendStartup", "MapStaticStackBackendShutdown", "MapStaticStackCsStartup",
        "MapStaticStackCsShutdown",
        "TcpChannelListenerUnixStartup", "TcpChannelListenerUnixShutdown",
        // Static map results.
        "MapStaticMapResultStartup", "MapStaticMapResultShutdown"};
    EXPECT_EQ(present, built);
}

}  // namespace

}  // namespace in_module_test
