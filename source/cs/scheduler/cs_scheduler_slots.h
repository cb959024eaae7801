/* The scheduler's slot table and its reservation steps, apart from clock, timer and locks so that
   a test drives them with its own times. Each client holds at most one slot; the reverse index
   finds it without a walk over the table. Inline C++ of the cs library, no C API. */
#pragma once

#include <map>
#include <unordered_map>

#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

namespace cs {

class SchedulerSlots {
public:
    using RandomFunc = PB_INT (*)(PB_INT low, PB_INT high);

    PB_INT slotLength() const { return slotLength_; }
    PB_INT lastExecuted() const { return lastExecuted_; }
    const std::map<PB_INT, const void *> &slots() const { return slots_; }

    /* A new length frees every slot; the same length keeps them. */
    void setSlotLength(PB_INT length)
    {
        PB_ASSERT(length >= 1);
        if (length == slotLength_) return;
        slotLength_ = length;
        slots_.clear();
        byClient_.clear();
    }

    PB_INT slotOf(PB_INT t) const { return slotLength_ * (t / slotLength_); }

    void unschedule(const void *client)
    {
        auto it = byClient_.find(client);
        if (it == byClient_.end()) return;
        slots_.erase(it->second);
        byClient_.erase(it);
    }

    /* The granted time or -1. earliest tells whether the reserved slot is now the first one. */
    PB_INT trySchedule(const void *client, bool force, PB_INT now, PB_INT ms, PB_INT earlier, PB_INT later,
                       bool *earliest, RandomFunc random)
    {
        PB_ASSERT(slotLength_ >= 1);
        *earliest = false;
        unschedule(client);
        const PB_INT target = pbIntAddSaturating(now, ms);
        const PB_INT lower = pbIntSubSaturating(target, earlier);
        const PB_INT upper = pbIntAddSaturating(target, later);
        const PB_INT executed = slotOf(lastExecuted_);
        const PB_INT own = slotOf(target);
        if (usable(own, executed)) return reserve(client, own, target, earliest);
        for (PB_INT c = own; c - 1 >= lower;) {
            const PB_INT previous = c - slotLength_;
            if (previous <= executed) break;
            if (usable(previous, executed)) return reserve(client, previous, c - 1, earliest);
            c = previous;
        }
        for (PB_INT c = own; PB_INT_ADD_OK(c, slotLength_);) {
            const PB_INT next = c + slotLength_;
            if (next > upper) break;
            if (usable(next, executed)) return reserve(client, next, next, earliest);
            c = next;
        }
        if (!force) return -1;
        return pbIntAddSaturating(now, random(ms - earlier, ms + later));
    }

    /* Frees the slots whose start has come, in order, remembering the last; gives the first slot
       left, or -1. */
    PB_INT expire(PB_INT now)
    {
        while (!slots_.empty() && slots_.begin()->first <= now) {
            lastExecuted_ = slots_.begin()->first;
            byClient_.erase(slots_.begin()->second);
            slots_.erase(slots_.begin());
        }
        return slots_.empty() ? -1 : slots_.begin()->first;
    }

    /* Each client holds at most one slot and each slot one client: the two maps mirror each other. */
    bool consistent() const
    {
        if (slots_.size() != byClient_.size()) return false;
        for (const auto &[client, slot] : byClient_) {
            auto it = slots_.find(slot);
            if (it == slots_.end() || it->second != client) return false;
        }
        return true;
    }

private:
    bool usable(PB_INT slot, PB_INT executed) const { return slot > executed && !slots_.count(slot); }

    PB_INT reserve(const void *client, PB_INT slot, PB_INT granted, bool *earliest)
    {
        slots_.emplace(slot, client);
        byClient_.emplace(client, slot);
        *earliest = slots_.begin()->first == slot;
        return granted;
    }

    PB_INT slotLength_ = -1;
    PB_INT lastExecuted_ = -1;
    std::map<PB_INT, const void *> slots_;
    std::unordered_map<const void *, PB_INT> byClient_;
};

}  // namespace cs
