/* IP addresses and networks: the parsers, printers, classification, order, matching bits and
   networks against tables of edge cases, socket addresses against getaddrinfo, and 10^5 seeded
   addresses against Python's ipaddress and the C library's inet_pton/inet_ntop. */
#include <arpa/inet.h>
#include <netdb.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "in/base/in_address_private.h"
#include "in/base/in_network.h"
#include "in_test_support.h"
#include "support/pb_test_support.h"

namespace in_address_test {

namespace {

using intest::address;
using intest::show;
using intest::str;
using intest::text;

/* What inet_pton makes of a text: the address's compressed text by our printer, or "(null)". */
std::string pton(const std::string &t)
{
    // The IPv4 form is tried first, and the two cannot overlap because IPv6 text has a colon and
    // dotted IPv4 text has none. The 16-byte buffer serves both; an IPv4 result fills only its
    // first four bytes.
    uint8_t bytes[16];
    if (inet_pton(AF_INET, t.c_str(), bytes) == 1) return show(pb::adopt(inAddressCreateV4(bytes)).get());
    if (inet_pton(AF_INET6, t.c_str(), bytes) == 1) return show(pb::adopt(inAddressCreateV6(bytes)).get());
    return "(null)";
}

TEST(InAddressTest, ParseTable)
{
    struct Case {
        const char *text;
        const char *expected;  // compressed text, or "(null)"
        bool ptonDiffers;      // inet_pton reads it otherwise, on purpose
    } cases[] = {
        {"0.0.0.0", "0.0.0.0", false},
        {"255.255.255.255", "255.255.255.255", false},
        {"256.0.0.1", "(null)", false},
        {"1.2.3", "(null)", false},
        {"1.2.3.4.5", "(null)", false},
        {"1.2.3.4.", "(null)", false},
        {"-1.2.3.4", "(null)", false},
        // Leading zeros are decimal (inet_pton refuses them, inet_aton reads octal).
        {"010.001.1.1", "10.1.1.1", true},
        // Blanks around the text and inside a field, and a sign, pass as the integer scanner reads them.
        {" 192.168.1.1\t", "192.168.1.1", true},
        {"1. 2.3.4", "1.2.3.4", true},
        {"+1.2.3.4", "1.2.3.4", true},
        {"::", "::", false},
        {"::1", "::1", false},
        {"1::", "1::", false},
        {"::ffff:1.2.3.4", "::FFFF:102:304", false},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304", false},
        {"1:2:3::5:6:7:8", "1:2:3::5:6:7:8", false},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", false},
        {"fe80:0:0:0:1234:0:0:1", "FE80::1234:0:0:1", false},
        // A leading or trailing "::" for exactly one zero group, as the printer writes it.
        {"::1:2:3:4:5:6:7", "::1:2:3:4:5:6:7", false},
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7::", false},
        {"::2:3:4:5:6:1.2.3.4", "::2:3:4:5:6:102:304", false},
        {"::1:2:3:4:5:6:7:8", "(null)", false},
        {"1:2:3:4:5:6:7:8::", "(null)", false},
        {"::1:2:3:4:5::", "(null)", false},
        {"1::2:3:4:5:6:7:8", "(null)", false},
        // A group may have more than four digits when its value fits.
        {"00001::", "1::", true},
        {"1::2::3", "(null)", false},
        {":1:2:3:4:5:6:7", "(null)", false},
        {"1:2:3:4:5:6:7:", "(null)", false},
        {":::", "(null)", false},
        {"1:2:3:4:5:6:7:8:9", "(null)", false},
        {"12345::", "(null)", false},
        {"fe80::1%eth0", "(null)", false},
        {"1.2.3.4::", "(null)", false},
        {"[::1]", "(null)", false},
        {"", "(null)", false},
        {":", "(null)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(address(c.text).get()), c.expected);
        EXPECT_EQ(pton(c.text) != c.expected, c.ptonDiffers) << pton(c.text);
    }
    // The version-specific parsers take only their own version.
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateV4FromString(str("1.2.3.4").get())).get()), "1.2.3.4");
    // Valid text of the other version must give null here, not an address converted to the
    // requested version.
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateV4FromString(str("::1").get())).get()), "(null)");
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateV6FromString(str("::1").get())).get()), "::1");
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateV6FromString(str("1.2.3.4").get())).get()), "(null)");
    // The other text forms.
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateFromCstr("10.0.0.1", -1)).get()), "10.0.0.1");
    // The array has no terminating zero, so the length 7 passed below is the only thing that ends
    // the text.
    const PB_CHAR wide[] = {'f', 'e', '8', '0', ':', ':', '1'};
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateFromWcstr(wide, 7)).get()), "FE80::1");
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateFromChars(wide, 7)).get()), "FE80::1");
}

TEST(InAddressTest, HostTable)
{
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"[::1]", "::1"}, {"1.2.3.4", "1.2.3.4"}, {"::1", "(null)"}, {"[1.2.3.4]", "(null)"},
        {"", "(null)"},   {"[fe80::1%eth0]", "(null)"}, {"example", "(null)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(show(pb::adopt(inAddressTryCreateFromHost(str(c.text).get())).get()), c.expected) << c.text;
    EXPECT_EQ(text(inAddressToHost(address("::1").get())), "[::1]");
    EXPECT_EQ(text(inAddressToHost(address("1.2.3.4").get())), "1.2.3.4");
}

pb::Ref<inAddress> fromGroups(std::initializer_list<unsigned> groups)
{
    // The list must hold exactly eight groups. The buffer is not zeroed, so fewer would leave
    // stray bytes in the address, and nothing stops a longer list from running past the end.
    uint8_t bytes[16];
    int i = 0;
    // The high byte goes first, in network order: 0xfe80 is stored as 0xfe, 0x80.
    for (unsigned g : groups) bytes[i++] = (uint8_t)(g >> 8), bytes[i++] = (uint8_t)g;
    return pb::adopt(inAddressCreateV6(bytes));
}

TEST(InAddressTest, PrintTable)
{
    // The rows fix which run of zero groups becomes "::". The longest wins, so {1,0,0,2,0,0,0,3}
    // compresses the later run of three; on a tie the first wins, so {0,0,1,0,0,1,0,0} compresses
    // only the leading pair. A lone zero group is compressed as well, as in "1::2:0:3:0:4:0".
    struct Case {
        std::initializer_list<unsigned> groups;
        const char *expected;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{0xfe80, 0, 0, 0, 0x1234, 0, 0, 1}, "FE80::1234:0:0:1"},
        {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
        {{0, 0, 1, 0, 0, 1, 0, 0}, "::1:0:0:1:0:0"},
        {{1, 0, 2, 0, 3, 0, 4, 0}, "1::2:0:3:0:4:0"},
        {{1, 2, 3, 4, 5, 6, 0, 0}, "1:2:3:4:5:6::"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, "1:2:3:4:5:6:7:8"},
        {{0, 1, 2, 3, 4, 5, 6, 7}, "::1:2:3:4:5:6:7"},
        {{1, 2, 3, 4, 5, 6, 7, 0}, "1:2:3:4:5:6:7::"},
        {{0xabcd, 0xffff, 0x10, 0, 0, 0, 0, 0xa}, "ABCD:FFFF:10::A"},
    };
    for (const Case &c : cases) {
        auto ina = fromGroups(c.groups);
        EXPECT_EQ(show(ina.get()), c.expected);
        EXPECT_EQ(text(inAddressToStringShrink(ina.get())), c.expected);
        // What is printed parses back to the same address.
        EXPECT_TRUE(inAddressEquals(address(c.expected).get(), ina.get())) << c.expected;
    }
    // The expanded form pads each IPv6 group to four digits and uses no "::", while an IPv4
    // address has no longer form and prints as usual.
    EXPECT_EQ(text(inAddressToStringExpand(address("::1").get())), "0000:0000:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(text(inAddressToStringExpand(address("fe80::a:bc").get())), "FE80:0000:0000:0000:0000:0000:000A:00BC");
    EXPECT_EQ(text(inAddressToStringExpand(address("10.0.0.1").get())), "10.0.0.1");
    // The IPv4 bytes land in the last 32 bits with zeros above them, without the ffff group of a
    // mapped address: 192.168 is 0xC0A8, and 1.1 is 0x0101, printed as 101.
    EXPECT_EQ(show(pb::adopt(inAddressCreateV6FromV4(address("192.168.1.1").get())).get()), "::C0A8:101");
}

/* Every pattern of zero groups, printed and parsed back. */
TEST(InAddressTest, EveryZeroGroupPatternRoundTrips)
{
    // Bit g of the pattern set means that group g is zero, so 256 patterns cover each choice of
    // zero groups among the eight.
    for (unsigned pattern = 0; pattern < 256; pattern++) {
        // Groups outside the pattern get distinct values whose high byte is never zero: group 0 is
        // 0x0100, group 3 is 0x3103, group 7 is 0x7107. A group that is moved or dropped in the
        // round trip therefore changes the address.
        uint8_t bytes[16] = {};
        for (int g = 0; g < 8; g++)
            if (!(pattern & (1u << g))) bytes[2 * g] = (uint8_t)(0x10 * g + 1), bytes[2 * g + 1] = (uint8_t)g;
        auto ina = pb::adopt(inAddressCreateV6(bytes));
        for (pbString *(*print)(inAddress *) : {inAddressToStringShrink, inAddressToStringExpand}) {
            auto printed = pb::adopt(print(ina.get()));
            auto back = pb::adopt(inAddressTryCreateFromString(printed.get()));
            // The null test comes first, so a text that fails to parse is reported with its
            // printed form and never reaches the comparison.
            ASSERT_TRUE(back && inAddressEquals(back.get(), ina.get())) << pbtest::utf8(printed.get());
        }
    }
}

/* The one-pass reading of the common forms gives what the field-wise reading gives, which a
   leading blank selects (the one-pass forms take none): texts of hex digits, colons and full stops
   from a seeded generator, mostly near an address's shape, and the table's cases. */
TEST(InAddressTest, CommonFormsReadAsTheGeneralForm)
{
    std::vector<std::string> texts = {"::",        "::1",          "1::",         "1::2",     "::ffff:1.2.3.4",
                                      "1:2:3:4:5:6:1.2.3.4",       "::1.2.3.4",   "1:2:3:4:5:6:7::",
                                      "::1:2:3:4:5:6:7",           "1:2:3:4:5:6:7:8",         "00001::",
                                      "1::2::3",   ":1:2:3:4:5:6:7", "1:2:3:4:5:6:7:", "1.2.3.4::",
                                      "1:2:3:4:5:6:7:1.2.3.4",     "::01.2.3.4",  "::1.2.3",  "abcd:EF01::",
                                      "1::2:3:4:5:6:7:8"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937_64 rng(72);
    // The colon is listed twice to be drawn twice as often as the other pieces. "00012" has more
    // than four digits but a value that fits a group.
    const char *const pieces[] = {"0", "1", "ff", "ABC", "dead", "00012", ":", ":", "::", ".", "192", "7"};
    for (int n = 0; n < 20000; n++) {
        std::string t;
        // Between 0 and 11 pieces are joined. Zero pieces give the empty text, which is then
        // compared with a single blank.
        for (size_t k = rng() % 12; k > 0; k--) t += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        texts.push_back(t);
    }
    for (const std::string &t : texts) {
        SCOPED_TRACE(t);
        // Only agreement between the two readings is checked here, "(null)" included. Whether the
        // shared answer is right rests on the parse table.
        EXPECT_EQ(show(address(t).get()), show(address(" " + t).get()));
    }
}

TEST(InAddressTest, Values)
{
    // A new address of either version starts with zero bytes, and the version alone fixes its
    // length.
    auto zero4 = pb::adopt(inAddressCreate(IN_ADDRESS_VERSION_4));
    auto zero6 = pb::adopt(inAddressCreate(IN_ADDRESS_VERSION_6));
    EXPECT_EQ(show(zero4.get()), "0.0.0.0");
    EXPECT_EQ(show(zero6.get()), "::");
    EXPECT_EQ(inAddressLength(zero4.get()), 4);
    EXPECT_EQ(inAddressLength(zero6.get()), 16);
    EXPECT_TRUE(inAddressIsV4(zero4.get()) && !inAddressIsV6(zero4.get()));
    EXPECT_TRUE(inAddressIsV6(zero6.get()) && inAddressVersion(zero6.get()) == IN_ADDRESS_VERSION_6);

    // Copy on write: a shared value is copied before it changes.
    auto a = address("10.0.0.1");
    auto shared = pb::retain(a.get());
    // Only the low byte of the value is stored, so 0x102 becomes 2. The setter gets the address of
    // the reference because it may have to put a new object there: here the old one is also held
    // by `shared`, which must keep 10.0.0.1.
    inAddressSetByteAt(a.ptr(), 3, 0x102);
    EXPECT_EQ(show(a.get()), "10.0.0.2");
    EXPECT_EQ(show(shared.get()), "10.0.0.1");
    EXPECT_EQ(inAddressByteAt(a.get(), 3), 2);

    auto buf = pb::adopt(inAddressToBuffer(address("1:2::3").get()));
    ASSERT_EQ(pbBufferLength(buf.get()), 16);
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateFromBuffer(buf.get())).get()), "1:2::3");
    // The version is inferred from the buffer's length, so only 4 and 16 bytes can work. Five
    // bytes give null, and dropping the last one leaves a valid IPv4 address.
    auto five = pb::adopt(pbBufferCreateFromBytesCopy("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateFromBuffer(five.get())).get()), "(null)");
    pbBufferDelTrailing(five.ptr(), 1);
    EXPECT_EQ(show(pb::adopt(inAddressTryCreateFromBuffer(five.get())).get()), "1.2.3.4");
    EXPECT_EQ(text(inAddressVersionToString(IN_ADDRESS_VERSION_6)), "IN_ADDRESS_VERSION_6");
    EXPECT_EQ(inAddressVersionFromString(str("IN_ADDRESS_VERSION_4").get()), IN_ADDRESS_VERSION_4);
    // A number is accepted as well as a symbolic name: "1" gives the IPv6 value. An unknown name
    // gives -1, which callers have to test for.
    EXPECT_EQ(inAddressVersionFromString(str("1").get()), IN_ADDRESS_VERSION_6);
    EXPECT_EQ(inAddressVersionFromString(str("IN_ADDRESS_VERSION_5").get()), -1);
}

TEST(InAddressTest, OrderAndMatchingBits)
{
    // The version is compared before the bytes, so even the highest IPv4 address sorts below the
    // lowest IPv6 one.
    EXPECT_LT(inAddressCompare(address("255.255.255.255").get(), address("::").get()), 0);
    EXPECT_GT(inAddressCompare(address("10.0.0.2").get(), address("10.0.0.1").get()), 0);
    EXPECT_LT(inAddressCompare(address("10.0.0.2").get(), address("10.0.1.0").get()), 0);
    // Bytes have to be compared as unsigned: as signed values 128 would be negative and sort
    // before 127.
    EXPECT_GT(inAddressCompare(address("128.0.0.0").get(), address("127.255.255.255").get()), 0);
    EXPECT_TRUE(inAddressEquals(address("::1").get(), address("0::0:1").get()));

    // The result is the length of the common prefix in bits, and 0 for different versions. For
    // fe80:: and febf:: the first byte is equal (8 bits), then 0x80 is 10000000 and 0xbf is
    // 10111111, which share two more bits, giving 10.
    struct Case {
        const char *a, *b;
        PB_INT bits;
    } cases[] = {
        {"192.168.1.0", "192.168.1.255", 24}, {"10.0.0.0", "::1", 0},   {"10.0.0.1", "10.0.0.1", 32},
        {"::1", "::1", 128},                  {"128.0.0.0", "0.0.0.0", 0}, {"10.0.0.0", "10.0.0.1", 31},
        {"fe80::", "febf::", 10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inAddressMatchingBits(address(c.a).get(), address(c.b).get()), c.bits) << c.a << " " << c.b;
}

/* A thread makes its next addresses in the memory of those it freed: a short address after long
   ones must hold nothing of theirs, since order and equality read every byte. */
TEST(InAddressTest, ReusedMemoryHoldsOnlyTheNewAddress)
{
    const uint8_t v4[4] = {10, 0, 0, 1};
    // Within this test the reference value is made before any of the long addresses, so its memory
    // is not taken from theirs.
    auto expected = pb::adopt(inAddressCreateV4(v4));
    for (int round = 0; round < 3; round++) {
        std::vector<pb::Ref<inAddress>> full;
        for (int i = 0; i < 32; i++) full.push_back(address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
        // The 32 long addresses are freed here, leaving blocks full of 0xff for the short ones to
        // reuse. An IPv4 address sets only 4 of the 16 address bytes, so stale values in the rest
        // would make equal addresses compare as different.
        full.clear();
        for (int i = 0; i < 32; i++) {
            auto again = address("10.0.0.1");
            ASSERT_TRUE(inAddressEquals(again.get(), expected.get())) << round << " " << i;
        }
    }
}

/* Addresses made on one thread and freed on another, by threads that then end: the memory each
   thread keeps is its own (TSan) and goes with it (the leak check at exit). */
TEST(InAddressConcurrencyTest, ThreadsFreeEachOthersAddresses)
{
    constexpr int kThreads = 4, kAddresses = 2000;
    // The outer vector gets its full size before any thread starts, and each maker appends only to
    // its own inner vector. No lock is needed, since no element is shared while it is being
    // written.
    std::vector<std::vector<pb::Ref<inAddress>>> made(kThreads);
    std::vector<std::thread> makers;
    for (int t = 0; t < kThreads; t++)
        makers.emplace_back([&made, t] {
            for (int i = 0; i < kAddresses; i++)
                made[t].push_back(address("192.0.2." + std::to_string(i % 256)));
        });
    // Joining the makers before starting the freers makes the finished vectors visible to the
    // freers. Without it both groups would touch the same vectors at once.
    for (auto &thread : makers) thread.join();
    std::vector<std::thread> freers;
    for (int t = 0; t < kThreads; t++)
        freers.emplace_back([&made, t] {
            // Frees another thread's addresses, then makes some in their memory.
            auto &theirs = made[(t + 1) % kThreads];
            // With four threads, thread 0 frees what thread 1 made and thread 3 what thread 0
            // made, so each vector has exactly one freer, never its maker.
            for (int i = 0; i < kAddresses; i++) {
                EXPECT_EQ(show(theirs[i].get()), "192.0.2." + std::to_string(i % 256));
                theirs[i].reset();
                // The value stays between 1 and 9, one digit that reads the same in decimal and
                // hex, so the expected text can be built from it directly.
                const std::string group = std::to_string(i % 9 + 1);
                EXPECT_EQ(show(address("2001:db8::" + group).get()), "2001:DB8::" + group);
            }
        });
    for (auto &thread : freers) thread.join();
}

TEST(InAddressTest, ClassificationTable)
{
    // zero, one, loopback, private, multicast, link-local, documentation, global unicast, unicast
    struct Case {
        const char *text, *classes;
    } cases[] = {
        {"0.0.0.0", "100000000"},
        {"255.255.255.255", "010000011"},
        {"127.0.0.1", "001000001"},
        {"10.1.2.3", "000100011"},
        {"172.31.0.1", "000100011"},
        {"172.32.0.1", "000000011"},
        {"192.168.0.1", "000100011"},
        {"224.0.0.1", "000010000"},
        {"239.255.255.255", "000010000"},
        {"169.254.1.1", "000001001"},
        {"192.0.2.1", "000000111"},
        {"203.0.113.9", "000000111"},
        {"8.8.8.8", "000000011"},
        {"::", "100000000"},
        {"::1", "001000001"},
        {"::2", "000000011"},
        {"fc00::1", "000100011"},
        {"fdff::1", "000100011"},
        {"ff02::1", "000010000"},
        {"fe80::1", "000001001"},
        {"febf::1", "000001001"},
        {"fec0::1", "000000011"},
        {"2001:db8::1", "000000111"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "010010000"},
    };
    // The order must match the digits of the table; moving one predicate shifts the meaning of
    // each row.
    PB_BOOL (*const predicates[])(inAddress *) = {
        inAddressIsAllZero,   inAddressIsAllOne,           inAddressIsLoopback,
        inAddressIsPrivate,   inAddressIsMulticast,        inAddressIsLinkLocalUnicast,
        inAddressIsDocumentation, inAddressIsGlobalUnicast, inAddressIsUnicast,
    };
    for (const Case &c : cases) {
        std::string got;
        for (auto predicate : predicates) got += predicate(address(c.text).get()) ? '1' : '0';
        EXPECT_EQ(got, c.classes) << c.text;
    }
}

/* getaddrinfo's numeric socket address of a host and port. */
std::string numericSockaddr(const char *host, const char *port)
{
    // The numeric flags keep getaddrinfo from looking up names or services, so the result needs no
    // network. Fixing the socket type avoids one result per type for the same address.
    addrinfo hints = {};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *info = nullptr;
    if (getaddrinfo(host, port, &hints, &info) != 0) return "(failed)";
    // The bytes are copied before the list is freed. The length is part of the result, so a later
    // string comparison also checks the size: 16 for IPv4, 28 for IPv6.
    std::string bytes((const char *)info->ai_addr, info->ai_addrlen);
    freeaddrinfo(info);
    return bytes;
}

std::string ourSockaddr(const char *text, PB_INT port, PB_INT scopeId)
{
    // 28 bytes is the size of sockaddr_in6, the larger of the two structures written here.
    char area[28];
    // The fill is not zero, so a field or padding byte that the conversion leaves unwritten shows
    // up as a difference from getaddrinfo's bytes.
    memset(area, 0x55, sizeof area);
    // The conversion must replace -1 with the number of bytes written, which then decides how much
    // of the area is returned.
    PB_INT length = -1;
    in___AddressConvertToSockaddrWithScopeId(address(text).get(), area, &length, port, scopeId);
    return std::string(area, (size_t)length);
}

TEST(InAddressTest, SockaddrAsGetaddrinfo)
{
    // The host and our text are separate because our parser takes no "%" zone; the scope id is
    // passed as a number instead. The 2001:db8::1 row passes scope id 7 while its host has no
    // zone, so the expected bytes show that the id is dropped for an address that is not
    // link-local.
    struct Case {
        const char *host;  // for getaddrinfo
        const char *text;  // for us
        PB_INT port, scopeId;
    } cases[] = {
        {"192.168.1.1", "192.168.1.1", 5060, 0}, {"0.0.0.0", "0.0.0.0", 0, 0},
        {"::1", "::1", 65535, 0},                {"fe80::1%7", "fe80::1", 443, 7},
        {"2001:db8::1", "2001:db8::1", 443, 7},  {"febf::ff%4294967295", "febf::ff", 1, 4294967295},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        const std::string expected = numericSockaddr(c.host, std::to_string(c.port).c_str());
        const std::string ours = ourSockaddr(c.text, c.port, c.scopeId);
        EXPECT_EQ(ours, expected);

        // Read back: the address and port; the object is kept when nothing changed.
        auto read = address(c.text);
        // The raw pointer is kept to check identity, not just equality: reading the same address
        // back must leave the held object in place.
        inAddress *before = read.get();
        // -2 is a value the conversion does not produce here, so a port that was never written
        // would be noticed.
        PB_INT port = -2;
        EXPECT_TRUE(in___AddressTryConvertFromSockaddr(read.ptr(), ours.data(), (PB_INT)ours.size(), &port));
        EXPECT_EQ(read.get(), before);
        EXPECT_EQ(port, c.port);
        pb::Ref<inAddress> fresh;
        // An empty reference is a valid starting point and is filled with a new address; the port
        // may be null when it is not wanted.
        EXPECT_TRUE(in___AddressTryConvertFromSockaddr(fresh.ptr(), ours.data(), (PB_INT)ours.size(), nullptr));
        EXPECT_EQ(show(fresh.get()), show(address(c.text).get()));
    }
    // The length alone, and the plain form with scope id 0.
    PB_INT length = 0;
    // Either output may be null: this call asks only for the length, and the one below only for
    // the bytes.
    in___AddressConvertToSockaddr(address("fe80::1").get(), nullptr, &length, 1);
    EXPECT_EQ(length, 28);
    char area[28];
    in___AddressConvertToSockaddr(address("fe80::1").get(), area, nullptr, 1);
    EXPECT_EQ(std::string(area, 28), numericSockaddr("fe80::1", "1"));

    // Another family empties the variable.
    sockaddr_un un = {};
    un.sun_family = AF_UNIX;
    auto held = address("10.0.0.1");
    // The port starts at a plausible value to prove that a failed conversion resets it to -1
    // rather than leaving it alone.
    PB_INT port = 7;
    EXPECT_FALSE(in___AddressTryConvertFromSockaddr(held.ptr(), &un, sizeof un, &port));
    EXPECT_FALSE(held);
    EXPECT_EQ(port, -1);
    // A different address replaces the held one.
    held = address("10.0.0.1");
    const std::string other = numericSockaddr("10.0.0.2", "9");
    EXPECT_TRUE(in___AddressTryConvertFromSockaddr(held.ptr(), other.data(), (PB_INT)other.size(), &port));
    EXPECT_EQ(show(held.get()), "10.0.0.2");
}

// The reference is empty when the text is not a network, so callers have to test it before use.
pb::Ref<inNetwork> network(const std::string &t) { return pb::adopt(inNetworkTryCreateFromString(str(t).get())); }

TEST(InNetworkTest, ParseTable)
{
    // A prefix length of -1 stands for none, and "/-1" in the text means the same, though "/-2" is
    // refused. For rows expecting "(null)" the length is not checked. In the /113 row seven groups
    // take 112 bits, leaving one bit of the last group: 0xffff becomes 0x8000.
    struct Case {
        const char *text, *expected;
        PB_INT prefixLength;
    } cases[] = {
        {"10.1.2.3/8", "10.0.0.0/8", 8},  {"10.0.0.0", "10.0.0.0", -1},     {"10.0.0.0/33", "(null)", 0},
        {"10.0.0.0/8/1", "(null)", 0},    {"10.0.0.0/", "(null)", 0},       {"10.0.0.0/ ", "(null)", 0},
        {"10.0.0.0/x", "(null)", 0},      {"10.0.0.0/-1", "10.0.0.0", -1},  {"10.0.0.0/-2", "(null)", 0},
        {"x/8", "(null)", 0},             {" ::1 /128", "::1/128", 128},    {"fe80::1:2/64", "FE80::/64", 64},
        {"255.255.255.255/0", "0.0.0.0/0", 0}, {"1.2.3.255/31", "1.2.3.254/31", 31}, {"::/129", "(null)", 0},
        {"1:2:3:4:5:6:7:ffff/113", "1:2:3:4:5:6:7:8000/113", 113},
    };
    for (const Case &c : cases) {
        auto net = network(c.text);
        EXPECT_EQ(intest::show(net ? inNetworkObj(net.get()) : nullptr), c.expected) << c.text;
        if (net) {
            EXPECT_EQ(inNetworkPrefixLength(net.get()), c.prefixLength) << c.text;
            EXPECT_EQ(inNetworkHasPrefixLength(net.get()), c.prefixLength != -1) << c.text;
        }
    }
    // Creating clears the host bits; setting does the same on a private copy.
    auto net = pb::adopt(inNetworkCreate(address("192.168.77.1").get(), 20));
    // Twenty bits keep the top four bits of the third byte: 77 is 01001101, so 64 remains and the
    // last byte is cleared.
    EXPECT_EQ(show(pb::adopt(inNetworkAddress(net.get())).get()), "192.168.64.0");
    auto shared = pb::retain(net.get());
    // With /120 the last 8 bits are cleared, turning ::ffff into ::ff00. `shared` still refers to
    // the old network and must not see the change.
    inNetworkSetAddressAndPrefixLength(net.ptr(), address("::ffff").get(), 120);
    EXPECT_EQ(intest::show(inNetworkObj(net.get())), "::FF00/120");
    EXPECT_EQ(intest::show(inNetworkObj(shared.get())), "192.168.64.0/20");
    auto copy = pb::adopt(inNetworkCreateFrom(net.get()));
    EXPECT_TRUE(inNetworkEquals(copy.get(), net.get()));
    // Order: by address, then prefix length, none first.
    EXPECT_LT(inNetworkCompare(network("10.0.0.0").get(), network("10.0.0.0/8").get()), 0);
    EXPECT_LT(inNetworkCompare(network("10.0.0.0/8").get(), network("10.0.0.0/16").get()), 0);
    EXPECT_LT(inNetworkCompare(network("10.0.0.0/16").get(), network("10.0.0.1").get()), 0);
}

TEST(InNetworkTest, ContainmentTable)
{
    struct Case {
        const char *net, *other;
        bool containsAddress, containsNetwork;
    } cases[] = {
        {"::/0", "1.2.3.4", true, true},          {"0.0.0.0/0", "::1", true, true},
        {"10.0.0.0/8", "10.0.0.0/16", true, true}, {"10.0.0.0/16", "10.0.0.0/8", true, false},
        {"10.0.0.0/8", "11.0.0.0", false, false},  {"10.0.0.1", "10.0.0.1", true, true},
        {"10.0.0.1", "10.0.0.2", false, false},    {"10.0.0.0/31", "10.0.0.1", true, true},
        {"fe80::/10", "febf::1/64", true, true},   {"fe80::/10", "fec0::", false, false},
        {"10.0.0.0/8", "::a00:1", false, false},   {"10.0.0.0", "10.0.0.0/32", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.net) + " " + c.other);
        auto net = network(c.net), other = network(c.other);
        ASSERT_TRUE(net && other);
        auto otherAddress = pb::adopt(inNetworkAddress(other.get()));
        EXPECT_EQ(inNetworkContainsAddress(net.get(), otherAddress.get()), c.containsAddress);
        EXPECT_EQ(inNetworkContainsNetwork(net.get(), other.get()), c.containsNetwork);
    }
}

TEST(InAddressDeathTest, Preconditions)
{
    // Each statement below must end its process with a report naming this path prefix and the
    // failed condition. Renaming a source file, a parameter or a condition in the library
    // therefore means changing the text here too.
    const std::string file = "source/in/base/in_address";
    uint8_t bytes[16] = {};
    EXPECT_DEATH(inAddressCreate(2), pbtest::abortReport(file, "IN_ADDRESS_VERSION_OK( ver )"));
    EXPECT_DEATH(inAddressCreateV4(nullptr), pbtest::abortReport(file, "source"));
    EXPECT_DEATH(inAddressByteAt(address("1.2.3.4").get(), 4),
                 pbtest::abortReport(file, "byteIdx < inAddressLength( ina )"));
    EXPECT_DEATH(inAddressByteAt(address("::").get(), -1), pbtest::abortReport(file, "byteIdx >= 0"));
    EXPECT_DEATH(inAddressCreateV6FromV4(address("::").get()),
                 pbtest::abortReport(file, "inAddressVersion( ina ) == IN_ADDRESS_VERSION_4"));
    EXPECT_DEATH(inAddressVersionToString(2), pbtest::abortReport("source/in/base/in_address_version",
                                                                  "IN_ADDRESS_VERSION_OK( version )"));
    EXPECT_DEATH(in___AddressConvertToSockaddr(address("::").get(), bytes, nullptr, 65536),
                 pbtest::abortReport(file, "port <= 65535"));
    EXPECT_DEATH(in___AddressConvertToSockaddr(address("::").get(), bytes, nullptr, -1),
                 pbtest::abortReport(file, "port >= 0"));
    // The scope id is checked even with both outputs null. 4294967296 is 2^32, one more than the
    // 32-bit field can hold.
    EXPECT_DEATH(in___AddressConvertToSockaddrWithScopeId(address("::").get(), nullptr, nullptr, 1, 4294967296),
                 pbtest::abortReport(file, "scopeId <= PB_INT_FROM( 4294967295 )"));
    const std::string in6 = numericSockaddr("::1", "1");
    pb::Ref<inAddress> held;
    // The size is checked in two steps: 15 bytes are too few for the generic structure, while 16
    // are enough to read the family but too few for the 28 bytes that IPv6 needs.
    EXPECT_DEATH(in___AddressTryConvertFromSockaddr(held.ptr(), in6.data(), 15, nullptr),
                 pbtest::abortReport(file, "salen >= PB_SIZEOF( lsa->sa )"));
    EXPECT_DEATH(in___AddressTryConvertFromSockaddr(held.ptr(), in6.data(), 16, nullptr),
                 pbtest::abortReport(file, "salen >= PB_SIZEOF( lsa->in6 )"));
    EXPECT_DEATH(inNetworkCreate(address("1.2.3.4").get(), 33),
                 pbtest::abortReport("source/in/base/in_network", "optionalPrefixLength <= length"));
    // -1 is taken as "no prefix length", so -2 is the first refused value below the range, as 33
    // is the first above it for IPv4.
    EXPECT_DEATH(inNetworkCreate(address("::").get(), -2),
                 pbtest::abortReport("source/in/base/in_network", "optionalPrefixLength >= -1"));
}

/* The seeded sample the peers see: version, address, prefix length and a second address of the
   same version (one bit away from the first, or random). IPv6 addresses cycle through all 256
   patterns of zero groups; first bytes are drawn often from the classified ranges. */
struct Sample {
    int version;
    // Both hold the address bytes in network order and have the same length, 4 or 16 by version.
    std::vector<uint8_t> a, b;
    // From 0 up to and including the address's length in bits, 32 or 128.
    int prefix;
};

// Two lower-case digits per byte, high half first and without separators, so {10, 1} gives "0a01".
// The fixed width is what lets a reader find the byte boundaries.
std::string hex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : bytes) out += digits[byte >> 4], out += digits[byte & 15];
    return out;
}

std::vector<Sample> samples(int count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    // The remainder is taken by hand because the generator's sequence is fixed by the C++
    // standard, while the results of the library's distributions are not. The same seed thus gives
    // the same sample on each platform.
    auto draw = [&](unsigned n) { return (unsigned)(rng() % n); };
    static const uint8_t v4First[] = {0, 10, 127, 169, 172, 192, 198, 203, 224, 239, 255};
    static const unsigned v6First[] = {0xfe80, 0xfebf, 0xfec0, 0xfc00, 0xfdff, 0xff02, 0x2001, 0xffff};
    std::vector<Sample> out;
    for (int i = 0; i < count; i++) {
        Sample s;
        s.version = i % 2 ? 6 : 4;
        if (s.version == 4) {
            for (int k = 0; k < 4; k++) s.a.push_back((uint8_t)draw(256));
            if (draw(2)) s.a[0] = v4First[draw(sizeof v4First)];
            // One time in four the second byte is replaced: by 254 in a third of these cases, by
            // 168 in two ninths, otherwise by 0 to 31. Together with the first bytes above this
            // reaches 169.254, 192.168 and both sides of the lower edge of the private 172.16 to
            // 172.31 range.
            if (draw(4) == 0) s.a[1] = (uint8_t)(draw(3) == 0 ? 254 : draw(3) == 0 ? 168 : draw(32));
        } else {
            // IPv6 samples have odd i, so i / 2 numbers them without gaps: i = 1 gives pattern 0,
            // i = 3 gives pattern 1, and 512 samples cover the 256 patterns once.
            const unsigned pattern = (unsigned)(i / 2) % 256;
            for (int g = 0; g < 8; g++) {
                unsigned value = 0;
                // A digit count from 1 to 4 is drawn first, then a value below that power of 16:
                // one digit gives 1 to 15, four give 1 to 65535. Short groups are thus common, and
                // the value is never 0, which would break the pattern.
                if (!(pattern & (1u << g))) value = 1 + draw((1u << (4 * (1 + draw(4)))) - 1);
                // Testing the value first leaves a group alone when the pattern wants it zero.
                if (g == 0 && value && draw(2)) value = v6First[draw(sizeof v6First / sizeof v6First[0])];
                // Group 0 has already been appended as two bytes, so they can be tested here:
                // after 0x2001, half of the nonzero second groups become 0xdb8, the documentation
                // prefix.
                if (g == 1 && value && s.a[0] == 0x20 && s.a[1] == 0x01 && draw(2)) value = 0xdb8;
                s.a.push_back((uint8_t)(value >> 8));
                s.a.push_back((uint8_t)value);
            }
        }
        s.b = s.a;
        if (draw(2)) {
            const unsigned bit = draw((unsigned)s.b.size() * 8);
            // Bits count from the most significant one, so the bit number is also the expected
            // count of matching bits. Bit 10 flips 0x20 in byte 1, leaving 8 + 2 equal bits before
            // it.
            s.b[bit / 8] ^= (uint8_t)(0x80 >> (bit % 8));
        } else {
            for (uint8_t &byte : s.b) byte = (uint8_t)draw(256);
        }
        // The added 1 brings the full length into the range, so single-address networks are drawn
        // too.
        s.prefix = (int)draw((unsigned)s.a.size() * 8 + 1);
        out.push_back(s);
    }
    return out;
}

std::vector<uint8_t> bytesOf(inAddress *ina)
{
    // The bytes are copied, so the result stays valid after the address is released.
    return std::vector<uint8_t>(inAddressBacking(ina), inAddressBacking(ina) + inAddressLength(ina));
}

std::string upper(std::string t)
{
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char &ch : t) ch = (char)toupper((unsigned char)ch);
    return t;
}

/* The longest run of zero groups of an IPv6 address. */
int longestZeroRun(const std::vector<uint8_t> &bytes)
{
    int best = 0, run = 0;
    for (int g = 0; g < 8; g++) {
        // A group is zero only if both its bytes are; a nonzero group restarts the count. For
        // 1:0:0:2:0:0:0:3 the run reaches 2, falls to 0, then reaches 3, which is returned.
        run = bytes[2 * g] || bytes[2 * g + 1] ? 0 : run + 1;
        best = std::max(best, run);
    }
    return best;
}

/* 10^4 addresses by default, about a second under the sanitizers (most of it Python's); run the
   full sweep of 10^5 with IN_PEER_COUNT=100000 in the environment (about a minute). */
TEST(InAddressPeerTest, PythonAndInetPton)
{
    const char *countText = getenv("IN_PEER_COUNT");
    // atoi turns text without a leading number into 0. The sample is then empty and the last check
    // of this test cannot hold.
    const int count = countText ? atoi(countText) : 10000;
    const std::vector<Sample> sample = samples(count, 39);
    const std::string input = ::testing::TempDir() + "/in_peer_input.txt";
    {
        // The inner block closes the file, and so flushes it, before Python opens it. Each line
        // holds the version, first address, prefix length and second address, the order the script
        // has to read them in.
        std::ofstream file(input);
        for (const Sample &s : sample)
            file << s.version << ' ' << hex(s.a) << ' ' << s.prefix << ' ' << hex(s.b) << '\n';
    }
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    const std::string script = std::string(sourceDir ? sourceDir : ".") + "/test/in/in_peer.py";
    std::string out;
    bool ok = false;
    // A false return means Python could not be run and skips the test, whereas a script that ran
    // and failed leaves `ok` false and fails it below, with its output shown.
    if (!pbtest::runPython("INPUT = '" + input + "'\nexec(open('" + script + "').read())", &out, &ok))
        GTEST_SKIP() << pbtest::missingDependency("python3") << "python3 is missing";
    ASSERT_TRUE(ok) << out;
    std::istringstream lines(out);
    int checked = 0, singleZeroCompressed = 0;
    for (const Sample &s : sample) {
        std::string ntop, exploded, pyText, classes, networkText;
        int matching = 0, contains = 0;
        // Seven blank-separated fields per sample, in sample order. None may be empty, or the
        // later fields would shift into the wrong variables; output that ends early fails here.
        ASSERT_TRUE(lines >> ntop >> exploded >> pyText >> classes >> matching >> networkText >> contains);
        // Our parse of inet_ntop's and of the exploded text.
        auto ina = address(ntop);
        ASSERT_TRUE(ina) << ntop;
        // The comparison is with the generated bytes, not with another parse, so an error shared
        // by our parser and printer cannot hide.
        ASSERT_EQ(bytesOf(ina.get()), s.a) << ntop;
        auto fromExploded = address(exploded);
        ASSERT_TRUE(fromExploded && inAddressEquals(fromExploded.get(), ina.get())) << exploded;
        // Our text through inet_pton, and beside Python's text.
        const std::string ours = show(ina.get());
        uint8_t pton[16];
        ASSERT_EQ(inet_pton(s.version == 4 ? AF_INET : AF_INET6, ours.c_str(), pton), 1) << ours;
        ASSERT_EQ(std::vector<uint8_t>(pton, pton + s.a.size()), s.a) << ours;
        // Python prints hex in lower case, hence the conversion. For groups 1,0,2,3,4,5,6,7 ours
        // is "1::2:3:4:5:6:7" and Python's "1:0:2:3:4:5:6:7"; any other difference fails.
        if (ours != upper(pyText)) {
            // The one difference: a single zero group is compressed here, written out there.
            ASSERT_TRUE(s.version == 6 && longestZeroRun(s.a) == 1) << ours << " " << pyText;
            singleZeroCompressed++;
        }
        // Classification, matching bits, networks.
        std::string got;
        // The same order as in the classification table, and the order in which the script must
        // write its digits.
        for (auto predicate : {inAddressIsAllZero, inAddressIsAllOne, inAddressIsLoopback, inAddressIsPrivate,
                               inAddressIsMulticast, inAddressIsLinkLocalUnicast, inAddressIsDocumentation,
                               inAddressIsGlobalUnicast, inAddressIsUnicast})
            got += predicate(ina.get()) ? '1' : '0';
        ASSERT_EQ(got, classes) << ours;
        auto other =
            s.version == 4 ? pb::adopt(inAddressCreateV4(s.b.data())) : pb::adopt(inAddressCreateV6(s.b.data()));
        ASSERT_EQ(inAddressMatchingBits(ina.get(), other.get()), matching) << ours;
        // The network is built from text, so this also covers the prefix parser and the clearing
        // of host bits, which the next checks compare with Python's network address.
        auto net = network(ours + "/" + std::to_string(s.prefix));
        ASSERT_TRUE(net);
        auto netAddress = pb::adopt(inNetworkAddress(net.get()));
        ASSERT_TRUE(inAddressEquals(netAddress.get(), address(networkText).get())) << networkText;
        ASSERT_EQ(inNetworkContainsAddress(net.get(), other.get()), contains != 0) << ours << "/" << s.prefix;
        checked++;
    }
    EXPECT_EQ(checked, count);
    // This makes sure the sample reached the one permitted difference. The first case comes at i =
    // 3, pattern 1, where only group 0 is zero, so a count below 4 fails here.
    EXPECT_GT(singleZeroCompressed, 0);
}

}  // namespace

}  // namespace in_address_test
