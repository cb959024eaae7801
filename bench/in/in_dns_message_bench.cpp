/* Decoding DNS messages beside ldns's ldns_wire2pkt, which builds objects of every record as ours
   does, and glibc's parser for reference (ns_initparse, ns_parserr of every record and
   ns_name_uncompress of every name in the data, the work a caller of res_send does to read one).
   Ten messages, from a lone question to a 64 KiB answer of 4000 CNAME records whose names are each
   a label joined by a pointer to the question's name; the argument is the message's index. */
#include <arpa/nameser.h>
#include <benchmark/benchmark.h>
#include <ldns/ldns.h>
#include <resolv.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_heap.h"
#include "bench_peer.h"
#include "in/dns/in_dns_message.h"
#include "in/dns/in_dns_message_decode.h"
#include "pb/runtime/pb_ref.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum : unsigned { kA = 1, kNs = 2, kCname = 5, kSoa = 6, kMx = 15, kTxt = 16, kAaaa = 28, kSrv = 33 };

/* A message under construction: the question "_sip._udp.example.com" at offset 12, its
   "example.com" at 22; names in records are labels ended by a pointer to one of them. */
struct Message {
    Bytes b;
    unsigned counts[4] = {1, 0, 0, 0};

    void put16(unsigned v)
    {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
    }
    void put32(unsigned v)
    {
        put16(v >> 16);
        put16(v & 0xffff);
    }
    void name(const std::string &label, unsigned pointer)
    {
        if (!label.empty()) {
            b.push_back((uint8_t)label.size());
            b.insert(b.end(), label.begin(), label.end());
        }
        b.insert(b.end(), {(uint8_t)(0xC0 | pointer >> 8), (uint8_t)pointer});
    }
    Message()
    {
        b.resize(12);
        for (const char *label : {"_sip", "_udp", "example", "com"}) {
            b.push_back((uint8_t)strlen(label));
            b.insert(b.end(), label, label + strlen(label));
        }
        b.push_back(0);
        put16(kSrv);
        put16(1);
    }
    /* A record of a section (1 answer, 2 authority, 3 additional) owned by the question's name;
       data writes its RDATA, whose length is filled in after. */
    template <class Data>
    void record(int section, unsigned type, Data data)
    {
        counts[section]++;
        b.insert(b.end(), {0xC0, 12});
        put16(type);
        put16(1);
        put32(300);
        const size_t at = b.size();
        put16(0);
        data();
        const size_t length = b.size() - at - 2;
        b[at] = (uint8_t)(length >> 8);
        b[at + 1] = (uint8_t)length;
    }
    Bytes done()
    {
        Bytes out = b;
        const unsigned header[6] = {1, 0x8180, counts[0], counts[1], counts[2], counts[3]};
        for (int i = 0; i < 6; i++) {
            out[2 * i] = (uint8_t)(header[i] >> 8);
            out[2 * i + 1] = (uint8_t)header[i];
        }
        return out;
    }
};

std::string host(int i) { return "h" + std::to_string(i); }

const std::vector<Bytes> &messages()
{
    static const std::vector<Bytes> all = [] {
        // The tables of a 64 KiB answer, ours and ldns's, are fresh pages otherwise every round.
        znbench::keepHeapPages();
        std::vector<Bytes> list;
        auto add = [&](auto build) {
            Message m;
            build(m);
            list.push_back(m.done());
        };
        auto a = [](Message &m, int i) { m.record(1, kA, [&] { m.put32(0xC0000200u + (unsigned)i); }); };
        auto aaaa = [](Message &m, int i) {
            m.record(1, kAaaa, [&] {
                m.put32(0x20010db8);
                for (int k = 0; k < 3; k++) m.put32(k == 2 ? (unsigned)i : 0);
            });
        };
        auto cname = [](Message &m, int i) { m.record(1, kCname, [&] { m.name(host(i), 22); }); };
        add([](Message &) {});                                  // 0: a lone question
        add([&](Message &m) { a(m, 1); });                      // 1: one address
        add([&](Message &m) { aaaa(m, 1), aaaa(m, 2); });       // 2: two IPv6 addresses
        add([](Message &m) {                                    // 3: three mail exchangers
            for (int i = 0; i < 3; i++) m.record(1, kMx, [&] { m.put16(10 * i), m.name(host(i), 22); });
        });
        add([](Message &m) {                                    // 4: five services
            for (int i = 0; i < 5; i++)
                m.record(1, kSrv, [&] { m.put16(10), m.put16(i), m.put16(5060), m.name(host(i), 22); });
        });
        add([](Message &m) {                                    // 5: four texts of two strings
            for (int i = 0; i < 4; i++)
                m.record(1, kTxt, [&] {
                    for (const char *s : {"v=spf1 include:example.com ~all", "another string"}) {
                        m.b.push_back((uint8_t)strlen(s));
                        m.b.insert(m.b.end(), s, s + strlen(s));
                    }
                });
        });
        add([&](Message &m) {                                   // 6: no answer, SOA and NS beside
            m.record(2, kSoa, [&] {
                m.name("ns1", 22), m.name("hostmaster", 22);
                for (unsigned v : {2024010101u, 7200u, 3600u, 1209600u, 300u}) m.put32(v);
            });
            for (int i = 0; i < 2; i++) m.record(2, kNs, [&] { m.name("ns" + std::to_string(i), 22); });
            for (int i = 0; i < 2; i++) a(m, i);
        });
        add([&](Message &m) {                                   // 7: twenty names
            for (int i = 0; i < 20; i++) cname(m, i);
        });
        add([&](Message &m) {                                   // 8: 200 addresses of both versions
            for (int i = 0; i < 200; i++) i % 2 ? a(m, i) : aaaa(m, i);
        });
        add([&](Message &m) {                                   // 9: 4000 names, 64 KiB
            for (int i = 0; i < 4000; i++) cname(m, i);
        });
        return list;
    }();
    return all;
}

void BM_DnsDecode_Ours(benchmark::State &state)
{
    const Bytes &wire = messages()[(size_t)state.range(0)];
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(wire.data(), (PB_INT)wire.size()));
    for (auto _ : state) {
        auto msg = pb::adopt(inDnsMessageTryDecode(buf.get()));
        if (!msg) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(msg.get());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)wire.size());
}

void BM_DnsDecode_Ldns(benchmark::State &state)
{
    const Bytes &wire = messages()[(size_t)state.range(0)];
    for (auto _ : state) {
        ldns_pkt *pkt = nullptr;
        if (ldns_wire2pkt(&pkt, wire.data(), wire.size()) != LDNS_STATUS_OK) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(pkt);
        ldns_pkt_free(pkt);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)wire.size());
}

void BM_DnsDecode_Glibc(benchmark::State &state)
{
    const Bytes &wire = messages()[(size_t)state.range(0)];
    for (auto _ : state) {
        ns_msg handle;
        if (ns_initparse(wire.data(), (int)wire.size(), &handle) != 0) state.SkipWithError("not parsed");
        char name[NS_MAXDNAME];
        for (ns_sect section : {ns_s_an, ns_s_ns, ns_s_ar})
            for (int i = 0, n = ns_msg_count(handle, section); i < n; i++) {
                ns_rr rr;
                if (ns_parserr(&handle, section, i, &rr) != 0) state.SkipWithError("record");
                const uint8_t *data = ns_rr_rdata(rr);
                int names = 1;
                switch (ns_rr_type(rr)) {
                case ns_t_srv: data += 6; break;
                case ns_t_mx: data += 2; break;
                case ns_t_soa: names = 2; break;
                case ns_t_cname:
                case ns_t_ns: break;
                default: names = 0;
                }
                for (int k = 0; k < names; k++) {
                    const int used = ns_name_uncompress(ns_msg_base(handle), ns_msg_end(handle), data, name, sizeof name);
                    if (used < 0) state.SkipWithError("name");
                    data += used;
                    benchmark::DoNotOptimize(name);
                }
            }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)wire.size());
}

BENCHMARK(BM_DnsDecode_Ours)->DenseRange(0, 9);
BENCHMARK(BM_DnsDecode_Ldns)->DenseRange(0, 9);
BENCHMARK(BM_DnsDecode_Glibc)->DenseRange(0, 9);
ZN_BENCH_PEER(BM_DnsDecode_Ours, BM_DnsDecode_Ldns);
ZN_BENCH_PEER(BM_DnsDecode_Ours, BM_DnsDecode_Glibc);

}  // namespace
