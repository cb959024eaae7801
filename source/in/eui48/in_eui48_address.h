/* inEui48Address: a 48-bit IEEE EUI-48 address held as one integer, with the IEEE bit tests, the
   organisationally unique identifier and its text forms; a value. */
#pragma once

#include <stdint.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct inEui48Address inEui48Address;

/* source: 0 to 0xFFFFFFFFFFFF, the first transmitted octet in bits 47..40. */
inEui48Address *inEui48AddressCreate(PB_INT source);
inEui48Address *inEui48AddressCreateFromBytes(const uint8_t *source);
/* From the first six bytes; null for fewer. */
inEui48Address *inEui48AddressTryCreateFromBuffer(pbBuffer *buf);
/* Exactly twelve hexadecimal digits, separated by '-' or ':' as one likes; null otherwise. */
inEui48Address *inEui48AddressTryCreateFromString(pbString *pbs);

PB_INT inEui48AddressValue(inEui48Address *inea);
PB_INT inEui48AddressOui(inEui48Address *inea);
PB_BOOL inEui48AddressUnicast(inEui48Address *inea);
PB_BOOL inEui48AddressMulticast(inEui48Address *inea);
PB_BOOL inEui48AddressBroadcast(inEui48Address *inea);
PB_BOOL inEui48AddressGloballyUnique(inEui48Address *inea);
PB_BOOL inEui48AddressLocallyAdministered(inEui48Address *inea);

/* Lower-case hexadecimal: the first three octets, all six octets without separator, and all six
   with the separator between them (the sort's text uses ':'). */
pbString *inEui48AddressManufacturerPrefix(inEui48Address *inea);
pbString *inEui48AddressToStringShrink(inEui48Address *inea);
pbString *inEui48AddressToStringExpand(inEui48Address *inea, PB_CHAR separator);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_EUI48_ADDRESS, inEui48Address, inEui48Address);
