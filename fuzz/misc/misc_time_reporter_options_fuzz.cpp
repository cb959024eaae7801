/* Time reporter options read from store text and evaluated at an instant. The input is the store
   text, a NUL, then up to eight bytes of seconds since the epoch (little-endian). Options stored
   and restored again must compare equal and store the same; the evaluation must name a condition
   that holds, or none; no input may abort. */
#include <cstring>

#include "fuzz_support.h"
#include "misc/time/misc_time_reporter_options.h"
#include "misc/timezone/misc_timezone.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_decode_standard_internal.h"
#include "pb/runtime/pb_ref.h"

namespace misc_time_reporter_options_fuzz {

namespace {

using Options = pb::Ref<struct miscTimeReporterOptions>;

void roundTrip(miscTimeReporterOptions *opt, PB_BOOL full)
{
    auto store = pb::adopt(miscTimeReporterOptionsStore(opt, full));
    Options back = pb::adopt(miscTimeReporterOptionsRestore(store.get()));
    PBFUZZ_CHECK(miscTimeReporterOptionsEquals(back.get(), opt));
    auto again = pb::adopt(miscTimeReporterOptionsStore(back.get(), full));
    PBFUZZ_CHECK(pbStoreEquals(store.get(), again.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("misc");
    pbfuzz::setInput(data, size);
    const auto *nul = (const uint8_t *)memchr(data, 0, size);
    const size_t textSize = nul ? (size_t)(nul - data) : size;
    auto result = pb::adopt(pb___StoreDecodeStandardBytes(data, (PB_INT)textSize, nullptr));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (!store) store = pb::adopt(pbStoreCreate());

    Options opt = pb::adopt(miscTimeReporterOptionsRestore(store.get()));
    roundTrip(opt.get(), PB_FALSE);
    roundTrip(opt.get(), PB_TRUE);

    uint64_t seconds = 1719835200;  // 2024-07-01 12:00:00 UTC without more input
    if (nul) {
        const size_t count = (size_t)(data + size - (nul + 1));
        if (count) {
            seconds = 0;
            memcpy(&seconds, nul + 1, count < sizeof seconds ? count : sizeof seconds);
        }
    }
    auto moment = pb::adopt(pbTimeTryCreateFromTimeT((PB_INT)seconds));
    if (!moment) moment = pb::adopt(pbTimeCreate());
    PB_INT index = -2;
    const PB_BOOL holds = miscTimeReporterOptionsTrigger(opt.get(), moment.get(), &index);
    auto zone = pb::adopt(miscTimeReporterOptionsTimezone(opt.get()));
    auto local = pb::adopt(miscTimezoneTimeFromUtc(zone.get(), moment.get()));
    if (!local) {
        PBFUZZ_CHECK(!holds && index == -2);
        return 0;
    }
    auto holidays = pb::adopt(miscTimeReporterOptionsHolidays(opt.get()));
    const PB_INT length = miscTimeReporterOptionsConditionsLength(opt.get());
    PB_INT first = -1;
    for (PB_INT i = 0; i < length && first < 0; i++) {
        auto cond = pb::adopt(miscTimeReporterOptionsConditionAt(opt.get(), i));
        if (miscTimeConditionTriggers(cond.get(), local.get(), holidays.get())) first = i;
    }
    PBFUZZ_CHECK(index == first);
    PBFUZZ_CHECK((holds != 0) == (first >= 0));
    return 0;
}

}  // namespace misc_time_reporter_options_fuzz
