/* inAddress: one IPv4 or IPv6 address, a copy-on-write value. Parsed from and printed to text
   (plain, expanded and URI host forms), classified, ordered and matched bit by bit; the socket
   code converts it to and from socket addresses. */
#pragma once

#include <stdint.h>

#include "in/base/in_address_version.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct inAddress inAddress;

inAddress *inAddressCreate(PB_INT version);
inAddress *inAddressCreateV4(const uint8_t *source);
inAddress *inAddressCreateV6(const uint8_t *source);
inAddress *inAddressCreateFrom(inAddress *source);
/* ::a.b.c.d of an IPv4 address. */
inAddress *inAddressCreateV6FromV4(inAddress *ina);

/* The IPv4 parse of the text if it succeeds, else the IPv6 parse, else null. */
inAddress *inAddressTryCreateFromString(pbString *pbs);
inAddress *inAddressTryCreateFromChars(const PB_CHAR *chs, PB_INT chsLength);
inAddress *inAddressTryCreateFromCstr(const char *cstr, PB_INT cstrLength);
inAddress *inAddressTryCreateFromWcstr(const PB_CHAR *wcstr, PB_INT wcstrLength);
inAddress *inAddressTryCreateV4FromString(pbString *pbs);
inAddress *inAddressTryCreateV6FromString(pbString *pbs);
/* A URI host part: a bracketed IPv6 text or a dotted IPv4 text. */
inAddress *inAddressTryCreateFromHost(pbString *pbs);
/* IPv4 from 4 bytes, IPv6 from 16, null for any other length. */
inAddress *inAddressTryCreateFromBuffer(pbBuffer *buf);

PB_INT inAddressVersion(inAddress *ina);
PB_BOOL inAddressIsV4(inAddress *ina);
PB_BOOL inAddressIsV6(inAddress *ina);
/* 4 or 16. */
PB_INT inAddressLength(inAddress *ina);
const uint8_t *inAddressBacking(inAddress *ina);
PB_INT inAddressByteAt(inAddress *ina, PB_INT byteIdx);
void inAddressSetByteAt(inAddress **ina, PB_INT byteIdx, PB_INT value);
pbBuffer *inAddressToBuffer(inAddress *ina);

PB_BOOL inAddressIsAllZero(inAddress *ina);
PB_BOOL inAddressIsAllOne(inAddress *ina);
PB_BOOL inAddressIsLoopback(inAddress *ina);
PB_BOOL inAddressIsPrivate(inAddress *ina);
PB_BOOL inAddressIsMulticast(inAddress *ina);
PB_BOOL inAddressIsLinkLocalUnicast(inAddress *ina);
PB_BOOL inAddressIsGlobalUnicast(inAddress *ina);
PB_BOOL inAddressIsUnicast(inAddress *ina);
PB_BOOL inAddressIsDocumentation(inAddress *ina);

/* The compressed text (also the sort's text, inAddressToString), the expanded text and the URI
   host form (IPv6 in brackets). */
pbString *inAddressToStringShrink(inAddress *ina);
pbString *inAddressToStringExpand(inAddress *ina);
pbString *inAddressToHost(inAddress *ina);

/* The number of leading bits two addresses share; 0 for different versions. */
PB_INT inAddressMatchingBits(inAddress *a, inAddress *b);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_ADDRESS, inAddress, inAddress);
