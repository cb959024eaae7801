/* A byte source that reads a store file header off the front of another and then delivers the
   bytes after it. The header is read and decoded at creation, reading ahead 8192 bytes and
   doubling up to 1 MiB while the header is not complete. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbByteSource pbByteSource;
typedef struct pbHeader pbHeader;
typedef struct pbHeaderDecodeError pbHeaderDecodeError;
typedef struct pbLocation pbLocation;

typedef struct pbHeaderByteSource pbHeaderByteSource;

/* Never fails: the outcome is read from the accessors. With passThrough, data whose header began
   but is broken is delivered unchanged from its first byte. */
pbHeaderByteSource *pbHeaderByteSourceCreate(pbByteSource *byteSource, PB_BOOL passThrough, pbLocation *baseLocation);
pbByteSource *pbHeaderByteSourceByteSource(pbHeaderByteSource *hbs);
pbHeader *pbHeaderByteSourceHeader(pbHeaderByteSource *hbs);
PB_BOOL pbHeaderByteSourceHasHeader(pbHeaderByteSource *hbs);
pbHeaderDecodeError *pbHeaderByteSourceDecodeError(pbHeaderByteSource *hbs);
PB_BOOL pbHeaderByteSourceHasDecodeError(pbHeaderByteSource *hbs);
pbLocation *pbHeaderByteSourceBaseLocation(pbHeaderByteSource *hbs);
PB_BOOL pbHeaderByteSourceHasBaseLocation(pbHeaderByteSource *hbs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_HEADER_BYTE_SOURCE, pbHeaderByteSource, pbHeaderByteSource);
