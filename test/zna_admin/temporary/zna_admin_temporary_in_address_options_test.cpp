/* The options of a temporary address: store and restore, the comparison without the prefix
   length, and the one prefix rule (0..32 for IPv4, 0..128 for IPv6) of creation, setters and
   restore. */
#include <gtest/gtest.h>

#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address_options.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_temporary_in_address_options_test {
namespace {

using znatest::str;

// The string made by str() lives until the end of the full statement, so the bare pointer taken
// from it stays valid for the parse. The same holds for every `.get()` on a temporary passed to a
// call in these tests.
pb::Ref<inAddress> address(const char *text) { return pb::adopt(inAddressTryCreateFromString(str(text).get())); }

// Goes through the creating call, which checks the prefix length against the address's version. A
// pair outside the range therefore aborts here instead of coming back as null, and the death test
// below relies on that.
pb::Ref<znaAdminTemporaryInAddressOptions> options(const char *interfaceName, const char *text, PB_INT bits)
{
    return pb::adopt(znaAdminTemporaryInAddressOptionsCreate(str(interfaceName).get(), address(text).get(), bits));
}

TEST(ZnaAdminTemporaryInAddressOptionsTest, StoreAndRestore)
{
    // The address is spelled with redundant zero groups on purpose: the store is then compared
    // with the text of 2001:db8::10, so the test shows that the stored form comes from the parsed
    // address and not from the input string.
    auto v6 = options("eth0", "2001:db8:0:0::10", 64);
    auto store = pb::adopt(znaAdminTemporaryInAddressOptionsStore(v6.get()));
    EXPECT_EQ(pbStoreLength(store.get()), 3);
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(store.get(), "interface", -1)), "eth0");
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(store.get(), "address", -1)),
              pbtest::textOf(inAddressToString(address("2001:db8::10").get())));
    // Starts at a value the store does not hold, so that 64 can only have come from the lookup.
    PB_INT bits = -1;
    EXPECT_TRUE(pbStoreValueIntCstr(store.get(), &bits, "addressMatchingBits", -1));
    EXPECT_EQ(bits, 64);
    auto back = pb::adopt(znaAdminTemporaryInAddressOptionsTryRestore(store.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(znaAdminTemporaryInAddressOptionsMatchingBits(back.get()), 64);
    EXPECT_EQ(pbtest::textOf(znaAdminTemporaryInAddressOptionsInterface(back.get())), "eth0");

    // The prefix length is kept as text so that a case can also store something that is no number,
    // such as "x". Using -1 for a null result cannot hide a success, because an accepted prefix
    // length is at least 0.
    struct Case {
        const char *what;
        const char *interfaceName, *address, *bits;  // null: left out
        PB_INT restored;                            // the prefix length, -1: null
    } cases[] = {
        {"IPv4 /24", "eth0", "192.0.2.10", "24", 24},
        {"IPv4 /32", "eth0", "192.0.2.10", "32", 32},
        {"IPv4 /33", "eth0", "192.0.2.10", "33", -1},
        {"IPv6 /100 (which the tool makes)", "eth0", "2001:db8::10", "100", 100},
        {"IPv6 /128", "eth0", "2001:db8::10", "128", 128},
        {"IPv6 /129", "eth0", "2001:db8::10", "129", -1},
        {"IPv6 /65", "eth0", "2001:db8::10", "65", 65},
        {"negative", "eth0", "192.0.2.10", "-1", -1},
        {"no address", "eth0", nullptr, "24", -1},
        {"no interface", nullptr, "192.0.2.10", "24", -1},
        {"no prefix", "eth0", "192.0.2.10", nullptr, -1},
        {"no number", "eth0", "192.0.2.10", "x", -1},
        {"no address text", "eth0", "192.0.2.256", "24", -1},
    };
    // A null member leaves its key out of the store altogether, which is different from storing an
    // empty text. For example, "IPv4 /33" sets all three keys, the restore returns null and the
    // expression yields -1, while "IPv4 /32" restores and yields 32.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto s = pb::adopt(pbStoreCreate());
        if (c.interfaceName) pbStoreSetValueCstr(s.ptr(), "interface", -1, str(c.interfaceName).get());
        if (c.address) pbStoreSetValueCstr(s.ptr(), "address", -1, str(c.address).get());
        if (c.bits) pbStoreSetValueCstr(s.ptr(), "addressMatchingBits", -1, str(c.bits).get());
        auto restored = pb::adopt(znaAdminTemporaryInAddressOptionsTryRestore(s.get()));
        EXPECT_EQ(restored ? znaAdminTemporaryInAddressOptionsMatchingBits(restored.get()) : -1, c.restored);
    }
}

TEST(ZnaAdminTemporaryInAddressOptionsTest, CompareLeavesThePrefixOut)
{
    EXPECT_TRUE(znaAdminTemporaryInAddressOptionsEquals(options("eth0", "192.0.2.10", 24).get(),
                                                        options("eth0", "192.0.2.10", 32).get()));
    EXPECT_LT(znaAdminTemporaryInAddressOptionsCompare(options("eth0", "192.0.2.10", 24).get(),
                                                       options("eth1", "192.0.2.1", 24).get()),
              0);
    EXPECT_LT(znaAdminTemporaryInAddressOptionsCompare(options("eth0", "192.0.2.10", 24).get(),
                                                       options("eth0", "2001:db8::1", 64).get()),
              0);
    EXPECT_GT(znaAdminTemporaryInAddressOptionsCompare(options("eth0", "192.0.2.11", 24).get(),
                                                       options("eth0", "192.0.2.10", 24).get()),
              0);
}

TEST(ZnaAdminTemporaryInAddressOptionsTest, SettersCopyOnWrite)
{
    auto a = options("eth0", "2001:db8::10", 128);
    // Both references now name one object. The setters get the address of the reference b, so they
    // can put a fresh copy there and leave the object that a still holds untouched.
    auto b = pb::retain(a.get());
    // The prefix length has to go to 0 before the address changes. Each setter checks the new
    // value against what the object holds at that moment, and 128 together with an IPv4 address
    // would abort, while 0 is valid for both versions.
    znaAdminTemporaryInAddressOptionsSetMatchingBits(b.ptr(), 0);
    znaAdminTemporaryInAddressOptionsSetInterface(b.ptr(), str("eth1").get());
    znaAdminTemporaryInAddressOptionsSetAddress(b.ptr(), address("192.0.2.1").get());
    EXPECT_EQ(znaAdminTemporaryInAddressOptionsMatchingBits(a.get()), 128);
    EXPECT_EQ(pbtest::textOf(znaAdminTemporaryInAddressOptionsInterface(a.get())), "eth0");
    EXPECT_EQ(znaAdminTemporaryInAddressOptionsMatchingBits(b.get()), 0);
    EXPECT_EQ(pbtest::textOf(pbObjToString(inAddressObj(pb::adopt(znaAdminTemporaryInAddressOptionsAddress(b.get())).get()))),
              "192.0.2.1");
}

TEST(ZnaAdminTemporaryInAddressOptionsDeathTest, PrefixLengthsBeyondTheVersion)
{
    // The expected reports quote the failed condition as the source spells it, spaces included, so
    // renaming a parameter or reformatting that condition means changing these strings too.
    // Creation names its two parameters, while each setter's condition mixes its one parameter
    // with a field of the object.
    const std::string file = "source/zna_admin/temporary/zna_admin_temporary_in_address_options";
    const std::string rule = "znaAdminTemporaryInAddressOptionsMatchingBitsOk( address, addressMatchingBits )";
    EXPECT_DEATH(options("eth0", "192.0.2.10", 33), pbtest::abortReport(file, rule));
    EXPECT_DEATH(options("eth0", "2001:db8::10", 129), pbtest::abortReport(file, rule));
    EXPECT_DEATH(options("eth0", "2001:db8::10", -1), pbtest::abortReport(file, rule));
    // EXPECT_DEATH runs its statement in a child process, so v6 keeps its prefix length of 64 here
    // for both setter checks.
    auto v6 = options("eth0", "2001:db8::10", 64);
    EXPECT_DEATH(znaAdminTemporaryInAddressOptionsSetMatchingBits(v6.ptr(), 129),
                 pbtest::abortReport(file, "znaAdminTemporaryInAddressOptionsMatchingBitsOk( (*options)->address, "
                                           "addressMatchingBits )"));
    // The prefix length is valid for the present IPv6 address, but the setter checks the one
    // already held against the new address, and 64 is beyond the 32 of IPv4.
    EXPECT_DEATH(znaAdminTemporaryInAddressOptionsSetAddress(v6.ptr(), address("192.0.2.1").get()),
                 pbtest::abortReport(file, "znaAdminTemporaryInAddressOptionsMatchingBitsOk( address, "
                                           "(*options)->matchingBits )"));
}

}  // namespace
}  // namespace zna_admin_temporary_in_address_options_test
