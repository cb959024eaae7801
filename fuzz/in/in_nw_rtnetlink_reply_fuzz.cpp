/* The rtnetlink reply walk over any bytes: never reads outside them, never loops; the first four
   bytes are the sequence number it waits for. A verdict of refusal comes with a positive errno. */
#include <string.h>

#include "in/nw/in_nw_rtnetlink.h"
#include "in_fuzz_support.h"

namespace in_nw_rtnetlink_reply_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    if (size < 4) return 0;
    uint32_t seq;
    memcpy(&seq, data, 4);
    // A copy of exactly the rest, so ASan sees any read past it.
    const size_t length = size - 4;
    uint8_t *bytes = new uint8_t[length ? length : 1];
    memcpy(bytes, data + 4, length);
    int error = -1;
    const in___NwRtnetlinkVerdict verdict = in___NwRtnetlinkWalkReply(bytes, length, seq, &error);
    PBFUZZ_CHECK(verdict == IN___NW_RTNETLINK_NONE || verdict == IN___NW_RTNETLINK_ACK ||
                 verdict == IN___NW_RTNETLINK_ERROR);
    PBFUZZ_CHECK(verdict == IN___NW_RTNETLINK_ERROR ? error > 0 : error == 0);
    delete[] bytes;
    return 0;
}

}  // namespace in_nw_rtnetlink_reply_fuzz
