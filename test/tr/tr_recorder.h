/* A recording backend for the stream, anchor, mark and time tests (the Stress test too): every call
   becomes a text line without its timestamp, so a test compares lines with what it expects. */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pb/runtime/pb_ref.h"
#include "tr/tr_backend.h"

namespace trrec {

struct TimeSyncEvent {
    PB_INT timestamp;
    PB_INT timeT;
    PB_INT utcOffset;
};

class Recorder {
public:
    /* Registers at once with the start flags given (TR_BACKEND_FLAG_...); unregisters when destroyed. */
    explicit Recorder(PB_INT startFlags = 0);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    /* The lines so far, e.g. "streamStart 3 TITLE", "streamSetProperty 3 count 1",
       "streamMessage 3 0 - text", "streamSetLink 1 peer 2 - 4", "streamDelLink 2 up". */
    std::vector<std::string> lines() const;
    std::vector<TimeSyncEvent> timeSyncs() const;
    void clear();
    /* Unregisters now (the backend receives its end); the lines stay. */
    void release();

private:
    friend struct Calls;
    void add(std::string line);

    PB_INT startFlags_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<TimeSyncEvent> timeSyncs_;
    pb::Ref<trBackend> backend_;
};

}  // namespace trrec
