/* CRC engine: the input, cut into pieces at places it chooses, must give the same value through the
   fast paths (byte table, eight-byte slices, folding) as fed one byte at a time, which goes bit by
   bit. The algorithm comes from the input: a catalogue entry or a model of its own. */
#include "pb/runtime/pb_ref.h"
#include "rfc/crc/rfc_crc.h"
#include "fuzz_support.h"

namespace rfc_crc_fuzz {

namespace {

pb::Ref<struct rfcCrc> create(unsigned choice, const uint8_t *&data, size_t &size)
{
    if (choice <= RFC_CRC_ALGORITHM_CRC32_POSIX) return pb::adopt(rfcCrcCreate((rfcCrcAlgorithm)choice));
    // A model: width 8..64, then poly, init and xorOut from the input, cut to the width.
    const PB_INT width = 8 + (PB_INT)(pbfuzz::take(data, size) % 57);
    const uint64_t mask = width == 64 ? ~(uint64_t)0 : ((uint64_t)1 << width) - 1;
    uint64_t params[3] = {};
    for (uint64_t &p : params)
        for (int i = 0; i < 8; i++) p = p << 8 | pbfuzz::take(data, size);
    const unsigned flags = pbfuzz::take(data, size);
    return pb::adopt(rfcCrcCreateWithModel(width, (PB_INT)(params[0] & mask), (PB_INT)(params[1] & mask),
                                           (PB_INT)(params[2] & mask), flags & 1, (flags >> 1) & 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("rfc");
    pbfuzz::setInput(data, size);
    const unsigned choice = pbfuzz::take(data, size) % (RFC_CRC_ALGORITHM_CRC32_POSIX + 2);
    const uint8_t *modelData = data;
    size_t modelSize = size;
    auto fast = create(choice, modelData, modelSize);
    auto slow = create(choice, data, size);
    // Two cut lengths, taken from the input, alternate over the rest (0 counts as the whole rest).
    const size_t high = pbfuzz::take(data, size), low = pbfuzz::take(data, size) % 16;
    const size_t cuts[2] = {high << 4 | low, (size_t)pbfuzz::take(data, size) << 2};
    for (size_t at = 0, k = 0; at < size; k ^= 1) {
        const size_t n = cuts[k] && cuts[k] < size - at ? cuts[k] : size - at;
        rfcCrcUpdateBytes(fast.get(), data + at, (PB_INT)n);
        at += n;
    }
    for (size_t i = 0; i < size; i++) rfcCrcUpdateByte(slow.get(), data[i]);
    PBFUZZ_CHECK(rfcCrcFinal(fast.get()) == rfcCrcFinal(slow.get()));
    return 0;
}

}  // namespace rfc_crc_fuzz
