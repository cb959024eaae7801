/* inNwMacAddress: the six bytes of a MAC address in transmission order, as the interface code reads
   them from the kernel; a copy-on-write value, printed as 00:1A:2B:3C:4D:5E. */
#pragma once

#include <stdint.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct inNwMacAddress inNwMacAddress;

/* 00:00:00:00:00:00. */
inNwMacAddress *inNwMacAddressCreate(void);
inNwMacAddress *inNwMacAddressCreateFrom(inNwMacAddress *source);
inNwMacAddress *inNwMacAddressCreateFromBytes(const uint8_t *addr);
/* From the first six bytes; null for fewer. */
inNwMacAddress *inNwMacAddressTryCreateFromBuffer(pbBuffer *buf);
/* Six hexadecimal bytes separated all by ':' or all by '-'; null otherwise. */
inNwMacAddress *inNwMacAddressTryCreateFromString(pbString *pbs);

const uint8_t *inNwMacAddressBacking(inNwMacAddress *ma);
PB_INT inNwMacAddressLength(inNwMacAddress *ma);
PB_INT inNwMacAddressByteAt(inNwMacAddress *ma, PB_INT byteIdx);
void inNwMacAddressSetByteAt(inNwMacAddress **ma, PB_INT byteIdx, PB_INT value);
pbBuffer *inNwMacAddressToBuffer(inNwMacAddress *ma);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_NW_MAC_ADDRESS, inNwMacAddress, inNwMacAddress);
