/* Address parsing and printing beside the C library's inet_pton and inet_ntop, over a fixed mix of
   texts. Ours goes from a string to an address object and back to a string; the peer from a C
   string to bytes and back, so the object and string allocations are part of our figures. The
   Cstr forms include making the string from UTF-8, as a caller with a C string pays. */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_peer.h"
#include "in/base/in_address.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Each benchmark is a one-line wrapper that hands a text list, and for the peer an address family,
// to one of five shared loops. The loops go round their list one text per iteration, so a reported
// time is an average over the eight texts, not the cost of one form. The parse loops convert
// inside the timing, while the print loops convert the whole list first and time only the way back
// to text.
const std::vector<std::string> kV6 = {"2001:db8::1",         "fe80::1234:0:0:1",   "::1",
                                      "1:2:3:4:5:6:7:8",     "::ffff:192.168.1.1", "2001:db8:85a3::8a2e:370:7334",
                                      "ff02::1:ff00:1",      "1:0:0:2::3"};
// No loop checks a conversion's result, so a text added to either list has to be valid for its
// family, or the row would time a rejection.
const std::vector<std::string> kV4 = {"192.168.1.1", "10.0.0.1", "255.255.255.255", "8.8.4.4",
                                      "127.0.0.1",   "172.16.254.3", "0.0.0.0",     "203.0.113.77"};

// Run before the timed loop, this keeps the cost of making the strings out of parseOurs; the order
// of the texts is kept.
std::vector<pb::Ref<pbString>> strings(const std::vector<std::string> &texts)
{
    std::vector<pb::Ref<pbString>> out;
    for (const std::string &t : texts) out.push_back(pb::adopt(pbStringCreateFromCstr(t.data(), (PB_INT)t.size())));
    return out;
}

void parseOurs(benchmark::State &state, const std::vector<std::string> &texts)
{
    auto pbs = strings(texts);
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps, so i = 8 reads the first text again. The address is released at the end
        // of each iteration, which puts its release in the timing too.
        auto ina = pb::adopt(inAddressTryCreateFromString(pbs[i++ % pbs.size()].get()));
        benchmark::DoNotOptimize(ina.get());
    }
}

void parseOursCstr(benchmark::State &state, const std::vector<std::string> &texts)
{
    size_t i = 0;
    for (auto _ : state) {
        const std::string &t = texts[i++ % texts.size()];
        auto ina = pb::adopt(inAddressTryCreateFromCstr(t.data(), (PB_INT)t.size()));
        benchmark::DoNotOptimize(ina.get());
    }
}

void parsePeer(benchmark::State &state, const std::vector<std::string> &texts, int family)
{
    // Sixteen bytes hold an IPv6 address; inet_pton writes only the first four for AF_INET.
    unsigned char bytes[16];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(inet_pton(family, texts[i++ % texts.size()].c_str(), bytes));
        benchmark::DoNotOptimize(bytes);
    }
}

void printOurs(benchmark::State &state, const std::vector<std::string> &texts)
{
    std::vector<pb::Ref<inAddress>> addresses;
    // The vector that strings returns lives until this loop ends, so each pbs stays valid while
    // its address is made.
    for (auto &pbs : strings(texts)) addresses.push_back(pb::adopt(inAddressTryCreateFromString(pbs.get())));
    size_t i = 0;
    for (auto _ : state) {
        auto text = pb::adopt(inAddressToString(addresses[i++ % addresses.size()].get()));
        benchmark::DoNotOptimize(text.get());
    }
}

void printPeer(benchmark::State &state, const std::vector<std::string> &texts, int family)
{
    std::vector<std::vector<unsigned char>> addresses;
    for (const std::string &t : texts) {
        addresses.emplace_back(16);
        inet_pton(family, t.c_str(), addresses.back().data());
    }
    // INET6_ADDRSTRLEN has room for the longest IPv6 text with its terminator, and so for IPv4 as
    // well.
    char text[INET6_ADDRSTRLEN];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(inet_ntop(family, addresses[i++ % addresses.size()].data(), text, sizeof text));
        benchmark::DoNotOptimize(text);
    }
}

void BM_InAddressParseV6(benchmark::State &state) { parseOurs(state, kV6); }
void BM_InAddressParseV6Cstr(benchmark::State &state) { parseOursCstr(state, kV6); }
// The family must match the list: given AF_INET, inet_pton would return 0 for these texts and
// write no address.
void BM_InetPtonV6(benchmark::State &state) { parsePeer(state, kV6, AF_INET6); }
void BM_InAddressParseV4(benchmark::State &state) { parseOurs(state, kV4); }
void BM_InAddressParseV4Cstr(benchmark::State &state) { parseOursCstr(state, kV4); }
void BM_InetPtonV4(benchmark::State &state) { parsePeer(state, kV4, AF_INET); }
void BM_InAddressPrintV6(benchmark::State &state) { printOurs(state, kV6); }
void BM_InetNtopV6(benchmark::State &state) { printPeer(state, kV6, AF_INET6); }
void BM_InAddressPrintV4(benchmark::State &state) { printOurs(state, kV4); }
void BM_InetNtopV4(benchmark::State &state) { printPeer(state, kV4, AF_INET); }

BENCHMARK(BM_InAddressParseV6);
BENCHMARK(BM_InAddressParseV6Cstr);
BENCHMARK(BM_InetPtonV6);
BENCHMARK(BM_InAddressParseV4);
BENCHMARK(BM_InAddressParseV4Cstr);
BENCHMARK(BM_InetPtonV4);
BENCHMARK(BM_InAddressPrintV6);
BENCHMARK(BM_InetNtopV6);
BENCHMARK(BM_InAddressPrintV4);
BENCHMARK(BM_InetNtopV4);

ZN_BENCH_PEER(BM_InAddressParseV6, BM_InetPtonV6);
// Both of our parse forms are set against the same inet_pton row, since the C call starts from a C
// string either way.
ZN_BENCH_PEER(BM_InAddressParseV6Cstr, BM_InetPtonV6);
ZN_BENCH_PEER(BM_InAddressParseV4, BM_InetPtonV4);
ZN_BENCH_PEER(BM_InAddressParseV4Cstr, BM_InetPtonV4);

}  // namespace
