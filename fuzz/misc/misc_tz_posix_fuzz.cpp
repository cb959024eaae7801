/* Text read as a POSIX TZ string: whatever parses converts every instant without a fault. */
#include <string>

#include "misc_fuzz_support.h"

namespace misc_tz_posix_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("misc");
    pbfuzz::setInput(data, size);
    const std::string text((const char *)data, size);
    tz_zone *zone = misc___TzFromPosix(text.c_str());
    if (!zone) return 0;
    PBFUZZ_CHECK(zone->charcnt <= misc::tz::kCharStorage);
    miscfuzz::convertAround(zone, data, size);
    tz_free(zone);
    return 0;
}

}  // namespace misc_tz_posix_fuzz
