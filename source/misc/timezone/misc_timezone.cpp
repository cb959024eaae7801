/* Wall-clock conversion through zone records kept between calls. Loading a zone file costs about a
   hundred conversions, so loaded zones stay in a bounded cache; a zone whose file was not looked at
   for a second is looked at again (one stat) and loaded afresh when it was replaced or rewritten.
   A zone of the table whose file is missing gives no time rather than UTC's, so lists and reporters
   never show a wrong offset as a real one. */
#include "misc/timezone/misc_timezone.h"
#include "misc/timezone/misc_timezone_private.h"

#include <pthread.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "misc/timezone/misc_tz.h"
#include "misc/timezone/misc_tz_private.h"
#include "pb/base/pb_timezone.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

using Zone = std::shared_ptr<const tz_zone>;

// Every zone of a zone-list request fits (about 450 of them, 18 KiB a record).
constexpr size_t kMaxZones = 512;
constexpr int64_t kRecheckNanoseconds = 1000000000;
// The longest name of the table is 32 characters.
constexpr size_t kMaxName = 64;

int64_t coarseNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

struct Cached {
    Zone zone;
    std::string path;
    misc::tz::FileIdentity identity;
    int64_t checkedAt;
    uint64_t usedAt;
};

/* Bumped under the cache's lock whenever a kept zone is replaced or dropped or all are due to be
   looked at again: a thread's memo of an older generation is not used. */
std::atomic<uint64_t> generation{1};

/* The zone a thread converted in last, kept by the thread with the span of its last instant: a
   run of conversions in one zone takes neither the lock nor the lookup, and within the span not
   the zone's table either. */
struct Memo {
    char name[kMaxName];
    size_t length = 0;
    Zone zone;
    misc::tz::Span span{};
    int64_t checkedAt = 0;
    uint64_t generation = 0;
    bool holds(const PB_CHAR *wanted, size_t wantedLength, int64_t now) const
    {
        return generation == ::generation.load(std::memory_order_acquire) && length == wantedLength &&
               std::equal(name, name + length, wanted, [](char a, PB_CHAR b) { return (PB_CHAR)a == b; }) &&
               now - checkedAt < kRecheckNanoseconds;
    }
};

// A pointer in the static TLS block: a call reads it without looking up the module's block or
// a guard of the memo's construction. Made at a thread's first call, freed at its end.
__thread Memo *threadMemo __attribute__((tls_model("initial-exec"))) = nullptr;

// Its first use in a thread registers the destructor that frees the thread's memo.
struct MemoOwner {
    bool armed = false;
    ~MemoOwner()
    {
        delete threadMemo;
        threadMemo = nullptr;
    }
};
thread_local MemoOwner memoOwner;

Memo &memo()
{
    if (Memo *mine = threadMemo) return *mine;
    memoOwner.armed = true;
    return *(threadMemo = new Memo);
}

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

/* The name as ASCII text in out; false for a name that cannot be of the table, whose names are
   ASCII and shorter than kMaxName. */
bool asciiName(const PB_CHAR *chars, PB_INT length, char (&out)[kMaxName], std::string_view *name)
{
    if (length <= 0 || (size_t)length >= kMaxName) return false;
    for (PB_INT i = 0; i < length; i++) {
        if (chars[i] == 0 || chars[i] > 0x7f) return false;
        out[i] = (char)chars[i];
    }
    *name = std::string_view(out, (size_t)length);
    return true;
}

/* A forked child may see other files (a mount namespace of its own): it looks at each again. The
   lock is held across the fork, so the child's copy of the cache is whole. */
class Cache {
public:
    Cache()
    {
        pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                       [] {
                           instance().expireLocked();
                           instance().mutex_.unlock();
                       });
    }
    /* Never destroyed: a runtime thread may still convert a time while the exit handlers run. */
    static Cache &instance()
    {
        static Cache &cache = *new Cache;
        return cache;
    }

    /* The thread's memo holding the zone of a name, loaded or looked at again as needed; null
       when the name is not the table's or its file does not load. Only names of the table are
       kept. The memo holds until the thread's next call. */
    Memo *zone(pbString *tz)
    {
        const int64_t now = coarseNow();
        const PB_CHAR *chars = pbStringBacking(tz);
        const PB_INT length = pbStringLength(tz);
        Memo &mine = memo();
        if (mine.holds(chars, (size_t)length, now)) return &mine;
        char text[kMaxName];
        std::string_view name;
        if (!asciiName(chars, length, text, &name)) return nullptr;
        uint64_t seenGeneration = 0;
        Zone found = find(name, tz, now, &seenGeneration, &mine.checkedAt);
        if (found != mine.zone) mine.span = {};
        mine.zone = std::move(found);
        if (!mine.zone) {
            mine.generation = 0;  // never current: no name is compared with this one
            return nullptr;
        }
        std::copy(text, text + length, mine.name);
        mine.length = (size_t)length;
        mine.generation = seenGeneration;
        return &mine;
    }

    void expire()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        expireLocked();
    }

private:
    /* The zone with the generation it was found in and when its file was last looked at. */
    Zone find(std::string_view name, pbString *tz, int64_t now, uint64_t *seenGeneration, int64_t *checkedAt)
    {
        std::string path;
        misc::tz::FileIdentity seen{};
        {
            std::lock_guard<std::mutex> guard(mutex_);
            auto it = zones_.find(name);
            if (it != zones_.end()) {
                Cached &cached = it->second;
                cached.usedAt = ++uses_;
                if (now - cached.checkedAt < kRecheckNanoseconds) {
                    *seenGeneration = generation.load(std::memory_order_relaxed);
                    *checkedAt = cached.checkedAt;
                    return cached.zone;
                }
                path = cached.path;
            }
        }
        if (path.empty() && !pb::adopt(pbTimezoneIanaToWindows(tz))) return nullptr;
        // Looked at again outside the lock: a file unchanged keeps its record.
        if (!path.empty() && misc::tz::fileIdentity(path, &seen)) {
            std::lock_guard<std::mutex> guard(mutex_);
            auto it = zones_.find(name);
            if (it != zones_.end() && it->second.identity == seen) {
                it->second.checkedAt = *checkedAt = now;
                *seenGeneration = generation.load(std::memory_order_relaxed);
                return it->second.zone;
            }
        }
        *checkedAt = now;
        return load(name, now, seenGeneration);
    }

    Zone load(std::string_view name, int64_t now, uint64_t *seenGeneration)
    {
        const std::string text(name);
        Cached fresh{};
        tz_zone *record = nullptr;
        if (misc::tz::filePath(text.c_str(), &fresh.path)) record = misc::tz::allocPath(fresh.path, &fresh.identity);
        std::lock_guard<std::mutex> guard(mutex_);
        generation.fetch_add(1, std::memory_order_acq_rel);
        if (!record) {
            zones_.erase(text);
            return nullptr;
        }
        fresh.zone = Zone(record, tz_free);
        fresh.checkedAt = now;
        fresh.usedAt = ++uses_;
        if (zones_.size() >= kMaxZones && !zones_.count(text)) evictLeastUsed();
        Zone zone = fresh.zone;
        zones_[text] = std::move(fresh);
        *seenGeneration = generation.load(std::memory_order_relaxed);
        return zone;
    }

    void evictLeastUsed()
    {
        auto oldest = zones_.begin();
        for (auto it = zones_.begin(); it != zones_.end(); ++it)
            if (it->second.usedAt < oldest->second.usedAt) oldest = it;
        zones_.erase(oldest);
    }

    void expireLocked()
    {
        for (auto &[name, cached] : zones_) cached.checkedAt = INT64_MIN / 2;
        generation.fetch_add(1, std::memory_order_acq_rel);
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Cached, NameHash, std::equal_to<>> zones_;
    uint64_t uses_ = 0;
};

pbTime *wallTime(const struct tm &tm)
{
    const PB_INT year = (PB_INT)tm.tm_year + 1900, month = tm.tm_mon + 1;
    if (tm.tm_sec <= 59) return pbTimeTryCreateFromSystemTime(year, month, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Second 60 of an inserted leap second, which the checked constructor refuses.
    auto wall = pb::adopt(pbTimeCreate());
    pbTimeSetYear(wall.ptr(), year);
    pbTimeSetMonth(wall.ptr(), month);
    pbTimeSetDay(wall.ptr(), tm.tm_mday);
    pbTimeSetHour(wall.ptr(), tm.tm_hour);
    pbTimeSetMinute(wall.ptr(), tm.tm_min);
    pbTimeSetSecond(wall.ptr(), tm.tm_sec);
    return wall.release();
}

}  // namespace

extern "C" {

pbTime *miscTimezoneTimeFromUtc(pbString *tz, pbTime *utc)
{
    PB_ASSERT(tz);
    PB_ASSERT(utc);
    Memo *kept = Cache::instance().zone(tz);
    if (!kept) return nullptr;
    PB_INT seconds = 0;
    if (!pbTimeTryConvertToTimeT(utc, &seconds)) return nullptr;
    struct tm tm = {};
    misc::tz::Span &span = kept->span;
    if (seconds < span.from || seconds >= span.to) {
        if (!misc::tz::spanAt(kept->zone.get(), seconds, &span)) {
            span = {};
            const time_t t = (time_t)seconds;
            return tz_localtime_r(kept->zone.get(), &t, &tm) ? wallTime(tm) : nullptr;
        }
    }
    int64_t local;
    if (__builtin_add_overflow((int64_t)seconds, span.utoff, &local) || !misc::tz::fieldsOf(local, &tm)) return nullptr;
    return wallTime(tm);
}

void misc___TimezoneCacheExpire(void) { Cache::instance().expire(); }

}  // extern "C"
