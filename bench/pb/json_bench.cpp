/* JSON: three generated documents of about 2 MB (string-heavy, objects with integers, number
   arrays; tools/json/gen-bench-docs) decoded and encoded beside nlohmann::json and RapidJSON's
   DOM, and objects of 10^4 .. 10^6 members decoded in sorted and in random member order. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/json/pb_json_decode.h"
#include "pb/json/pb_json_encode.h"
#include "pb/json/pb_json_flags.h"
#include "pb/runtime/pb_ref.h"

namespace {

const char *const kDocs[] = {"strings", "objects", "numbers"};
constexpr PB_INT kPacked = PB_JSON_FLAG_ENCODE_SINGLE_LINE | PB_JSON_FLAG_ENCODE_PACKED;

/* The documents, made once by the seeded generator (run from the top of the tree, as make bench does). */
const std::string &document(int which)
{
    static std::map<int, std::string> docs;
    auto found = docs.find(which);
    if (found != docs.end()) return found->second;
    const std::string folder = "build/bench/json-docs";
    const std::string path = folder + "/" + kDocs[which] + ".json";
    if (!std::ifstream(path).good()) {
        const std::string command = "python3 tools/json/gen-bench-docs " + folder + " 2022";
        if (system(command.c_str()) != 0) fprintf(stderr, "could not run %s\n", command.c_str());
    }
    std::ifstream in(path, std::ios::binary);
    return docs[which] = std::string(std::istreambuf_iterator<char>(in), {});
}

pb::Ref<pbBuffer> bufferOf(const std::string &bytes)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
}

pb::Ref<pbJsonValue> decodeOurs(pbBuffer *buf)
{
    auto result = pb::adopt(pbJsonDecode(buf, nullptr));
    return pb::adopt(pbJsonDecodeResultValue(result.get()));
}

bool ready(benchmark::State &state, const std::string &doc)
{
    if (!doc.empty()) return true;
    state.SkipWithError("no document (python3 tools/json/gen-bench-docs)");
    return false;
}

void BM_JsonDecode(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    auto buf = bufferOf(doc);
    for (auto _ : state) {
        auto value = decodeOurs(buf.get());
        if (!value) state.SkipWithError("refused");
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
    state.SetLabel(kDocs[state.range(0)]);
}

void BM_JsonDecodeNlohmann(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    for (auto _ : state) {
        auto value = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
    state.SetLabel(kDocs[state.range(0)]);
}

void BM_JsonDecodeRapidJson(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    for (auto _ : state) {
        rapidjson::Document value;
        value.Parse(doc.data(), doc.size());
        if (value.HasParseError()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
    state.SetLabel(kDocs[state.range(0)]);
}

/* Encoding to UTF-8 bytes, packed (the peers' compact form). */
void BM_JsonEncode(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    auto value = decodeOurs(bufferOf(doc).get());
    int64_t bytes = 0;
    for (auto _ : state) {
        auto out = pb::adopt(pbJsonEncodeWithFlags(value.get(), kPacked));
        bytes += pbBufferLength(out.get());
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(kDocs[state.range(0)]);
}

void BM_JsonEncodeNlohmann(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    auto value = nlohmann::json::parse(doc);
    int64_t bytes = 0;
    for (auto _ : state) {
        std::string out = value.dump();
        bytes += (int64_t)out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(kDocs[state.range(0)]);
}

void BM_JsonEncodeRapidJson(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    rapidjson::Document value;
    value.Parse(doc.data(), doc.size());
    int64_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        value.Accept(writer);
        bytes += (int64_t)out.GetSize();
        benchmark::DoNotOptimize(out.GetString());
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(kDocs[state.range(0)]);
}

/* {"m0000000":0,...} with n members, in name order or shuffled. */
std::string objectOf(int64_t n, bool shuffled)
{
    std::vector<int64_t> order((size_t)n);
    for (int64_t i = 0; i < n; i++) order[(size_t)i] = i;
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937_64(42));
    std::string out = "{";
    char buf[48];
    for (int64_t i : order) {
        snprintf(buf, sizeof buf, "%s\"m%07lld\":%lld", out.size() > 1 ? "," : "", (long long)i, (long long)i);
        out += buf;
    }
    return out + "}";
}

void BM_JsonDecodeObject(benchmark::State &state)
{
    const bool shuffled = state.range(1) != 0;
    auto buf = bufferOf(objectOf(state.range(0), shuffled));
    for (auto _ : state) {
        auto value = decodeOurs(buf.get());
        if (!value) state.SkipWithError("refused");
        benchmark::DoNotOptimize(value.get());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
    state.SetLabel(shuffled ? "random order" : "sorted");
}

/* The decoder alone, from text: without the conversion from UTF-8. */
void BM_JsonDecodeText(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    auto text = pb::adopt(pbStringCreateFromUtf8(doc.data(), (PB_INT)doc.size()));
    for (auto _ : state) {
        auto result = pb::adopt(pbJsonDecodeString(text.get(), nullptr));
        benchmark::DoNotOptimize(result.get());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
    state.SetLabel(kDocs[state.range(0)]);
}

}  // namespace

/* The first decode of a document pays for the pages the heap grows into; every library gets a warm-up
   so that the figures compare steady decoding, not the kernel's page clearing. */
#define ZN_JSON_BENCHMARK(fn) BENCHMARK(fn)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3)

ZN_JSON_BENCHMARK(BM_JsonDecode);
ZN_JSON_BENCHMARK(BM_JsonDecodeText);
ZN_JSON_BENCHMARK(BM_JsonDecodeNlohmann);
ZN_JSON_BENCHMARK(BM_JsonDecodeRapidJson);
ZN_JSON_BENCHMARK(BM_JsonEncode);
ZN_JSON_BENCHMARK(BM_JsonEncodeNlohmann);
ZN_JSON_BENCHMARK(BM_JsonEncodeRapidJson);
BENCHMARK(BM_JsonDecodeObject)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.3);
