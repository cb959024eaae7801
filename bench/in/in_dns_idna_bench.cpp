/* ToASCII and ToUnicode of 100,000 domain names beside libidn's idna_to_ascii_4z and
   idna_to_unicode_8z8z, both allowing unassigned code points with STD 3 off; ToASCII of the same
   names in their ASCII forms (host names as most callers hand them over); and one ASCII name
   alone. The names are seeded: three labels each, a quarter of them with a non-ASCII label. */
#include <benchmark/benchmark.h>
#include <idna.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "in/dns/in_dns_idna.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

namespace {

// One seeded set of names feeds all the batch rows in the shape each function takes: string
// objects for ours, zero-terminated code point arrays for idna_to_ascii_4z and UTF-8 for
// idna_to_unicode_8z8z. The set is built on the first call of names(), which gets the ASCII forms
// from our own ToASCII, so libidn's ASCII rows read names our encoder made. Every iteration of a
// batch row walks the whole set, and its item count turns the time into names per second.
constexpr int kNames = 100000;

// The five vectors run in parallel: index i is the same name in each. The Chars arrays end in a 0
// because idna_to_ascii_4z takes no length.
struct Names {
    std::vector<pb::Ref<pbString>> unicode, ascii;
    std::vector<std::vector<uint32_t>> unicodeChars, asciiChars;
    std::vector<std::string> asciiUtf8;
};

const Names &names()
{
    // The initialiser runs once, and each benchmark calls names() before its loop, so building the
    // set is not timed.
    static const Names all = [] {
        Names n;
        std::mt19937_64 rng(42);
        // Both ends are inclusive: labels have 3 to 10 characters, and pick gives 0 one time in
        // four.
        std::uniform_int_distribution<int> length(3, 10), letter('a', 'z'), latin(0xE0, 0xFF), pick(0, 3);
        for (int i = 0; i < kNames; i++) {
            std::u32string name;
            for (int label = 0; label < 3; label++) {
                if (label) name += U'.';
                // Testing label first means pick is drawn once per name; another order would shift
                // the random sequence and change all the names after it.
                const bool wide = label == 0 && pick(rng) == 0;
                // Odd k takes the non-ASCII letter: a wide label of length 5 counts k = 5, 4, 3,
                // 2, 1 and alternates, starting and ending with one.
                for (int k = length(rng); k > 0; k--) name += (char32_t)(wide && (k & 1) ? latin(rng) : letter(rng));
            }
            // The cast relies on PB_CHAR being a 32-bit code point, as char32_t is.
            auto s = pb::adopt(pbStringCreateFromCharsCopy(reinterpret_cast<const PB_CHAR *>(name.data()), (PB_INT)name.size()));
            // The result is used unchecked, so the generator may only make names ToASCII accepts;
            // ten characters stay far below the 63 octets of a DNS label.
            auto a = pb::adopt(inDnsIdnaDomainNameToAscii(s.get()));
            std::vector<uint32_t> chars(name.begin(), name.end());
            chars.push_back(0);
            PB_INT size = 0;
            char *utf8 = pbStringConvertToCstr(a.get(), PB_TRUE, &size);
            n.asciiUtf8.emplace_back(utf8);
            // Widening byte by byte gives code points only because the text is ASCII. It reads the
            // element just appended, so it must come after that line.
            n.asciiChars.emplace_back(n.asciiUtf8.back().begin(), n.asciiUtf8.back().end());
            n.asciiChars.back().push_back(0);
            pbMemFree(utf8);
            n.unicode.push_back(std::move(s));
            n.ascii.push_back(std::move(a));
            n.unicodeChars.push_back(std::move(chars));
        }
        return n;
    }();
    return all;
}

void BM_IdnaToAscii_Ours(benchmark::State &state)
{
    const Names &n = names();
    for (auto _ : state)
        for (const auto &s : n.unicode) benchmark::DoNotOptimize(pb::adopt(inDnsIdnaDomainNameToAscii(s.get())).get());
    state.SetItemsProcessed((int64_t)state.iterations() * kNames);
}
BENCHMARK(BM_IdnaToAscii_Ours)->Unit(benchmark::kMillisecond);

void BM_IdnaToAscii_Libidn(benchmark::State &state)
{
    const Names &n = names();
    for (auto _ : state)
        for (const auto &chars : n.unicodeChars) {
            // Reset for each name, so that free has a null pointer to take if the call fails
            // without setting it.
            char *out = nullptr;
            benchmark::DoNotOptimize(idna_to_ascii_4z(chars.data(), &out, IDNA_ALLOW_UNASSIGNED));
            free(out);
        }
    state.SetItemsProcessed((int64_t)state.iterations() * kNames);
}
BENCHMARK(BM_IdnaToAscii_Libidn)->Unit(benchmark::kMillisecond);

void BM_IdnaToAsciiAsciiNames_Ours(benchmark::State &state)
{
    const Names &n = names();
    for (auto _ : state)
        for (const auto &s : n.ascii) benchmark::DoNotOptimize(pb::adopt(inDnsIdnaDomainNameToAscii(s.get())).get());
    state.SetItemsProcessed((int64_t)state.iterations() * kNames);
}
BENCHMARK(BM_IdnaToAsciiAsciiNames_Ours)->Unit(benchmark::kMillisecond);

void BM_IdnaToAsciiAsciiNames_Libidn(benchmark::State &state)
{
    const Names &n = names();
    for (auto _ : state)
        for (const auto &chars : n.asciiChars) {
            char *out = nullptr;
            benchmark::DoNotOptimize(idna_to_ascii_4z(chars.data(), &out, IDNA_ALLOW_UNASSIGNED));
            free(out);
        }
    state.SetItemsProcessed((int64_t)state.iterations() * kNames);
}
BENCHMARK(BM_IdnaToAsciiAsciiNames_Libidn)->Unit(benchmark::kMillisecond);

// Only the names with a non-ASCII first label, about a quarter, have anything to decode here.
void BM_IdnaToUnicode_Ours(benchmark::State &state)
{
    const Names &n = names();
    for (auto _ : state)
        for (const auto &s : n.ascii) benchmark::DoNotOptimize(pb::adopt(inDnsIdnaDomainNameToUnicode(s.get())).get());
    state.SetItemsProcessed((int64_t)state.iterations() * kNames);
}
BENCHMARK(BM_IdnaToUnicode_Ours)->Unit(benchmark::kMillisecond);

void BM_IdnaToUnicode_Libidn(benchmark::State &state)
{
    const Names &n = names();
    for (auto _ : state)
        for (const auto &utf8 : n.asciiUtf8) {
            char *out = nullptr;
            benchmark::DoNotOptimize(idna_to_unicode_8z8z(utf8.c_str(), &out, IDNA_ALLOW_UNASSIGNED));
            free(out);
        }
    state.SetItemsProcessed((int64_t)state.iterations() * kNames);
}
BENCHMARK(BM_IdnaToUnicode_Libidn)->Unit(benchmark::kMillisecond);

// One string made before the loop shows the cost of a single call, without the memory traffic of
// walking 100,000 names.
void BM_IdnaToAsciiOneAsciiName(benchmark::State &state)
{
    auto name = pb::adopt(pbStringCreateFromCstr("www.example.com", -1));
    for (auto _ : state) benchmark::DoNotOptimize(pb::adopt(inDnsIdnaDomainNameToAscii(name.get())).get());
}
BENCHMARK(BM_IdnaToAsciiOneAsciiName);

ZN_BENCH_PEER(BM_IdnaToAscii_Ours, BM_IdnaToAscii_Libidn);
ZN_BENCH_PEER(BM_IdnaToAsciiAsciiNames_Ours, BM_IdnaToAsciiAsciiNames_Libidn);
ZN_BENCH_PEER(BM_IdnaToUnicode_Ours, BM_IdnaToUnicode_Libidn);

}  // namespace
