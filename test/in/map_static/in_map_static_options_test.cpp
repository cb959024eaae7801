/* Static map options and the TCP and UDP port mappings: the ring rule against Python, the edge
   cases of the store form, the list operations against a vector model. */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../in_test_support.h"
#include "in/map_static/in_map_static_options.h"
#include "in/map_static/in_map_static_options_private.h"
#include "pb/base/pb_vector.h"
#include "support/pb_test_support.h"

namespace in_map_static_options_test {

namespace {

using intest::str;

// Takes over the reference it is given, so a caller can pass a freshly made store straight in and
// has nothing left to release.
std::string json(pbStore *adopted) { return intest::json(pb::adopt(adopted).get()); }

// The offset must lie between -65535 and 65535, because the setter aborts on anything else. The
// first port and the count go to the range unchecked here, and a range may reach past 65535. The
// returned reference keeps the mapping alive for the caller.
pb::Ref<inMapStaticTcpPortMapping> tcpMapping(PB_INT firstPort, PB_INT count, PB_INT offset)
{
    // The local reference to the range ends with this function, while the mapping is still read
    // after that, as the tests do with the port range getter.
    auto range = pb::adopt(inTcpPortRangeCreate(firstPort, count));
    auto mapping = pb::adopt(inMapStaticTcpPortMappingCreate(range.get()));
    // The setter takes the address of the reference because mappings copy on write: it may put
    // another object in its place.
    inMapStaticTcpPortMappingSetOffset(mapping.ptr(), offset);
    return mapping;
}

// The UDP twin of tcpMapping, with the same parameters in the same order, so that both fit the
// make field of ListOps.
pb::Ref<inMapStaticUdpPortMapping> udpMapping(PB_INT firstPort, PB_INT count, PB_INT offset)
{
    auto range = pb::adopt(inUdpPortRangeCreate(firstPort, count));
    auto mapping = pb::adopt(inMapStaticUdpPortMappingCreate(range.get()));
    inMapStaticUdpPortMappingSetOffset(mapping.ptr(), offset);
    return mapping;
}

/* The mapped port, or -1 when no mapping holds it. */
PB_INT mapTcp(inMapStaticOptions *options, PB_INT port)
{
    PB_INT mapped = 0;
    // Ports run from 1 to 65535, so -1 cannot be mistaken for a mapped port. Options whose list is
    // empty do not give -1: the port comes back unchanged.
    return in___MapStaticOptionsTryMapTcpPort(options, port, &mapped) ? mapped : -1;
}

// Same convention as mapTcp, but searching the UDP list. The two lists are independent, so one set
// of options can answer differently for the same port number.
PB_INT mapUdp(inMapStaticOptions *options, PB_INT port)
{
    PB_INT mapped = 0;
    return in___MapStaticOptionsTryMapUdpPort(options, port, &mapped) ? mapped : -1;
}

// Both ends of the allowed range, their neighbours and some plain shifts. An offset of 65535 or
// -65535 is a full turn and leaves each port where it is, while 65534 has the effect of -1 and
// -65534 that of 1.
const PB_INT kOffsets[] = {-65535, -65534, -100, -1, 0, 1, 1000, 65534, 65535};

// Python works out the expected port for each offset and port, and the C++ results are compared
// with its output while it is read in the same order.
TEST(InMapStaticPortTest, RingRuleEqualsPythonForEveryPort)
{
    // The port is made zero-based, shifted, reduced modulo 65535 and made one-based again. Port 1
    // with offset -100 gives (0 - 100) % 65535 + 1 = 65436. Python's remainder is never negative
    // for a positive divisor, whereas the C++ one would be -100 here, which makes Python an
    // independent check of the wrap below port 1.
    std::string program = "offsets = [";
    for (PB_INT d : kOffsets) program += std::to_string(d) + ",";
    program += "]\nfor d in offsets:\n    print(','.join(str((p - 1 + d) % 65535 + 1) for p in range(1, 65536)))\n";
    std::string out;
    bool succeeded = false;
    ASSERT_TRUE(pbtest::runPython(program, &out, &succeeded));
    ASSERT_TRUE(succeeded);
    std::istringstream lines(out);
    // The script prints one line for each offset in the order of kOffsets, so this loop has to
    // walk the same array the same way for line and offset to match.
    for (PB_INT d : kOffsets) {
        SCOPED_TRACE(d);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream numbers(line);
        // The whole ring, as one mapping over every port of each kind moves it.
        auto options = pb::adopt(inMapStaticOptionsCreate());
        // Passing options.ptr() lets the append replace the object that the reference holds. One
        // range of 65535 ports starting at 1 covers the ring, so no lookup below can miss.
        inMapStaticOptionsAppendTcpPortMapping(options.ptr(), tcpMapping(1, 65535, d).get());
        inMapStaticOptionsAppendUdpPortMapping(options.ptr(), udpMapping(1, 65535, d).get());
        int mismatches = 0;
        for (PB_INT p = 1; p <= 65535; p++) {
            PB_INT expected = 0;
            char comma = 0;
            numbers >> expected;
            // The numbers are separated by commas, with none after the last. Reading the comma
            // here keeps the next extraction at the start of a number.
            if (p < 65535) numbers >> comma;
            // The list path on a sample of ports: the rule itself on all of them.
            const bool sampled = p % 61 == 1 || p > 65500;
            // The shift function is checked for all 65535 ports. The lookups through the lists run
            // just for every 61st port (1, 62, 123 and so on) and for the last 35, where positive
            // offsets wrap.
            if (in___MapStaticShiftPort(p, d) != expected ||
                (sampled && (mapTcp(options.get(), p) != expected || mapUdp(options.get(), p) != expected))) {
                // Only the first wrong port of an offset is reported. A broken rule could
                // otherwise print 65535 failures for each offset, and the count checked after the
                // loop still shows how many there were.
                if (mismatches++ == 0) ADD_FAILURE() << "port " << p << " should map to " << expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Each row is run through both kinds with identical lists, so TCP and UDP have to agree on range
// ends, wrapping, overlap and empty ranges.
TEST(InMapStaticPortTest, WhichMappingApplies)
{
    // The fields are in the order in which tcpMapping and udpMapping take them. A range holds the
    // ports from firstPort to firstPort + count - 1, so 5060 with count 10 ends at 5069.
    struct Mapping {
        PB_INT firstPort, count, offset;
    };
    // The order of the mappings in a row matters, because the search takes the first that holds
    // the port. With 5000 to 5099 shifted by 1 and 5050 to 5149 shifted by 2, port 5060 is in both
    // and becomes 5061, while 5120 is only in the second and becomes 5122.
    struct Case {
        const char *name;
        std::vector<Mapping> mappings;
        PB_INT port, mapped;  // -1: no mapping holds the port
    } cases[] = {
        {"first of the range", {{5060, 10, 1000}}, 5060, 6060},
        {"last of the range", {{5060, 10, 1000}}, 5069, 6069},
        {"past the range", {{5060, 10, 1000}}, 5070, -1},
        {"before the range", {{5060, 10, 1000}}, 5059, -1},
        {"offset 1 wraps", {{1, 65535, 1}}, 65535, 1},
        {"offset -1 wraps", {{1, 65535, -1}}, 1, 65535},
        {"offset -100", {{5060, 1, -100}}, 5060, 4960},
        {"overlapping: the earlier applies", {{5000, 100, 1}, {5050, 100, 2}}, 5060, 5061},
        {"overlapping: the later where only it holds", {{5000, 100, 1}, {5050, 100, 2}}, 5120, 5122},
        {"a range past 65535 ends there", {{65000, 1000, 0}}, 65535, 65535},
        {"a range past 65535 starts at its first port", {{65000, 1000, 0}}, 64999, -1},
        {"count 0 holds nothing", {{5060, 0, 1}}, 5060, -1},
        {"count 0 before another", {{5060, 0, 1}, {5060, 1, 2}}, 5060, 5062},
        {"no mapping: unchanged", {}, 5060, 5060},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto options = pb::adopt(inMapStaticOptionsCreate());
        // Appending keeps the order of the row, which the overlap cases depend on.
        for (const Mapping &m : c.mappings) {
            inMapStaticOptionsAppendTcpPortMapping(options.ptr(), tcpMapping(m.firstPort, m.count, m.offset).get());
            inMapStaticOptionsAppendUdpPortMapping(options.ptr(), udpMapping(m.firstPort, m.count, m.offset).get());
        }
        EXPECT_EQ(mapTcp(options.get(), c.port), c.mapped);
        EXPECT_EQ(mapUdp(options.get(), c.port), c.mapped);
    }
    // Each kind searches its own list only.
    auto options = pb::adopt(inMapStaticOptionsCreate());
    inMapStaticOptionsAppendTcpPortMapping(options.ptr(), tcpMapping(5060, 1, 1).get());
    EXPECT_EQ(mapTcp(options.get(), 5060), 5061);
    // The UDP list is empty here, so the port comes back unchanged. A result of 5061 would mean
    // that the TCP list was used, and -1 that an empty list was treated as holding nothing.
    EXPECT_EQ(mapUdp(options.get(), 5060), 5060);
}

// Restoring does not fail on bad input: an unusable part is left out or takes its default, and the
// stored form shows what remained.
TEST(InMapStaticOptionsTest, RestoreSkipsWhatDoesNotRestore)
{
    // Both lists are stored even when they are empty, whereas the host key appears only when a
    // host is set.
    const std::string empty = R"("tcpPortMappings":[],"udpPortMappings":[])";
    // The stored text is compared literally, so its keys are in alphabetical order and its numbers
    // unquoted, unlike in the input. A bad offset and a bad range are treated differently: an
    // offset of 70000 becomes 0 and the mapping stays, but a missing or invalid portRange drops
    // the whole mapping.
    struct Case {
        const char *name;
        std::string store;
        std::string stored;
    } cases[] = {
        {"new options", "{}", "{" + empty + "}"},
        {"domain name", R"({"host":"example.org"})", R"({"host":"example.org",)" + empty + "}"},
        {"IPv4 address", R"({"host":"192.0.2.1"})", R"({"host":"192.0.2.1",)" + empty + "}"},
        {"IPv6 address", R"({"host":"2001:db8::1"})", R"({"host":"2001:db8::1",)" + empty + "}"},
        {"host with a line feed", "{\"host\":\"exa\\nmple.org\"}", "{" + empty + "}"},
        {"empty host", R"({"host":""})", "{" + empty + "}"},
        {"host not a text", R"({"host":{"a":"b"}})", "{" + empty + "}"},
        {"offset 70000 restores as 0",
         R"({"tcpPortMappings":[{"portRange":{"firstPort":"5060","count":"10"},"offset":"70000"}]})",
         R"({"tcpPortMappings":[{"offset":0,"portRange":{"count":10,"firstPort":5060}}],"udpPortMappings":[]})"},
        {"offset -65535 kept", R"({"udpPortMappings":[{"portRange":{"firstPort":"1","count":"0"},"offset":"-65535"}]})",
         R"({"tcpPortMappings":[],"udpPortMappings":[{"offset":-65535,"portRange":{"count":0,"firstPort":1}}]})"},
        {"mapping without portRange skipped, the others in order",
         R"({"tcpPortMappings":[{"portRange":{"firstPort":"1","count":"1"}},{"offset":"5"},"text",)"
         R"({"portRange":{"firstPort":"0","count":"1"}},{"portRange":{"firstPort":"2","count":"65536"}},)"
         R"({"portRange":"x"},{"portRange":{"firstPort":"3","count":"1"},"offset":"2"}]})",
         R"({"tcpPortMappings":[{"offset":0,"portRange":{"count":1,"firstPort":1}},)"
         R"({"offset":2,"portRange":{"count":1,"firstPort":3}}],"udpPortMappings":[]})"},
        {"lists not stores", R"({"tcpPortMappings":"x","udpPortMappings":"y","other":"z"})", "{" + empty + "}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = intest::storeFromJson(c.store);
        ASSERT_TRUE(store);
        auto options = pb::adopt(inMapStaticOptionsRestore(store.get()));
        auto stored = pb::adopt(inMapStaticOptionsStore(options.get()));
        EXPECT_EQ(intest::json(stored.get()), c.stored);
        // The stored form has to be a fixed point: restoring it and storing again yields the same
        // text, so nothing is lost or altered on a second pass.
        EXPECT_EQ(json(inMapStaticOptionsStore(pb::adopt(inMapStaticOptionsRestore(stored.get())).get())), c.stored);
    }
}

// Options and mappings behave as values when changed through a reference, yet Equals compares
// identity. Both halves of this test use a second holder to show that a change does not reach it.
TEST(InMapStaticOptionsTest, ValuesCopyOnWriteAndCompareAsObjects)
{
    auto options = pb::adopt(inMapStaticOptionsCreate());
    // The second reference makes the object shared. The next setter must therefore give options an
    // object of its own and leave this one as it was.
    auto shared = options;
    inMapStaticOptionsSetHost(options.ptr(), str("example.org").get());
    inMapStaticOptionsAppendTcpPortMapping(options.ptr(), tcpMapping(5060, 10, 1000).get());
    EXPECT_NE(options.get(), shared.get());
    EXPECT_FALSE(inMapStaticOptionsHasHost(shared.get()));
    EXPECT_EQ(inMapStaticOptionsTcpPortMappingsLength(shared.get()), 0);
    // A copy with the same content is still another object, so Equals says false. Code that wants
    // to compare contents can compare the stored forms.
    EXPECT_FALSE(inMapStaticOptionsEquals(options.get(), pb::adopt(inMapStaticOptionsCreateFrom(options.get())).get()));
    inMapStaticOptionsDelHost(options.ptr());
    EXPECT_FALSE(inMapStaticOptionsHasHost(options.get()));

    auto mapping = tcpMapping(5060, 10, 1000);
    auto held = mapping;
    // The mapping is shared with held at this point, so this call splits them. The range set next
    // then changes only the new object, and held keeps 5060, 10 and 1000.
    inMapStaticTcpPortMappingSetOffset(mapping.ptr(), -5);
    inMapStaticTcpPortMappingSetPortRange(mapping.ptr(), pb::adopt(inTcpPortRangeCreate(7, 1)).get());
    EXPECT_EQ(inMapStaticTcpPortMappingOffset(held.get()), 1000);
    EXPECT_EQ(intest::show(inMapStaticTcpPortMappingObj(held.get())), "firstPort=5060, count=10, offset=1000");
    EXPECT_EQ(intest::show(inMapStaticTcpPortMappingObj(mapping.get())), "firstPort=7, count=1, offset=-5");
    // The getter hands its caller a reference to release, hence the adopt around it.
    EXPECT_EQ(inTcpPortRangeFirstPort(pb::adopt(inMapStaticTcpPortMappingPortRange(mapping.get())).get()), 7);
    // A count of 0 and an offset of 65535 are both limits that the setters accept.
    EXPECT_EQ(intest::show(inMapStaticUdpPortMappingObj(udpMapping(1, 0, 65535).get())),
              "firstPort=1, count=0, offset=65535");
    EXPECT_FALSE(
        inMapStaticTcpPortMappingEquals(held.get(), pb::adopt(inMapStaticTcpPortMappingCreateFrom(held.get())).get()));
}

/* One kind's eleven list operations, so that the model test runs on both. */
template <class Mapping>
struct ListOps {
    // Function pointers let one template drive both kinds. Operations that change the list take
    // the address of the options pointer, since copy on write may replace the object.
    PB_INT (*length)(inMapStaticOptions *);
    // The vector returned here and the mapping returned by at belong to the caller, which adopts
    // them.
    pbVector *(*vector)(inMapStaticOptions *);
    void (*setVector)(inMapStaticOptions **, pbVector *);
    void (*clear)(inMapStaticOptions **);
    Mapping *(*at)(inMapStaticOptions *, PB_INT);
    void (*setAt)(inMapStaticOptions **, PB_INT, Mapping *);
    void (*delAt)(inMapStaticOptions **, PB_INT);
    void (*append)(inMapStaticOptions **, Mapping *);
    void (*prepend)(inMapStaticOptions **, Mapping *);
    void (*insert)(inMapStaticOptions **, PB_INT, Mapping *);
    // Takes first port, count and offset, and returns a reference that is already adopted.
    pb::Ref<Mapping> (*make)(PB_INT, PB_INT, PB_INT);
};

// The entries are matched to the fields by position. Append and prepend have the same signature,
// as do setAt and insert, so swapping two of them would still compile.
const ListOps<inMapStaticTcpPortMapping> kTcp = {inMapStaticOptionsTcpPortMappingsLength,
                                                 inMapStaticOptionsTcpPortMappingsVector,
                                                 inMapStaticOptionsSetTcpPortMappingsVector,
                                                 inMapStaticOptionsClearTcpPortMappings,
                                                 inMapStaticOptionsTcpPortMappingAt,
                                                 inMapStaticOptionsSetTcpPortMappingAt,
                                                 inMapStaticOptionsDelTcpPortMappingAt,
                                                 inMapStaticOptionsAppendTcpPortMapping,
                                                 inMapStaticOptionsPrependTcpPortMapping,
                                                 inMapStaticOptionsInsertTcpPortMapping,
                                                 tcpMapping};
// The length, vector, clear and delete functions have the same types for both kinds. A TCP
// function placed here by mistake would compile and work on the wrong list.
const ListOps<inMapStaticUdpPortMapping> kUdp = {inMapStaticOptionsUdpPortMappingsLength,
                                                 inMapStaticOptionsUdpPortMappingsVector,
                                                 inMapStaticOptionsSetUdpPortMappingsVector,
                                                 inMapStaticOptionsClearUdpPortMappings,
                                                 inMapStaticOptionsUdpPortMappingAt,
                                                 inMapStaticOptionsSetUdpPortMappingAt,
                                                 inMapStaticOptionsDelUdpPortMappingAt,
                                                 inMapStaticOptionsAppendUdpPortMapping,
                                                 inMapStaticOptionsPrependUdpPortMapping,
                                                 inMapStaticOptionsInsertUdpPortMapping,
                                                 udpMapping};

// Applies the same random operations to the options and to a std::vector, and compares them as it
// goes. The seed fixes the sequence of draws, so a failing step can be reproduced in the same
// build.
template <class Mapping>
void runListModel(const ListOps<Mapping> &ops, uint64_t seed)
{
    auto options = pb::adopt(inMapStaticOptionsCreate());
    // Holding references keeps the model's mappings alive, so an address cannot be reused by
    // another mapping and the comparisons by pointer stay meaningful.
    std::vector<pb::Ref<Mapping>> model;
    uint64_t state = seed;
    auto next = [&state](uint64_t bound) {
        // A linear congruential step in unsigned arithmetic, where overflow wraps by definition.
        // The result is taken from the upper bits because the low bits of such a generator repeat
        // quickly. The bound must not be 0.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (PB_INT)((state >> 33) % bound);
    };
    for (int step = 0; step < 3000; step++) {
        // Holding the old value makes the object shared, so each change in this step has to go
        // through the copying path.
        auto earlier = options;  // a holder whose value must not change
        const PB_INT lengthBefore = ops.length(earlier.get());
        // First ports run from 1 to 65535, counts from 0 to 65535 and offsets from -1 to 1, all
        // accepted by the setters.
        auto mapping = ops.make(1 + next(65535), next(65536), next(3) - 1);
        const PB_INT n = (PB_INT)model.size();
        // Cases 4 and up need an existing element. With an empty list only 0 to 3 are drawn, which
        // also keeps next(n) from dividing by zero.
        switch (next(n > 0 ? 8 : 4)) {
            case 0:
                ops.append(options.ptr(), mapping.get());
                model.push_back(mapping);
                break;
            case 1:
                ops.prepend(options.ptr(), mapping.get());
                model.insert(model.begin(), mapping);
                break;
            case 2: {
                // An index equal to the length is allowed and inserts at the end, hence n + 1
                // choices.
                PB_INT idx = next(n + 1);
                ops.insert(options.ptr(), idx, mapping.get());
                model.insert(model.begin() + idx, mapping);
                break;
            }
            case 3:
                // Clearing is kept rare so that the list can grow. Three cases in eight add and
                // one removes, about a quarter of an element per step, and a clear comes about
                // once in 160 steps, so lists reach some 40 elements in between.
                if (next(20) == 0) {
                    ops.clear(options.ptr());
                    model.clear();
                }
                break;
            case 4: {
                PB_INT idx = next(n);
                ops.setAt(options.ptr(), idx, mapping.get());
                model[idx] = mapping;
                break;
            }
            case 5: {
                PB_INT idx = next(n);
                ops.delAt(options.ptr(), idx);
                model.erase(model.begin() + idx);
                break;
            }
            case 6: {
                // The vector round trip: what comes out goes back in unchanged.
                auto vec = pb::adopt(ops.vector(options.get()));
                ops.setVector(options.ptr(), vec.get());
                break;
            }
            default: {
                PB_INT idx = next(n);
                // The pointers are compared, so the list must return the very mapping that was put
                // in and not an equal copy.
                EXPECT_EQ(pb::adopt(ops.at(options.get(), idx)).get(), model[idx].get());
                break;
            }
        }
        // This stops at the first difference in length, because later indices are drawn from the
        // model's size and could lie outside the real list.
        ASSERT_EQ(ops.length(options.get()), (PB_INT)model.size()) << "step " << step;
        ASSERT_EQ(ops.length(earlier.get()), lengthBefore);
    }
    auto vec = pb::adopt(ops.vector(options.get()));
    ASSERT_EQ(pbVectorLength(vec.get()), (PB_INT)model.size());
    // The lengths agree by now, so the index is valid on both sides. This pass checks the order of
    // the whole list, of which the loop above sees single elements only.
    for (size_t i = 0; i < model.size(); i++)
        EXPECT_EQ(pb::adopt(pbVectorObjAt(vec.get(), (PB_INT)i)).get(), (pbObj *)model[i].get());
}

TEST(InMapStaticOptionsTest, ListOperationsFollowAVectorModel)
{
    // Different seeds give the two kinds different sequences of operations.
    runListModel(kTcp, 1);
    runListModel(kUdp, 2);
}

// Builds stores that are partly invalid. The first store call gives the normalised form, and a
// further restore and store must not change it.
TEST(InMapStaticOptionsTest, SeededRandomStoreRestoreStoreIsStable)
{
    // Under a second at -O0 under ASan; raise the rounds to sweep further.
    const char *hosts[] = {"example.org",
                           "192.0.2.1",
                           "::1",
                           "",
                           "a b",
                           "exa\nmple",
                           ("b\xc3\xbc"
                            "cher.de"),
                           "-.x",
                           "1.2.3",
                           "10.0.0.256"};
    // The first five are allowed and the rest are out of range. The minimum is the hardest, since
    // its absolute value does not fit in a PB_INT.
    const PB_INT offsets[] = {0, 1, -1, 65535, -65535, 65536, -65536, 70000, std::numeric_limits<PB_INT>::min()};
    uint64_t state = 0x5eed;
    auto next = [&state](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (PB_INT)((state >> 33) % bound);
    };
    auto randomMappings = [&] {
        auto array = pb::adopt(pbStoreCreateArray());
        // Gives an array of none to three mappings.
        for (PB_INT i = next(4); i > 0; i--) {
            auto mapping = pb::adopt(pbStoreCreate());
            // About one mapping in five has no portRange, which makes restoring drop it.
            if (next(5)) {
                auto range = pb::adopt(pbStoreCreate());
                // The drawn values run from -1 to 65536, so both just reach past the limits of 1
                // to 65535 for a first port and 0 to 65535 for a count.
                pbStoreSetValueIntCstr(range.ptr(), "firstPort", -1, next(65538) - 1);
                pbStoreSetValueIntCstr(range.ptr(), "count", -1, next(65538) - 1);
                pbStoreSetStoreCstr(mapping.ptr(), "portRange", -1, range.get());
            }
            // Half of the mappings have no offset, which restores as 0.
            if (next(2)) pbStoreSetValueIntCstr(mapping.ptr(), "offset", -1, offsets[next(9)]);
            pbStoreAppendStore(array.ptr(), mapping.get());
        }
        return array;
    };
    for (int round = 0; round < 500; round++) {
        auto store = pb::adopt(pbStoreCreate());
        if (next(2)) pbStoreSetValueCstr(store.ptr(), "host", -1, str(hosts[next(10)]).get());
        if (next(4)) pbStoreSetStoreCstr(store.ptr(), "tcpPortMappings", -1, randomMappings().get());
        if (next(4)) pbStoreSetStoreCstr(store.ptr(), "udpPortMappings", -1, randomMappings().get());
        auto first = pb::adopt(inMapStaticOptionsStore(pb::adopt(inMapStaticOptionsRestore(store.get())).get()));
        auto second = pb::adopt(inMapStaticOptionsStore(pb::adopt(inMapStaticOptionsRestore(first.get())).get()));
        // The two stored forms are compared, not the input, because the input may hold parts that
        // restoring drops. On a failure the input is printed so that the round can be repeated by
        // hand.
        ASSERT_TRUE(pbStoreEquals(first.get(), second.get())) << intest::json(store.get());
    }
}

// Each checked statement runs in a child process, so an aborted call leaves the objects here
// untouched and they can be used again for the next check.
TEST(InMapStaticOptionsDeathTest, ProgrammingErrorsAbort)
{
    const std::string tcpFile = "source/in/map_static/in_map_static_tcp_port_mapping";
    const std::string udpFile = "source/in/map_static/in_map_static_udp_port_mapping";
    const std::string optionsFile = "source/in/map_static/in_map_static_options";
    auto tcp = tcpMapping(1, 1, 0);
    auto udp = udpMapping(1, 1, 0);
    // 65536 is the first value past the limit. The minimum shows that the check takes the absolute
    // value with saturation, as a plain negation would overflow.
    for (PB_INT offset : {PB_INT(65536), std::numeric_limits<PB_INT>::min()}) {
        SCOPED_TRACE(offset);
        EXPECT_DEATH(inMapStaticTcpPortMappingSetOffset(tcp.ptr(), offset),
                     pbtest::abortReport(tcpFile, "offset == 0 || IN_TCP_PORT_OK( pbIntAbsSaturating( offset ) )"));
        EXPECT_DEATH(inMapStaticUdpPortMappingSetOffset(udp.ptr(), offset),
                     pbtest::abortReport(udpFile, "offset == 0 || IN_UDP_PORT_OK( pbIntAbsSaturating( offset ) )"));
    }
    auto options = pb::adopt(inMapStaticOptionsCreate());
    // These are hosts that restoring silently leaves out. Setting them directly is a programming
    // error and aborts.
    for (const char *host : {"", "exa\nmple.org"}) {
        SCOPED_TRACE(host);
        EXPECT_DEATH(inMapStaticOptionsSetHost(options.ptr(), str(host).get()),
                     pbtest::abortReport(optionsFile, "in___MapStaticOptionsHostOk( host )"));
    }
    // A pbVector takes objects of differing sorts, so the setter has to check the elements itself.
    // A UDP mapping in the TCP list must abort, and below the reverse.
    auto wrong = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(wrong.ptr(), inMapStaticUdpPortMappingObj(udp.get()));
    EXPECT_DEATH(inMapStaticOptionsSetTcpPortMappingsVector(options.ptr(), wrong.get()),
                 pbtest::abortReport(optionsFile, "pbVectorContainsOnly( vec, inMapStaticTcpPortMappingSort() )"));
    pbVectorClear(wrong.ptr());
    pbVectorAppendObj(wrong.ptr(), inMapStaticTcpPortMappingObj(tcp.get()));
    EXPECT_DEATH(inMapStaticOptionsSetUdpPortMappingsVector(options.ptr(), wrong.get()),
                 pbtest::abortReport(optionsFile, "pbVectorContainsOnly( vec, inMapStaticUdpPortMappingSort() )"));
    EXPECT_DEATH(inMapStaticOptionsAppendTcpPortMapping(options.ptr(), nullptr),
                 pbtest::abortReport(optionsFile, "mapping"));
    // The options still have no mappings, so index 0 is already out of range.
    EXPECT_DEATH(inMapStaticOptionsTcpPortMappingAt(options.get(), 0), "");
    EXPECT_DEATH(inMapStaticTcpPortMappingCreate(nullptr), pbtest::abortReport(tcpFile, "portRange"));
    EXPECT_DEATH(inMapStaticOptionsRestore(nullptr), pbtest::abortReport(optionsFile, "store"));
}

}  // namespace

}  // namespace in_map_static_options_test
