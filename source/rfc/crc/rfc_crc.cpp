/* The CRC engine. One byte at a time, bit by bit, as the model reads; a run of 64 bytes or more
   first builds a 256-entry table of the same eight steps in the object, which gives identical
   results. With reflected input the register is kept reflected, so each byte enters at the low
   end and no byte is reversed. */
#include "rfc/crc/rfc_crc.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "rfc/rfc_private.h"

struct rfcCrc {
    pbObj obj;
    PB_INT width;
    PB_INT poly;
    PB_INT xorOut;
    PB_BOOL reflectIn;
    PB_BOOL reflectOut;
    uint64_t value; /* reflected over width bits when reflectIn is set */
    uint64_t mask;
    PB_BOOL final;
    PB_BOOL tableBuilt;
    uint64_t step;  /* the polynomial as the register applies it (reflected with reflectIn) */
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

/* Eight steps of the register, in its normal or reflected orientation. */
inline uint64_t eightSteps(const struct rfcCrc *crc, uint64_t v)
{
    if (crc->reflectIn) {
        for (int k = 0; k < 8; k++) v = (v & 1) ? (v >> 1) ^ crc->step : v >> 1;
        return v;
    }
    const uint64_t top = (uint64_t)1 << (crc->width - 1);
    for (int k = 0; k < 8; k++) v = (v & top) ? (v << 1) ^ crc->step : v << 1;
    return v & crc->mask;
}

inline uint64_t feedBitwise(const struct rfcCrc *crc, uint64_t v, uint8_t byte)
{
    if (crc->reflectIn) return eightSteps(crc, v ^ byte);
    return eightSteps(crc, v ^ ((uint64_t)byte << (crc->width - 8)));
}

void buildTable(struct rfcCrc *crc)
{
    for (unsigned i = 0; i < 256; i++)
        crc->table[i] = eightSteps(crc, crc->reflectIn ? (uint64_t)i : (uint64_t)i << (crc->width - 8));
    crc->tableBuilt = PB_TRUE;
}

void feed(struct rfcCrc *crc, const uint8_t *bytes, PB_INT count)
{
    uint64_t v = crc->value;
    if (count >= TABLE_THRESHOLD && !crc->tableBuilt) buildTable(crc);
    if (crc->tableBuilt && count >= TABLE_THRESHOLD) {
        const uint64_t *table = crc->table;
        if (crc->reflectIn) {
            // The shift of a 64-bit register by 8 is defined; narrower registers stay narrow.
            for (PB_INT i = 0; i < count; i++) v = (v >> 8) ^ table[(v ^ bytes[i]) & 0xFF];
        } else {
            const int topShift = (int)crc->width - 8;
            const uint64_t mask = crc->mask;
            for (PB_INT i = 0; i < count; i++)
                v = ((v << 8) & mask) ^ table[((v >> topShift) ^ bytes[i]) & 0xFF];
        }
    } else {
        for (PB_INT i = 0; i < count; i++) v = feedBitwise(crc, v, bytes[i]);
    }
    crc->value = v;
}

void checkData(struct rfcCrc *crc, pbBuffer *data)
{
    PB_ASSERT(crc);
    PB_ASSERT(!crc->final);
    PB_ASSERT(data);
}

}  // namespace

PB_TYPE_DEFINE(rfc, RFC_CRC, rfcCrc, struct rfcCrc, nullptr, nullptr, nullptr)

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
    crc->step = crc->reflectIn ? reflectBits((uint64_t)poly, width) : (uint64_t)poly;
    crc->value = crc->reflectIn ? reflectBits((uint64_t)init, width) : (uint64_t)init;
    crc->final = PB_FALSE;
    crc->tableBuilt = PB_FALSE;
    return crc;
}

struct rfcCrc *rfcCrcCreate(rfcCrcAlgorithm algorithm)
{
    PB_ASSERT(RFC_CRC_ALGORITHM_OK( algorithm ));
    const Model &m = CATALOGUE[algorithm];
    return rfcCrcCreateWithModel(m.width, m.poly, m.init, m.xorOut, m.reflect, m.reflect);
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
    crc->value = feedBitwise(crc, crc->value, (uint8_t)byte);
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
    uint64_t v = crc->reflectIn ? reflectBits(crc->value, crc->width) : crc->value;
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
