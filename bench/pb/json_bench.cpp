/* JSON: three generated documents of about 2 MB (string-heavy, objects with integers, number
   arrays; tools/json/gen-bench-docs) decoded and encoded beside nlohmann::json and RapidJSON's
   DOM, and objects of 10^4 .. 10^6 members decoded in sorted and in random member order. As a
   configuration reader uses it: decode and a walk that reads every member name and value through
   the public reads (beside it, the library's borrowed in-place reads), warm and as the first thing
   a fresh process does (with its peak memory), and encoding a tree of reals built through the API. */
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

#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_peer.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/json/pb_json_decode.h"
#include "pb/json/pb_json_encode.h"
#include "pb/json/pb_json_flags.h"
#include "pb/json/pb_json_type.h"
#include "pb/json/pb_json_value.h"
#include "pb/json/pb_json_value_private.h"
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

/* Encodes the tree every iteration; the bytes written. */
int64_t encodeRapidJson(benchmark::State &state, const rapidjson::Value &value)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        value.Accept(writer);
        bytes += (int64_t)out.GetSize();
        benchmark::DoNotOptimize(out.GetString());
    }
    return bytes;
}

void BM_JsonEncodeRapidJson(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    rapidjson::Document value;
    value.Parse(doc.data(), doc.size());
    state.SetBytesProcessed(encodeRapidJson(state, value));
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

/* ---- decode and walk ------------------------------------------------------------------------ */

/* What a walk reads, folded so that nothing can be left out. */
struct Sum {
    uint64_t h = 0;
    void add(uint64_t v) { h = h * 31 + v; }
    void add(double v) { add((uint64_t)(int64_t)v); }
};

/* A number is read where it is: a decoded container of numbers makes no values for them. */
template <class Read>
bool walkNumber(Read read, pbJsonValue *v, PB_INT i, Sum &sum)
{
    PB_BOOL isInt, isReal;
    PB_INT integer;
    PB_REAL real;
    if (!read(v, i, &isInt, &integer, &isReal, &real)) return false;
    if (isInt) sum.add((uint64_t)integer);
    else sum.add(real);
    return true;
}

/* A string is read where it is too: its code points, without a value or a string for it. */
template <class Read>
bool walkString(Read read, pbJsonValue *v, PB_INT i, Sum &sum)
{
    const PB_CHAR *chars;
    PB_INT length;
    if (!read(v, i, &chars, &length)) return false;
    sum.add((uint64_t)length);
    return true;
}

/* Reads every member name and value through the library's borrowed reads, which take no reference
   and read numbers and strings in place: what the public reads cost beyond them. */
void walkBorrowed(pbJsonValue *v, Sum &sum)
{
    switch (pbJsonValueType(v)) {
    case PB_JSON_TYPE_OBJECT:
        for (PB_INT i = 0, n = pbJsonValueObjectMembersLength(v); i < n; i++) {
            sum.add((uint64_t)pbStringLength(pb___JsonValuePeekObjectMemberNameAt(v, i)));
            if (!walkNumber(pb___JsonValueObjectNumberAt, v, i, sum) && !walkString(pb___JsonValueObjectStringAt, v, i, sum))
                walkBorrowed(pb___JsonValuePeekObjectMemberValueAt(v, i), sum);
        }
        break;
    case PB_JSON_TYPE_ARRAY:
        for (PB_INT i = 0, n = pbJsonValueArrayLength(v); i < n; i++)
            if (!walkNumber(pb___JsonValueArrayNumberAt, v, i, sum) && !walkString(pb___JsonValueArrayStringAt, v, i, sum))
                walkBorrowed(pb___JsonValuePeekArrayAt(v, i), sum);
        break;
    case PB_JSON_TYPE_STRING: sum.add((uint64_t)pbStringLength(pb___JsonValuePeekString(v))); break;
    case PB_JSON_TYPE_NUMBER:
        if (pbJsonValueIsInt(v)) sum.add((uint64_t)pbJsonValueInt(v));
        else sum.add(pbJsonValueReal(v));
        break;
    default:
        sum.add((uint64_t)pbJsonValueType(v));
    }
}

/* The walk a caller of the library writes: the public reads, each returning a reference. */
void walkOurs(pbJsonValue *v, Sum &sum)
{
    switch (pbJsonValueType(v)) {
    case PB_JSON_TYPE_OBJECT:
        for (PB_INT i = 0, n = pbJsonValueObjectMembersLength(v); i < n; i++) {
            auto name = pb::adopt(pbJsonValueObjectMemberNameAt(v, i));
            sum.add((uint64_t)pbStringLength(name.get()));
            auto member = pb::adopt(pbJsonValueObjectMemberValueAt(v, i));
            walkOurs(member.get(), sum);
        }
        break;
    case PB_JSON_TYPE_ARRAY:
        for (PB_INT i = 0, n = pbJsonValueArrayLength(v); i < n; i++) {
            auto item = pb::adopt(pbJsonValueArrayAt(v, i));
            walkOurs(item.get(), sum);
        }
        break;
    case PB_JSON_TYPE_STRING: {
        auto text = pb::adopt(pbJsonValueString(v));
        sum.add((uint64_t)pbStringLength(text.get()));
        break;
    }
    case PB_JSON_TYPE_NUMBER:
        if (pbJsonValueIsInt(v)) sum.add((uint64_t)pbJsonValueInt(v));
        else sum.add(pbJsonValueReal(v));
        break;
    default:
        sum.add((uint64_t)pbJsonValueType(v));
    }
}

void walkNlohmann(const nlohmann::json &v, Sum &sum)
{
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            sum.add((uint64_t)it.key().size());
            walkNlohmann(it.value(), sum);
        }
    } else if (v.is_array()) {
        for (const auto &item : v) walkNlohmann(item, sum);
    } else if (v.is_string()) {
        sum.add((uint64_t)v.get_ref<const std::string &>().size());
    } else if (v.is_number_integer()) {
        sum.add((uint64_t)v.get<int64_t>());
    } else if (v.is_number()) {
        sum.add(v.get<double>());
    } else {
        sum.add((uint64_t)v.type());
    }
}

void walkRapidJson(const rapidjson::Value &v, Sum &sum)
{
    if (v.IsObject()) {
        for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
            sum.add((uint64_t)it->name.GetStringLength());
            walkRapidJson(it->value, sum);
        }
    } else if (v.IsArray()) {
        for (const auto &item : v.GetArray()) walkRapidJson(item, sum);
    } else if (v.IsString()) {
        sum.add((uint64_t)v.GetStringLength());
    } else if (v.IsInt64()) {
        sum.add((uint64_t)v.GetInt64());
    } else if (v.IsNumber()) {
        sum.add(v.GetDouble());
    } else {
        sum.add((uint64_t)v.GetType());
    }
}

/* Decodes and walks the document with one library; ours from `buf` when given (the peers read the
   document's bytes where they are, so a warm run does not copy them into a buffer each time). */
uint64_t decodeAndWalk(const std::string &lib, const std::string &doc, pbBuffer *buf = nullptr)
{
    Sum sum;
    if (lib == "ours" || lib == "borrowed") {
        auto value = decodeOurs(buf ? buf : bufferOf(doc).get());
        if (value) (lib == "ours" ? walkOurs : walkBorrowed)(value.get(), sum);
    } else if (lib == "nlohmann") {
        walkNlohmann(nlohmann::json::parse(doc), sum);
    } else {
        rapidjson::Document value;
        value.Parse(doc.data(), doc.size());
        walkRapidJson(value, sum);
    }
    return sum.h;
}

void decodeWalk(benchmark::State &state, const char *lib)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    const auto buf = bufferOf(doc);
    for (auto _ : state) benchmark::DoNotOptimize(decodeAndWalk(lib, doc, buf.get()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
    state.SetLabel(kDocs[state.range(0)]);
}

void BM_JsonDecodeWalk_Ours(benchmark::State &state) { decodeWalk(state, "ours"); }
void BM_JsonDecodeWalk_OursBorrowed(benchmark::State &state) { decodeWalk(state, "borrowed"); }
void BM_JsonDecodeWalk_Nlohmann(benchmark::State &state) { decodeWalk(state, "nlohmann"); }
void BM_JsonDecodeWalk_RapidJson(benchmark::State &state) { decodeWalk(state, "rapidjson"); }

/* The walk alone over a decoded tree, walked before (the warm-up walks it first); the public reads
   keep nothing a walk made, so each walk makes the values of numbers and strings again. */
void walkAlone(benchmark::State &state, void (*walk)(pbJsonValue *, Sum &))
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    auto value = decodeOurs(bufferOf(doc).get());
    for (auto _ : state) {
        Sum sum;
        walk(value.get(), sum);
        benchmark::DoNotOptimize(sum.h);
    }
    state.SetLabel(kDocs[state.range(0)]);
}

void BM_JsonWalk_Ours(benchmark::State &state) { walkAlone(state, walkOurs); }
void BM_JsonWalk_OursBorrowed(benchmark::State &state) { walkAlone(state, walkBorrowed); }

void BM_JsonWalk_Nlohmann(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    auto value = nlohmann::json::parse(doc);
    for (auto _ : state) {
        Sum sum;
        walkNlohmann(value, sum);
        benchmark::DoNotOptimize(sum.h);
    }
    state.SetLabel(kDocs[state.range(0)]);
}

void BM_JsonWalk_RapidJson(benchmark::State &state)
{
    const std::string &doc = document((int)state.range(0));
    if (!ready(state, doc)) return;
    rapidjson::Document value;
    value.Parse(doc.data(), doc.size());
    for (auto _ : state) {
        Sum sum;
        walkRapidJson(value, sum);
        benchmark::DoNotOptimize(sum.h);
    }
    state.SetLabel(kDocs[state.range(0)]);
}

/* ---- the first decode in a fresh process ---------------------------------------------------- */

/* The peak resident set of this process image in KiB (VmHWM): unlike the rusage figure, it starts
   afresh at exec and so leaves out the parent's memory. */
long peakResidentKiB()
{
    FILE *status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, status))
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    fclose(status);
    return kib;
}

/* In the fresh process: reads the document, then times the decode and walk; writes the seconds
   (CPU) and the peak resident set before and after them (KiB). */
int firstDecodeChild(int argc, char **argv)
{
    if (argc < 2) return 2;
    const std::string &doc = document(atoi(argv[1]));
    // Each library gets the document as it reads it before the measure starts: the peers read
    // the string, ours a buffer.
    const std::string lib = argv[0];
    const auto buf = lib == "ours" || lib == "borrowed" ? bufferOf(doc) : pb::Ref<pbBuffer>();
    const long before = peakResidentKiB();
    // The process's CPU time, page faults included: the machine may be shared.
    auto cpuSeconds = [] {
        struct timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
    };
    const double start = cpuSeconds();
    const uint64_t sum = decodeAndWalk(lib, doc, buf.get());
    const double seconds = cpuSeconds() - start;
    printf("%.9f %ld %ld %llu\n", seconds, before, peakResidentKiB(), (unsigned long long)sum);
    return 0;
}
[[maybe_unused]] const int firstDecodeRegistered = znbench::childProgram("json-first-decode", firstDecodeChild);

/* Each iteration starts this program afresh to decode and walk once; the time is the child's own
   CPU time for them (without starting the process), and peak_rss_MiB what they added to its peak. */
void firstDecodeWalk(benchmark::State &state, const char *lib)
{
    if (!ready(state, document((int)state.range(0)))) return;
    const std::string which = std::to_string(state.range(0));
    double rssSum = 0;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) return state.SkipWithError("pipe");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl("/proc/self/exe", "bench", "--zn-child", "json-first-decode", lib, which.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(out[1]);
        char line[128] = {};
        FILE *from = fdopen(out[0], "r");
        const bool read = from && fgets(line, sizeof line, from);
        if (from) fclose(from);
        int status = 0;
        waitpid(pid, &status, 0);
        double seconds = 0;
        long rssBefore = 0, rssAfter = 0;
        if (!read || sscanf(line, "%lf %ld %ld", &seconds, &rssBefore, &rssAfter) != 3 || status != 0 ||
            rssBefore < 0 || rssAfter < 0)
            return state.SkipWithError("the child failed");
        state.SetIterationTime(seconds);
        rssSum += (double)(rssAfter - rssBefore) / 1024;
    }
    state.counters["peak_rss_MiB"] = rssSum / (double)state.iterations();
    state.SetLabel(kDocs[state.range(0)]);
}

void BM_JsonFirstDecodeWalk_Ours(benchmark::State &state) { firstDecodeWalk(state, "ours"); }
void BM_JsonFirstDecodeWalk_OursBorrowed(benchmark::State &state) { firstDecodeWalk(state, "borrowed"); }
void BM_JsonFirstDecodeWalk_Nlohmann(benchmark::State &state) { firstDecodeWalk(state, "nlohmann"); }
void BM_JsonFirstDecodeWalk_RapidJson(benchmark::State &state) { firstDecodeWalk(state, "rapidjson"); }

/* ---- encoding a tree built through the API ------------------------------------------------- */

/* 10^5 objects {"id": int, "x": real, "y": real}, the reals with fractions to format. */
constexpr int kBuilt = 100000;
double realAt(int i) { return i * 0.731 + 1.0 / (i + 3); }

void BM_JsonEncodeBuilt_Ours(benchmark::State &state)
{
    auto id = pb::adopt(pbStringCreateFromCstr("id", -1));
    auto x = pb::adopt(pbStringCreateFromCstr("x", -1));
    auto y = pb::adopt(pbStringCreateFromCstr("y", -1));
    auto root = pb::adopt(pbJsonValueCreateArray());
    for (int i = 0; i < kBuilt; i++) {
        auto item = pb::adopt(pbJsonValueCreateObject());
        pbJsonValueObjectSetMember(item.ptr(), id.get(), pb::adopt(pbJsonValueCreateInt(i)).get());
        pbJsonValueObjectSetMember(item.ptr(), x.get(), pb::adopt(pbJsonValueCreateReal(realAt(i))).get());
        pbJsonValueObjectSetMember(item.ptr(), y.get(), pb::adopt(pbJsonValueCreateReal(-realAt(i))).get());
        pbJsonValueArrayAppend(root.ptr(), item.get());
    }
    for (auto _ : state) {
        auto out = pb::adopt(pbJsonEncodeWithFlags(root.get(), kPacked));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBuilt);
}

void BM_JsonEncodeBuilt_Nlohmann(benchmark::State &state)
{
    nlohmann::json root = nlohmann::json::array();
    for (int i = 0; i < kBuilt; i++) root.push_back({{"id", i}, {"x", realAt(i)}, {"y", -realAt(i)}});
    for (auto _ : state) {
        std::string out = root.dump();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBuilt);
}

void BM_JsonEncodeBuilt_RapidJson(benchmark::State &state)
{
    rapidjson::Document root;
    root.SetArray();
    auto &alloc = root.GetAllocator();
    for (int i = 0; i < kBuilt; i++) {
        rapidjson::Value item(rapidjson::kObjectType);
        item.AddMember("id", i, alloc).AddMember("x", realAt(i), alloc).AddMember("y", -realAt(i), alloc);
        root.PushBack(item, alloc);
    }
    encodeRapidJson(state, root);
    state.SetItemsProcessed((int64_t)state.iterations() * kBuilt);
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
ZN_JSON_BENCHMARK(BM_JsonDecodeWalk_Ours);
ZN_JSON_BENCHMARK(BM_JsonDecodeWalk_OursBorrowed);
ZN_JSON_BENCHMARK(BM_JsonDecodeWalk_Nlohmann);
ZN_JSON_BENCHMARK(BM_JsonDecodeWalk_RapidJson);
ZN_JSON_BENCHMARK(BM_JsonWalk_Ours);
ZN_JSON_BENCHMARK(BM_JsonWalk_OursBorrowed);
ZN_JSON_BENCHMARK(BM_JsonWalk_Nlohmann);
ZN_JSON_BENCHMARK(BM_JsonWalk_RapidJson);
#define ZN_JSON_FIRST_BENCHMARK(fn) BENCHMARK(fn)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)
ZN_JSON_FIRST_BENCHMARK(BM_JsonFirstDecodeWalk_Ours);
ZN_JSON_FIRST_BENCHMARK(BM_JsonFirstDecodeWalk_OursBorrowed);
ZN_JSON_FIRST_BENCHMARK(BM_JsonFirstDecodeWalk_Nlohmann);
ZN_JSON_FIRST_BENCHMARK(BM_JsonFirstDecodeWalk_RapidJson);
BENCHMARK(BM_JsonEncodeBuilt_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonEncodeBuilt_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonEncodeBuilt_RapidJson)->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_JsonDecodeWalk_Ours, BM_JsonDecodeWalk_Nlohmann);
ZN_BENCH_PEER(BM_JsonDecodeWalk_Ours, BM_JsonDecodeWalk_RapidJson);
ZN_BENCH_PEER(BM_JsonWalk_Ours, BM_JsonWalk_Nlohmann);
ZN_BENCH_PEER(BM_JsonWalk_Ours, BM_JsonWalk_RapidJson);
ZN_BENCH_PEER(BM_JsonFirstDecodeWalk_Ours, BM_JsonFirstDecodeWalk_Nlohmann);
ZN_BENCH_PEER(BM_JsonFirstDecodeWalk_Ours, BM_JsonFirstDecodeWalk_RapidJson);
ZN_BENCH_PEER(BM_JsonEncodeBuilt_Ours, BM_JsonEncodeBuilt_Nlohmann);
ZN_BENCH_PEER(BM_JsonEncodeBuilt_Ours, BM_JsonEncodeBuilt_RapidJson);
ZN_BENCH_PEER(BM_JsonDecode, BM_JsonDecodeNlohmann);
ZN_BENCH_PEER(BM_JsonDecode, BM_JsonDecodeRapidJson);
