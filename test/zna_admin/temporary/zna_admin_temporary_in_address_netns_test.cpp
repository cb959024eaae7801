/* Temporary addresses against the kernel, in the network namespace test/in/in_netns_run makes,
   on a veth pair made with `ip`: the addresses as `ip -j addr show` lists them while up and gone
   after the release, the kernel's refusal of one already there, an unknown interface, and many
   objects on threads released while their adds are under way. Outside it the cases skip. */
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../tr/support/tr_recording_backend.h"
#include "support/pb_test_support.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address_private.h"
#include "zna_admin/zna_admin_test_support.h"
#include "zna_admin_temporary_in_address_test_support.h"

namespace zna_admin_temporary_in_address_netns_test {
namespace {

using znatest::str;

const char kLink[] = "zntmp0";
const char kPeer[] = "zntmp1";

/* `ip` with the arguments as an argument vector; its exit code. */
int ip(const std::vector<std::string> &args, std::string *out = nullptr)
{
    std::string program = "ip";
    for (const char *candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(candidate, X_OK) == 0) program = candidate;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string text;
    const int code = pbtest::runArgv(argv, &text);
    if (out) *out = text;
    return code;
}

/* The link's addresses as `ip -j addr show` gives them. */
std::string addresses()
{
    std::string out;
    EXPECT_EQ(ip({"-j", "addr", "show", "dev", kLink}, &out), 0) << out;
    return out;
}

/* Whether that listing holds the address with the prefix length. */
bool listed(const std::string &listing, const std::string &address, int prefix)
{
    return listing.find("\"local\":\"" + address + "\",\"prefixlen\":" + std::to_string(prefix) + ",") !=
           std::string::npos;
}

pb::Ref<znaAdminTemporaryInAddress> create(const std::string &interfaceName, const std::string &text, PB_INT bits)
{
    auto address = pb::adopt(inAddressTryCreateFromString(str(text).get()));
    auto options = pb::adopt(znaAdminTemporaryInAddressOptionsCreate(str(interfaceName).get(), address.get(), bits));
    return pb::adopt(znaAdminTemporaryInAddressCreate(options.get(), nullptr));
}

bool noImplementationAlive() { return pbSortObjects(znaAdmin___TemporaryInAddressImpSort()) == 0; }

class Veth : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("ZN_IN_NETNS")) GTEST_SKIP() << "needs the namespace of test/in/in_netns_run";
        ASSERT_EQ(ip({"link", "add", kLink, "type", "veth", "peer", "name", kPeer}), 0);
        ASSERT_EQ(ip({"link", "set", kLink, "up"}), 0);
        ASSERT_EQ(ip({"link", "set", kPeer, "up"}), 0);
    }
    void TearDown() override
    {
        if (!getenv("ZN_IN_NETNS")) return;
        EXPECT_TRUE(pbtest::waitFor(noImplementationAlive, "every object's thread returned"));
        ip({"link", "del", kLink});
    }
};

class ZnaAdminTemporaryInAddressNetnsTest : public Veth {};

TEST_F(ZnaAdminTemporaryInAddressNetnsTest, AddressesShowWhileUpAndGoAfterRelease)
{
    struct Case {
        const char *address;
        int prefix;
    } cases[] = {{"192.0.2.10", 24}, {"2001:db8::10", 64}, {"2001:db8::10", 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address + std::string("/") + std::to_string(c.prefix));
        auto object = create(kLink, c.address, c.prefix);
        ASSERT_TRUE(znatest::waitForUpOrEnd(object.get()));
        EXPECT_TRUE(listed(addresses(), c.address, c.prefix)) << addresses();
        object = nullptr;
        EXPECT_TRUE(pbtest::waitFor([&] { return !listed(addresses(), c.address, c.prefix); }, "the address gone"));
        ASSERT_TRUE(pbtest::waitFor(noImplementationAlive, "the thread returned"));
    }
}

/* The kernel refuses an address the interface has (its text on standard error, the negative
   errno traced); an interface it does not know fails before anything is sent. Both fail the
   object, and the address that was there stays. */
TEST_F(ZnaAdminTemporaryInAddressNetnsTest, RefusalsFailTheObject)
{
    ASSERT_EQ(ip({"addr", "add", "192.0.2.20/24", "dev", kLink}), 0);
    struct Case {
        const char *what;
        std::string interfaceName;
        std::string trace;
        std::string stderrText;
    } cases[] = {
        {"already there", kLink,
         "[znaAdmin___TemporaryInAddressImpAddAddress()] znaAdmin___TemporaryInAddressTalk failed: -17",
         "RTNETLINK answers: File exists\n"},
        {"unknown interface", "zntmp9",
         "[znaAdmin___TemporaryInAddressImpAddAddress()] if_nametoindex failed for: zntmp9", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        trtest::RecordingBackend backend;
        znatest::StderrCapture capture;
        auto object = create(c.interfaceName, "192.0.2.20", 24);
        ASSERT_TRUE(znatest::waitForEnd(object.get()));
        EXPECT_TRUE(znaAdminTemporaryInAddressError(object.get()));
        EXPECT_EQ(trtest::matching(backend.lines(), c.trace).size(), 1u) << ::testing::PrintToString(backend.lines());
        EXPECT_EQ(capture.text(), c.stderrText);
        object = nullptr;
        ASSERT_TRUE(pbtest::waitFor(noImplementationAlive, "the thread returned"));
        EXPECT_TRUE(listed(addresses(), "192.0.2.20", 24));
    }
}

/* Threads create objects and release each at once, mostly while its add is under way: every
   one ends, none is left behind in the kernel. */
class ZnaAdminTemporaryInAddressNetnsConcurrencyTest : public Veth {};

TEST_F(ZnaAdminTemporaryInAddressNetnsConcurrencyTest, ReleasedMidAdd)
{
    // The link-local address the kernel adds comes when it will; these are the test's alone.
    const auto ours = [](const std::string &listing) {
        return listing.find("\"198.18.") != std::string::npos || listing.find("\"2001:db8::") != std::string::npos;
    };
    ASSERT_FALSE(ours(addresses()));
    constexpr int kThreads = 8, kObjects = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t] {
            for (int i = 0; i < kObjects; i++) {
                const bool v6 = i % 2;
                const std::string text = v6 ? "2001:db8::" + std::to_string(t + 1) + ":" + std::to_string(i + 1)
                                            : "198.18." + std::to_string(t + 1) + "." + std::to_string(i + 1);
                auto object = create(kLink, text, v6 ? 128 : 32);
                if (i % 5 == 0) znatest::waitForUpOrEnd(object.get());
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    ASSERT_TRUE(pbtest::waitFor(noImplementationAlive, "every object's thread returned"));
    const std::string after = addresses();
    EXPECT_FALSE(ours(after)) << after;
}

}  // namespace
}  // namespace zna_admin_temporary_in_address_netns_test
