/* The internal functions of in_nw_kernel.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/nw/in_nw_kernel_internal.h"

#include <stddef.h>

#include "pb/sys/pb_utf8_decoder.h"

PB_EXTERN_C_BEGIN

const in___NwKernel *in___NwKernelSystem(void);
/* The current table with every null call filled by one failing with ENOSYS. */
in___NwKernel in___NwKernelResolved(void);

/* The interface names of "/proc/net/dev" lines: two header lines are skipped; of each further
   line split at ':' into at most three parts, exactly two parts give the first with its leading
   white space removed. Appends each name (a string) to *names. */
void in___NwKernelProcNetDevNames(pbLineSource *lines, pbVector **names);

PB_EXTERN_C_END

namespace in::nw {

/* Linux takes any bytes but '/', ':' and blanks for an interface name; only a well-formed UTF-8
   name has a string of its own (decoded leniently, "\xff" and "\xfe" would both be U+FFFD). */
inline bool nameIsUtf8(const char *bytes, size_t length)
{
    pb::utf8::Decoder decoder = {};
    for (size_t i = 0; i < length; i++) {
        const pb::utf8::Decoder::Step step = decoder.feed((uint8_t)bytes[i]);
        if (step == pb::utf8::Decoder::kInvalid || step == pb::utf8::Decoder::kInvalidAgain) return false;
    }
    return !decoder.finish();
}

}  // namespace in::nw
