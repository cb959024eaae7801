/* The CRC engine. Short runs go bit by bit, as the model reads. A run of 64 bytes or more uses a
   256-entry table of the same eight steps, built once in the object; the catalogue algorithms
   instead share tables of eight such steps per byte position (eight bytes per round), built on
   first use. Reflected 32-bit catalogue algorithms fold 64 bytes a round with carry-less
   multiplication where the processor has it, and close the folded residue through the byte table.
   Every path gives the same register. With reflected input the register is kept
   reflected in the low bits, so each byte enters at the low end and no byte is reversed; without,
   it is kept at the top of 64 bits, so every width shifts the same way. */
#include "rfc/crc/rfc_crc.h"

#include <immintrin.h>

#include <bit>
#include <cstring>
#include <mutex>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "rfc/rfc_private.h"

namespace {

/* Tables of one model for eight bytes at a time: at[m][b] is the register after byte b and m
   zero bytes; at[0] is the one-byte table. */
struct Slices {
    uint64_t at[8][256];
};

/* Folding multipliers of a reflected 32-bit model: x^n mod P, reflected and shifted by one, for a
   lane moved 512 bits (low and high half) and 128 bits. Zero when the path does not apply. */
struct Folds {
    uint64_t k512Lo, k512Hi, k128Lo, k128Hi;
};

}  // namespace

struct rfcCrc {
    pbObj obj;
    PB_INT width;
    PB_INT poly;
    PB_INT xorOut;
    PB_BOOL reflectIn;
    PB_BOOL reflectOut;
    uint64_t value; /* the register: reflected in the low bits with reflectIn, else at the top */
    uint64_t mask;
    PB_BOOL final;
    PB_BOOL tableBuilt;
    uint64_t step;  /* the polynomial as the register applies it */
    const Slices *slices; /* shared tables of a catalogue algorithm, or null */
    const Folds *folds;   /* folding multipliers of a catalogue algorithm, or null */
    uint64_t table[256];
};

namespace {

constexpr PB_INT TABLE_THRESHOLD = 64;

struct Model {
    PB_INT width, poly, init, xorOut;
    bool reflect;
};

constexpr Model CATALOGUE[] = {
    {8, 0x07, 0x00, 0x00, false},
    {8, 0x39, 0x00, 0x00, true},
    {8, 0x1D, 0xFD, 0x00, false},
    {8, 0x07, 0x00, 0x55, false},
    {8, 0x07, 0xFF, 0x00, true},
    {16, 0x8005, 0x0000, 0x0000, true},
    {16, 0x1021, 0x0000, 0x0000, true},
    {16, 0x1021, 0xFFFF, 0x0000, false},
    {16, 0x1021, 0xFFFF, 0xFFFF, false},
    {16, 0x0589, 0x0000, 0x0001, false},
    {16, 0x0589, 0x0000, 0x0000, false},
    {16, 0x1021, 0xFFFF, 0xFFFF, true},
    {16, 0x1021, 0x0000, 0x0000, false},
    {32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true},
    {32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, false},
    {32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true},
    {32, 0xA833982B, 0xFFFFFFFF, 0xFFFFFFFF, true},
    {32, 0x04C11DB7, 0xFFFFFFFF, 0x00000000, false},
    {32, 0x04C11DB7, 0x00000000, 0xFFFFFFFF, false},
};
static_assert(sizeof CATALOGUE / sizeof CATALOGUE[0] == RFC_CRC_ALGORITHM_CRC32_POSIX + 1);

uint64_t reflectBits(uint64_t v, PB_INT width)
{
    uint64_t r = 0;
    for (PB_INT i = 0; i < width; i++, v >>= 1) r = r << 1 | (v & 1);
    return r;
}

/* Eight steps of the register, in its orientation. */
inline uint64_t eightSteps(bool reflected, uint64_t step, uint64_t v)
{
    if (reflected) {
        for (int k = 0; k < 8; k++) v = (v & 1) ? (v >> 1) ^ step : v >> 1;
    } else {
        for (int k = 0; k < 8; k++) v = (v >> 63) ? (v << 1) ^ step : v << 1;
    }
    return v;
}

inline uint64_t entering(bool reflected, uint8_t byte) { return reflected ? byte : (uint64_t)byte << 56; }

void buildByteTable(bool reflected, uint64_t step, uint64_t *table)
{
    for (unsigned b = 0; b < 256; b++) table[b] = eightSteps(reflected, step, entering(reflected, (uint8_t)b));
}

void buildSlices(bool reflected, uint64_t step, Slices *slices)
{
    buildByteTable(reflected, step, slices->at[0]);
    for (int m = 1; m < 8; m++) {
        for (unsigned b = 0; b < 256; b++) {
            const uint64_t prev = slices->at[m - 1][b];
            slices->at[m][b] = reflected ? (prev >> 8) ^ slices->at[0][prev & 0xFF]
                                         : (prev << 8) ^ slices->at[0][prev >> 56];
        }
    }
}

Slices catalogueSlices[RFC_CRC_ALGORITHM_CRC32_POSIX + 1];
Folds catalogueFolds[RFC_CRC_ALGORITHM_CRC32_POSIX + 1];
std::once_flag catalogueBuilt[RFC_CRC_ALGORITHM_CRC32_POSIX + 1];

uint64_t load64(const uint8_t *bytes, bool littleEndian)
{
    uint64_t x;
    memcpy(&x, bytes, 8);
    if ((std::endian::native == std::endian::little) != littleEndian) x = __builtin_bswap64(x);
    return x;
}

uint64_t feedBitwise(const struct rfcCrc *crc, uint64_t v, const uint8_t *bytes, PB_INT count)
{
    for (PB_INT i = 0; i < count; i++) v = eightSteps(crc->reflectIn, crc->step, v ^ entering(crc->reflectIn, bytes[i]));
    return v;
}

uint64_t feedTable(bool reflected, const uint64_t *table, uint64_t v, const uint8_t *bytes, PB_INT count)
{
    if (reflected) {
        for (PB_INT i = 0; i < count; i++) v = (v >> 8) ^ table[(v ^ bytes[i]) & 0xFF];
    } else {
        for (PB_INT i = 0; i < count; i++) v = (v << 8) ^ table[(v >> 56) ^ bytes[i]];
    }
    return v;
}

/* Eight bytes a round: the register is XORed over them and each byte position has its table. */
uint64_t feedSlices(bool reflected, const Slices &s, uint64_t v, const uint8_t *bytes, PB_INT &count)
{
    for (; count >= 8; count -= 8, bytes += 8) {
        const uint64_t x = v ^ load64(bytes, reflected);
        if (reflected) {
            v = s.at[7][x & 0xFF] ^ s.at[6][(x >> 8) & 0xFF] ^ s.at[5][(x >> 16) & 0xFF] ^ s.at[4][(x >> 24) & 0xFF] ^
                s.at[3][(x >> 32) & 0xFF] ^ s.at[2][(x >> 40) & 0xFF] ^ s.at[1][(x >> 48) & 0xFF] ^ s.at[0][x >> 56];
        } else {
            v = s.at[7][x >> 56] ^ s.at[6][(x >> 48) & 0xFF] ^ s.at[5][(x >> 40) & 0xFF] ^ s.at[4][(x >> 32) & 0xFF] ^
                s.at[3][(x >> 24) & 0xFF] ^ s.at[2][(x >> 16) & 0xFF] ^ s.at[1][(x >> 8) & 0xFF] ^ s.at[0][x & 0xFF];
        }
    }
    return v;
}

/* x^n mod P (P of degree 32, without its top bit), reflected and shifted left by one: the form a
   reflected carry-less product needs. */
uint64_t foldMultiplier(uint64_t poly, int n)
{
    uint64_t r = 1;
    for (int i = 0; i < n; i++) r = (r << 1) ^ ((r >> 31) & 1 ? poly : 0);
    return reflectBits(r & 0xFFFFFFFF, 32) << 1;
}

void buildFolds(const Model &m, Folds *folds)
{
    if (m.width != 32 || !m.reflect || !__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1"))
        return;
    const auto poly = (uint64_t)m.poly;
    *folds = {foldMultiplier(poly, 512 + 32), foldMultiplier(poly, 512 - 32), foldMultiplier(poly, 128 + 32),
              foldMultiplier(poly, 128 - 32)};
}

constexpr PB_INT FOLD_THRESHOLD = 256;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load128(const uint8_t *bytes)
{
    return _mm_loadu_si128((const __m128i *)bytes);
}

/* Folds four 128-bit lanes over 64 bytes a round, then one lane over 16 bytes a round, leaving
   count below 16. The residue is congruent to the register followed by the bytes taken, so the
   byte table run over it from a zero register gives the register. */
__attribute__((target("pclmul,sse4.1"))) uint64_t feedFolded(const Folds &f, const uint64_t *table, uint64_t v,
                                                              const uint8_t *&bytes, PB_INT &count)
{
    const __m128i k512 = _mm_set_epi64x((long long)f.k512Hi, (long long)f.k512Lo);
    const __m128i k128 = _mm_set_epi64x((long long)f.k128Hi, (long long)f.k128Lo);
    __m128i x0 = _mm_xor_si128(load128(bytes), _mm_cvtsi32_si128((int)(uint32_t)v));
    __m128i x1 = load128(bytes + 16), x2 = load128(bytes + 32), x3 = load128(bytes + 48);
    for (bytes += 64, count -= 64; count >= 64; bytes += 64, count -= 64) {
        x0 = fold(x0, k512, load128(bytes));
        x1 = fold(x1, k512, load128(bytes + 16));
        x2 = fold(x2, k512, load128(bytes + 32));
        x3 = fold(x3, k512, load128(bytes + 48));
    }
    __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    for (; count >= 16; bytes += 16, count -= 16) x = fold(x, k128, load128(bytes));
    uint8_t residue[16];
    _mm_storeu_si128((__m128i *)residue, x);
    return feedTable(true, table, 0, residue, 16);
}

void feed(struct rfcCrc *crc, const uint8_t *bytes, PB_INT count)
{
    if (crc->folds && crc->folds->k512Lo && count >= FOLD_THRESHOLD) {
        crc->value = feedFolded(*crc->folds, crc->slices->at[0], crc->value, bytes, count);
        crc->value = feedTable(true, crc->slices->at[0], crc->value, bytes, count);
        return;
    }
    if (count < TABLE_THRESHOLD) {
        crc->value = feedBitwise(crc, crc->value, bytes, count);
        return;
    }
    if (crc->slices) {
        PB_INT rest = count;
        const uint64_t v = feedSlices(crc->reflectIn, *crc->slices, crc->value, bytes, rest);
        crc->value = feedTable(crc->reflectIn, crc->slices->at[0], v, bytes + (count - rest), rest);
        return;
    }
    if (!crc->tableBuilt) {
        buildByteTable(crc->reflectIn, crc->step, crc->table);
        crc->tableBuilt = PB_TRUE;
    }
    crc->value = feedTable(crc->reflectIn, crc->table, crc->value, bytes, count);
}

void checkData(struct rfcCrc *crc, pbBuffer *data)
{
    PB_ASSERT(crc);
    PB_ASSERT(!crc->final);
    PB_ASSERT(data);
}

}  // namespace

PB_TYPE_DEFINE(rfc, RFC_CRC, rfcCrc, struct rfcCrc, nullptr, nullptr, nullptr);

extern "C" {

struct rfcCrc *rfcCrcCreateWithModel(PB_INT width, PB_INT poly, PB_INT init, PB_INT xorOut, PB_BOOL reflectIn,
                              PB_BOOL reflectOut)
{
    PB_ASSERT(width >= 8 && width <= 64);
    PB_ASSERT(pbIntBitHighest( poly ) < width);
    PB_ASSERT(pbIntBitHighest( init ) < width);
    PB_ASSERT(pbIntBitHighest( xorOut ) < width);
    auto *crc = rfcCrcCreateObj();
    crc->width = width;
    crc->poly = poly;
    crc->xorOut = xorOut;
    crc->reflectIn = reflectIn ? PB_TRUE : PB_FALSE;
    crc->reflectOut = reflectOut ? PB_TRUE : PB_FALSE;
    crc->mask = ((((uint64_t)1 << (width - 1)) - 1) << 1) | 1;
    crc->step = crc->reflectIn ? reflectBits((uint64_t)poly, width) : (uint64_t)poly << (64 - width);
    crc->value = crc->reflectIn ? reflectBits((uint64_t)init, width) : (uint64_t)init << (64 - width);
    return crc;
}

struct rfcCrc *rfcCrcCreate(rfcCrcAlgorithm algorithm)
{
    PB_ASSERT(RFC_CRC_ALGORITHM_OK( algorithm ));
    const Model &m = CATALOGUE[algorithm];
    struct rfcCrc *crc = rfcCrcCreateWithModel(m.width, m.poly, m.init, m.xorOut, m.reflect, m.reflect);
    std::call_once(catalogueBuilt[algorithm], [crc, algorithm] {
        buildSlices(crc->reflectIn, crc->step, &catalogueSlices[algorithm]);
        buildFolds(CATALOGUE[algorithm], &catalogueFolds[algorithm]);
    });
    crc->slices = &catalogueSlices[algorithm];
    crc->folds = &catalogueFolds[algorithm];
    return crc;
}

void rfcCrcUpdateBytes(struct rfcCrc *crc, const void *data, PB_INT byteCount)
{
    PB_ASSERT(crc);
    PB_ASSERT(!crc->final);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(data || !byteCount);
    feed(crc, (const uint8_t *)data, byteCount);
}

void rfcCrcUpdateByte(struct rfcCrc *crc, PB_INT byte)
{
    PB_ASSERT(crc);
    PB_ASSERT(!crc->final);
    const uint8_t b = (uint8_t)byte;
    crc->value = feedBitwise(crc, crc->value, &b, 1);
}

void rfcCrcUpdate(struct rfcCrc *crc, pbBuffer *data)
{
    checkData(crc, data);
    feed(crc, pbBufferBacking(data), pbBufferLength(data));
}

void rfcCrcUpdateLeading(struct rfcCrc *crc, pbBuffer *data, PB_INT byteCount)
{
    checkData(crc, data);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(pbBufferLength( data ) >= byteCount);
    feed(crc, pbBufferBacking(data), byteCount);
}

void rfcCrcUpdateTrailing(struct rfcCrc *crc, pbBuffer *data, PB_INT byteCount)
{
    checkData(crc, data);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(pbBufferLength( data ) >= byteCount);
    feed(crc, pbBufferBacking(data) + pbBufferLength(data) - byteCount, byteCount);
}

void rfcCrcUpdateInner(struct rfcCrc *crc, pbBuffer *data, PB_INT byteOffset, PB_INT byteCount)
{
    checkData(crc, data);
    PB_ASSERT(byteOffset >= 0);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(PB_INT_ADD_OK( byteOffset, byteCount ));
    PB_ASSERT(pbBufferLength( data ) >= byteOffset + byteCount);
    feed(crc, pbBufferBacking(data) + byteOffset, byteCount);
}

void rfcCrcUpdateOuter(struct rfcCrc *crc, pbBuffer *data, PB_INT byteOffset, PB_INT byteCount)
{
    checkData(crc, data);
    PB_ASSERT(byteOffset >= 0);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(PB_INT_ADD_OK( byteOffset, byteCount ));
    PB_ASSERT(pbBufferLength( data ) >= byteOffset + byteCount);
    const uint8_t *bytes = pbBufferBacking(data);
    feed(crc, bytes, byteOffset);
    feed(crc, bytes + byteOffset + byteCount, pbBufferLength(data) - byteOffset - byteCount);
}

PB_INT rfcCrcFinal(struct rfcCrc *crc)
{
    PB_ASSERT(crc);
    PB_ASSERT(!crc->final);
    crc->final = PB_TRUE;
    uint64_t v = crc->reflectIn ? reflectBits(crc->value, crc->width) : crc->value >> (64 - crc->width);
    if (crc->reflectOut) v = reflectBits(v, crc->width);
    return (PB_INT)(v ^ (uint64_t)crc->xorOut);
}

PB_INT rfcCrc(rfcCrcAlgorithm algorithm, pbBuffer *data)
{
    auto crc = pb::adopt(rfcCrcCreate(algorithm));
    rfcCrcUpdate(crc.get(), data);
    return rfcCrcFinal(crc.get());
}

PB_INT rfcCrcWithModel(PB_INT width, PB_INT poly, PB_INT init, PB_INT xorOut, PB_BOOL reflectIn,
                       PB_BOOL reflectOut, pbBuffer *data)
{
    auto crc = pb::adopt(rfcCrcCreateWithModel(width, poly, init, xorOut, reflectIn, reflectOut));
    rfcCrcUpdate(crc.get(), data);
    return rfcCrcFinal(crc.get());
}

}  // extern "C"
