/* Helpers of the trio tests: byte sinks over files that count their calls and tell when the
   backend let go of them, the independent decoder (trio_decode.py) and a seeded trace workload. */
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pb/io/pb_byte_sink.h"
#include "pb/runtime/pb_ref.h"

namespace triotest {

/* A byte sink writing to a file (or device) with write(2). The sink keeps the file open until its
   last reference goes; closed() tells when that happened, so a test knows the backend wrote
   everything and let go. */
class FileSink {
public:
    explicit FileSink(const std::string &path);
    ~FileSink();
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    pbByteSink *sink() const { return sink_.get(); }
    /* Drops the test's own reference; from then on the backend holds the last one. */
    void release() { sink_.reset(); }

    int writes() const;
    int flushes() const;
    /* When the last flush was made (steady clock). */
    std::chrono::steady_clock::time_point lastFlush() const;
    /* Waits up to 30 s for the sink's last release. */
    bool waitClosed() const;
    /* Waits up to 30 s until at least n writes (or flushes) were made. */
    bool waitWrites(int n) const;
    bool waitFlushes(int n) const;

    struct State;

private:
    std::shared_ptr<State> state_;
    pb::Ref<pbByteSink> sink_;
};

/* A path below the test temporary directory. */
std::string tempPath(const std::string &name);

/* Runs trio_decode.py on the files with the options; ok is false when it failed (message in
   error). The lines "file <path>" are kept. */
struct Decoded {
    bool ok = false;
    std::string error;
    std::vector<std::string> lines;
};
Decoded decode(const std::vector<std::string> &paths, const std::vector<std::string> &options = {});

/* A trace workload from a seed: streams with titles outside the BMP, properties of all five
   types (nested stores), deletions, messages with and without payload, links of the three kinds
   with and without annotations (and one that replaces an annotated link), stream ends, and time
   synchronisations from test clocks. Leaves no stream alive; the test clocks stay set until
   restoreClocks(). */
void workload(unsigned seed);
/* Sets test clocks (a synchronisation goes out at once); the timed checks then stay quiet. */
void setTestClocks();
void restoreClocks();

/* Polls done until it holds, for up to 30 s. */
bool eventually(const std::function<bool()> &done);

/* From a recording's lines: the events of the streams titled title, in order, each as its kind
   and what follows the stream index ("message text", "setProperty name=value"). An index counts
   from the stream's start to its end only: the trace system gives it to a later stream. */
std::vector<std::string> streamEvents(const std::vector<std::string> &lines, const std::string &title);
/* The texts of the messages among those events. */
std::vector<std::string> streamTexts(const std::vector<std::string> &lines, const std::string &title);

}  // namespace triotest
