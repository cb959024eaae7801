/* Reading a byte source to its end in pieces of a bounded size, shared by the signing,
   verification, packing and unpacking of trust tokens and bundles. */
#pragma once

#include <stdint.h>

#include <memory>

#include "pb/io/pb_byte_source.h"
#include "pb/sys/pb_abort.h"

namespace cry::trust {

inline constexpr PB_INT kSignPiece = 1000000;
inline constexpr PB_INT kCopyPiece = 1048576;

/* Hands every piece to take(bytes, count), which returns false to stop. True when the source
   reached its end without error and take never stopped. */
template <class Take>
bool eachPiece(pbByteSource *source, PB_INT piece, Take take)
{
    PB_ASSERT(source);
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[(size_t)piece]);
    for (;;) {
        const PB_INT count = pbByteSourceReadBytes(source, scratch.get(), piece);
        if (pbByteSourceError(source)) return false;
        if (count > 0 && !take(scratch.get(), count)) return false;
        if (count < piece) return true;
    }
}

}  // namespace cry::trust
