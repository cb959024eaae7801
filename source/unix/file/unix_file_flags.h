/* The flags of a Unix file: whether it is polled, whether it re-arms itself, and which operations it
   allows (at most one on the read side, one on the write side). */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define UNIX_FILE_DESCRIPTOR_OK(fd) ((fd) >= 0)
/* No descriptor, where an argument may give one. */
#define UNIX_FILE_DESCRIPTOR_INVALID (-1)

#define UNIX_FILE_FLAG_POLL ((PB_INT)1)
#define UNIX_FILE_FLAG_POLL_AUTO ((PB_INT)2)
#define UNIX_FILE_FLAG_ACCEPT ((PB_INT)4)
#define UNIX_FILE_FLAG_READ ((PB_INT)8)
#define UNIX_FILE_FLAG_WRITE ((PB_INT)16)
#define UNIX_FILE_FLAG_RECV ((PB_INT)32)
#define UNIX_FILE_FLAG_RECVFROM ((PB_INT)64)
#define UNIX_FILE_FLAG_SEND ((PB_INT)128)
#define UNIX_FILE_FLAG_SENDTO ((PB_INT)256)

#define UNIX___FILE_FLAGS_READ_SIDE \
    (UNIX_FILE_FLAG_ACCEPT | UNIX_FILE_FLAG_READ | UNIX_FILE_FLAG_RECV | UNIX_FILE_FLAG_RECVFROM)
#define UNIX___FILE_FLAGS_WRITE_SIDE (UNIX_FILE_FLAG_WRITE | UNIX_FILE_FLAG_SEND | UNIX_FILE_FLAG_SENDTO)

/* Keeps the nine flags and drops POLL_AUTO without POLL. */
PB_INT unixFileFlagsNormalize(PB_INT flags);
PB_INT unixFileFlagsFromString(pbString *text);
pbString *unixFileFlagsToString(PB_INT flags);

PB_EXTERN_C_END
