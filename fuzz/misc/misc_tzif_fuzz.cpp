/* Bytes read as a zone file: whatever loads converts every instant without a fault. */
#include "misc_fuzz_support.h"

namespace misc_tzif_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("misc");
    pbfuzz::setInput(data, size);
    tz_zone *zone = misc___TzFromBytes(data, size);
    if (!zone) return 0;
    PBFUZZ_CHECK(zone->timecnt >= 0 && zone->timecnt <= misc::tz::kMaxTimes);
    PBFUZZ_CHECK(zone->typecnt >= 1 && zone->typecnt <= misc::tz::kMaxTypes);
    for (int i = 1; i < zone->timecnt; i++) PBFUZZ_CHECK(zone->ats[i - 1] <= zone->ats[i]);
    miscfuzz::convertAround(zone, data, size);
    tz_free(zone);
    return 0;
}

}  // namespace misc_tzif_fuzz
