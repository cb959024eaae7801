/* Buffers beside std::vector<uint8_t> doing the same work, in one run: appending, prepending and
   reading bytes, appending 64 KiB pieces to 4, 8 and 16 MiB on a warm heap with a small block
   allocated after each piece, as by a program that allocates meanwhile, so that the heap cannot
   grow the storage in place (the time per byte should stay flat: amortized constant growth), and
   appending and reading 5-bit fields. */
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "bench_heap.h"
#include "bench_peer.h"
#include "pb/base/pb_buffer.h"

namespace {

// Runs the same byte and bit-field workloads through pbBuffer and through std::vector, so that the
// two times can be set side by side. The append and prepend benchmarks build a new container in
// each iteration, so its allocation, growth and release are part of the time. The read benchmarks
// fill one container before the loop and time just the reads, adding the values up so that the
// work is not optimized away. BitVector supplies the bit packing that a plain vector lacks.
constexpr int kCount = 4096;
// Five does not divide eight, so fields straddle bytes: the second one takes bits 5 to 9, three in
// byte 0 and two in byte 1.
constexpr unsigned kFieldBits = 5;

/* The peer's bit fields: most significant bit first, as in buffers. */
struct BitVector {
    // The last byte may be partly filled; its unused low bits stay zero, which lets append set
    // bits with an OR.
    std::vector<uint8_t> bytes;
    // The number of bits written, which also gives the next free position; bytes.size() * 8 would
    // count the padding of the last byte.
    uint64_t bits = 0;

    // Takes the low count bits of value, highest first, and ignores the rest. Appending 22 (10110)
    // as 5 bits to an empty vector pushes a zero byte, ORs in 0x80, 0x20 and 0x10 and leaves 0xB0
    // with bits at 5.
    void append(uint64_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= (uint8_t)(0x80u >> (bits % 8));
            bits++;
        }
    }
    // Reads back what append wrote: bits 0 to 4 of 0xB0 give 10110, which is 22. There is no
    // bounds check, so pos + count must not exceed bits.
    uint64_t read(uint64_t pos, unsigned count) const
    {
        uint64_t value = 0;
        for (unsigned i = 0; i < count; i++, pos++) value = (value << 1) | ((bytes[pos / 8] >> (7 - pos % 8)) & 1);
        return value;
    }
};

void BM_BufferAppendByte(benchmark::State &state)
{
    for (auto _ : state) {
        pbBuffer *b = pbBufferCreate();
        for (int64_t i = 0; i < state.range(0); i++) pbBufferAppendByte(&b, i);
        benchmark::DoNotOptimize(b);
        pbBufferRelease(b);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Sizes are 4096 and the powers of ten from 1000 to 1000000; growth that is not amortized would
// show as a falling item rate.
BENCHMARK(BM_BufferAppendByte)->Arg(kCount)->RangeMultiplier(10)->Range(1000, 1000000);

void BM_VectorAppendByte(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<uint8_t> v;
        // No reserve beforehand, so the vector has to grow by itself just as the buffer does.
        for (int64_t i = 0; i < state.range(0); i++) v.push_back((uint8_t)i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VectorAppendByte)->Arg(kCount)->RangeMultiplier(10)->Range(1000, 1000000);
ZN_BENCH_PEER(BM_BufferAppendByte, BM_VectorAppendByte);

constexpr size_t kPiece = 64 * 1024;

/* Argument: the final size in MiB. */
void BM_BufferAppendPieces(benchmark::State &state)
{
    znbench::keepHeapPages();
    const std::vector<uint8_t> piece(kPiece, 0x5a);
    // At 64 KiB a piece, 4 MiB is 64 pieces and 16 MiB is 256.
    const int64_t pieces = state.range(0) * 1024 * 1024 / (int64_t)kPiece;
    // Sized before the loop, so that keeping the pointers does not allocate during the timing.
    std::vector<void *> kept((size_t)pieces);
    for (auto _ : state) {
        pbBuffer *b = pbBufferCreate();
        for (int64_t i = 0; i < pieces; i++) {
            pbBufferAppendBytes(&b, piece.data(), (PB_INT)kPiece);
            kept[(size_t)i] = malloc(16);
        }
        benchmark::DoNotOptimize(b);
        pbBufferRelease(b);
        // The small blocks must be freed within the iteration, or they would pile up over the run;
        // the vector version pays the same cost.
        for (void *k : kept) free(k);
    }
    state.SetBytesProcessed(state.iterations() * pieces * (int64_t)kPiece);
}
BENCHMARK(BM_BufferAppendPieces)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_VectorAppendPieces(benchmark::State &state)
{
    znbench::keepHeapPages();
    const std::vector<uint8_t> piece(kPiece, 0x5a);
    const int64_t pieces = state.range(0) * 1024 * 1024 / (int64_t)kPiece;
    std::vector<void *> kept((size_t)pieces);
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (int64_t i = 0; i < pieces; i++) {
            v.insert(v.end(), piece.begin(), piece.end());
            kept[(size_t)i] = malloc(16);
        }
        benchmark::DoNotOptimize(v.data());
        for (void *k : kept) free(k);
    }
    state.SetBytesProcessed(state.iterations() * pieces * (int64_t)kPiece);
}
BENCHMARK(BM_VectorAppendPieces)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_BufferAppendPieces, BM_VectorAppendPieces);

void BM_BufferPrependByte(benchmark::State &state)
{
    for (auto _ : state) {
        pbBuffer *b = pbBufferCreate();
        for (int i = 0; i < kCount; i++) pbBufferPrependByte(&b, i);
        benchmark::DoNotOptimize(b);
        pbBufferRelease(b);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BufferPrependByte);

void BM_VectorPrependByte(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<uint8_t> v;
        // Inserting at the front shifts the bytes already there, so one iteration moves 4096 *
        // 4095 / 2, about 8.4 million bytes.
        for (int i = 0; i < kCount; i++) v.insert(v.begin(), (uint8_t)i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_VectorPrependByte);

void BM_BufferReadByte(benchmark::State &state)
{
    pbBuffer *b = pbBufferCreate();
    for (int i = 0; i < kCount; i++) pbBufferAppendByte(&b, i);
    for (auto _ : state) {
        PB_INT sum = 0;
        for (int i = 0; i < kCount; i++) sum += pbBufferReadByte(b, i);
        benchmark::DoNotOptimize(sum);
    }
    pbBufferRelease(b);
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BufferReadByte);

void BM_VectorReadByte(benchmark::State &state)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < kCount; i++) v.push_back((uint8_t)i);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kCount; i++) {
            // Acts as a memory barrier for the compiler, so each byte is loaded by itself and the
            // loop is not turned into one vectorized sum.
            benchmark::DoNotOptimize(v.data());
            sum += v[(size_t)i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_VectorReadByte);

void BM_BufferAppendBitField(benchmark::State &state)
{
    for (auto _ : state) {
        pbBuffer *b = pbBufferCreate();
        for (int i = 0; i < kCount; i++) pbBufferBitAppendBits(&b, i, kFieldBits);
        benchmark::DoNotOptimize(b);
        pbBufferRelease(b);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BufferAppendBitField);

void BM_VectorAppendBitField(benchmark::State &state)
{
    for (auto _ : state) {
        BitVector v;
        for (int i = 0; i < kCount; i++) v.append((uint64_t)i, kFieldBits);
        benchmark::DoNotOptimize(v.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_VectorAppendBitField);

void BM_BufferReadBitField(benchmark::State &state)
{
    pbBuffer *b = pbBufferCreate();
    for (int i = 0; i < kCount; i++) pbBufferBitAppendBits(&b, i, kFieldBits);
    for (auto _ : state) {
        PB_INT sum = 0;
        // Field i starts at bit 5 * i: field 3 starts at bit 15, the last bit of byte 1, and goes
        // on into byte 2.
        for (int i = 0; i < kCount; i++) sum += pbBufferBitReadBits(b, (PB_INT)i * kFieldBits, kFieldBits);
        benchmark::DoNotOptimize(sum);
    }
    pbBufferRelease(b);
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BufferReadBitField);

void BM_VectorReadBitField(benchmark::State &state)
{
    BitVector v;
    for (int i = 0; i < kCount; i++) v.append((uint64_t)i, kFieldBits);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int i = 0; i < kCount; i++) sum += v.read((uint64_t)i * kFieldBits, kFieldBits);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_VectorReadBitField);

}  // namespace
