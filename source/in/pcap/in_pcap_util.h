/* What the capture writer and its channels share: big-endian fields in the headers they build and
   the common version of an address pair. Private to source/in/pcap. */
#pragma once

#include <stdint.h>

#include "in/base/in_address.h"
#include "pb/runtime/pb_ref.h"

namespace in::pcap {

inline void put16(uint8_t *at, uint32_t value)
{
    at[0] = (uint8_t)(value >> 8);
    at[1] = (uint8_t)value;
}

inline void put32(uint8_t *at, uint32_t value)
{
    put16(at, value >> 16);
    put16(at + 2, value);
}

/* The addresses a record carries for a pair: as they are when both have one version, else both as
   IPv6, the IPv4 one as ::a.b.c.d. */
inline void matchVersions(pb::Ref<inAddress> *source, pb::Ref<inAddress> *destination)
{
    if (inAddressVersion(source->get()) == inAddressVersion(destination->get())) return;
    if (inAddressIsV4(source->get())) *source = pb::adopt(inAddressCreateV6FromV4(source->get()));
    else *destination = pb::adopt(inAddressCreateV6FromV4(destination->get()));
}

}  // namespace in::pcap
