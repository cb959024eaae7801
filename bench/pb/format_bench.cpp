/* The formatter beside snprintf, in one run: integers, padded hexadecimal, short strings and a
   mixed line. Both sides make their result: the formatter creates and releases a string object,
   the snprintf peer writes into a stack buffer and makes a std::string of it. */
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>

#include "pb/base/pb_format.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_time.h"

namespace {

// The values vary in sign and digit count, so no single length dominates. The smallest 64-bit
// integer is written as a subtraction because 9223372036854775808 does not fit a long long before
// the minus sign is applied.
constexpr PB_INT kValues[] = {0, 7, -42, 65535, 1234567890, -9223372036854775807LL - 1, 31337, 100};
constexpr int kValueCount = sizeof kValues / sizeof kValues[0];

void BM_FormatInt(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        // The index cycles through the eight values, the same sequence that the snprintf peer
        // uses.
        pbString *s = pbStringCreateFromFormatCstr("%i", -1, kValues[i++ % kValueCount]);
        benchmark::DoNotOptimize(s);
        pbStringRelease(s);
    }
}
BENCHMARK(BM_FormatInt);

void BM_SnprintfInt(benchmark::State &state)
{
    char buf[32];
    int i = 0;
    for (auto _ : state) {
        int n = snprintf(buf, sizeof buf, "%lld", (long long)kValues[i++ % kValueCount]);
        // snprintf returns the length without the terminator, so the string needs no second scan.
        // This relies on the text fitting: the longest value takes 20 characters, well inside the
        // 32-byte buffer.
        std::string text(buf, (size_t)n);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_SnprintfInt);

// Calls the integer encoder directly with the values of BM_FormatInt, so the gap between the two
// shows the cost of going through a format text.
void BM_FormatEncodeInt(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        pbString *s = pbFormatEncodeInt(kValues[i++ % kValueCount], 10, 0, 0);
        benchmark::DoNotOptimize(s);
        pbStringRelease(s);
    }
}
BENCHMARK(BM_FormatEncodeInt);

void BM_FormatHexPadded(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        // The mask keeps 24 bits, so the number is never negative and has at most six hex digits,
        // and a width of 10 always leaves room to pad: -42 becomes FFFFD6.
        pbString *s = pbStringCreateFromFormatCstr("%#010X", -1, kValues[i++ % kValueCount] & 0xFFFFFF);
        benchmark::DoNotOptimize(s);
        pbStringRelease(s);
    }
}
BENCHMARK(BM_FormatHexPadded);

void BM_SnprintfHexPadded(benchmark::State &state)
{
    char buf[32];
    int i = 0;
    for (auto _ : state) {
        // The width counts the 0x prefix, so 65535 gives 0x0000ffff. For zero C leaves the prefix
        // out and prints ten zeros.
        int n = snprintf(buf, sizeof buf, "%#010llx", (long long)(kValues[i++ % kValueCount] & 0xFFFFFF));
        std::string text(buf, (size_t)n);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_SnprintfHexPadded);

void BM_FormatShortString(benchmark::State &state)
{
    // Created once outside the loop, so only formatting and the result string are timed. Here %s
    // takes a string object, not a char pointer.
    pbString *name = pbStringCreateFromCstr("eth0", -1);
    for (auto _ : state) {
        pbString *s = pbStringCreateFromFormatCstr("name=%s", -1, name);
        benchmark::DoNotOptimize(s);
        pbStringRelease(s);
    }
    pbStringRelease(name);
}
BENCHMARK(BM_FormatShortString);

void BM_SnprintfShortString(benchmark::State &state)
{
    const char *name = "eth0";
    char buf[32];
    for (auto _ : state) {
        // Makes the compiler treat the pointer as unknown, so it cannot work out the constant text
        // ahead of time.
        benchmark::DoNotOptimize(name);
        int n = snprintf(buf, sizeof buf, "name=%s", name);
        std::string text(buf, (size_t)n);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_SnprintfShortString);

void BM_FormatMixedLine(benchmark::State &state)
{
    pbString *name = pbStringCreateFromCstr("eth0", -1);
    int i = 0;
    for (auto _ : state) {
        // The width is cast to PB_INT because a variadic call does not convert it, while %b is
        // given a plain int.
        pbString *s = pbStringCreateFromFormatCstr("interface %s index %i up %b mtu %5i", -1, name,
                                                   kValues[i % kValueCount], i & 1, (PB_INT)1500);
        // Stepped in its own statement because i is read twice in the call above, and the order in
        // which arguments are evaluated is not fixed.
        i++;
        benchmark::DoNotOptimize(s);
        pbStringRelease(s);
    }
    pbStringRelease(name);
}
BENCHMARK(BM_FormatMixedLine);

void BM_SnprintfMixedLine(benchmark::State &state)
{
    const char *name = "eth0";
    // The longest line, with the smallest integer and "false", is 60 characters, so it is never
    // cut and n is its true length.
    char buf[96];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(name);
        int n = snprintf(buf, sizeof buf, "interface %s index %lld up %s mtu %5d", name,
                         (long long)kValues[i % kValueCount], i & 1 ? "true" : "false", 1500);
        i++;
        std::string text(buf, (size_t)n);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_SnprintfMixedLine);

/* A time's text, as the IPC time function answers it: zero-padded fields and the weekday. */
void BM_TimeToString(benchmark::State &state)
{
    // A fixed time keeps the text the same on every run, and one object serves all iterations.
    pbTime *tm = pbTimeTryCreateFromTimeT(1797500000);
    for (auto _ : state) {
        pbString *s = pbTimeToString(tm);
        benchmark::DoNotOptimize(s);
        pbStringRelease(s);
    }
    pbTimeRelease(tm);
}
BENCHMARK(BM_TimeToString);

/* Decimal text back to an integer: each digit is classified. */
void BM_FormatDecodeInt(benchmark::State &state)
{
    // Twenty characters, a sign and 19 digits, one above the smallest 64-bit integer, so nearly
    // the full range is decoded without overflow. There is no terminator, hence the separate
    // length.
    static const PB_CHAR kText[] = {'-', '9', '2', '2', '3', '3', '7', '2', '0', '3',
                                    '6', '8', '5', '4', '7', '7', '5', '8', '0', '7'};
    constexpr PB_INT kLength = sizeof kText / sizeof kText[0];
    for (auto _ : state) {
        // Reset on each pass, so a result cannot carry over from the one before.
        PB_INT value = 0, consumed = 0;
        benchmark::DoNotOptimize(pbFormatTryDecodeIntChars(kText, kLength, 10, &value, &consumed));
        // Keeps the decoded number in use, besides the return value above, so that computing it
        // cannot be dropped.
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_FormatDecodeInt);

}  // namespace
