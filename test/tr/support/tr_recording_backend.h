/* A trace backend for tests that logs every call it receives as one comparable text line:
       start | end | timeSync <offset> | streamStart <idx> <title> | streamEnd <idx>
       setProperty <idx> <name>=<value> | delProperty <idx> <name>
       message <idx> <text> (high-volume: message! ..., with a payload: ... +<bytes>)
       setLink <srcIdx> <srcAnnotation> <destIdx> <destAnnotation> <flags> (a missing annotation is "-")
       delLink <idx> <annotation> | tool <toolIdentifier> <function>
   Values: true/false, decimal integers, "text" for strings, enc:<hex> of the encoded form otherwise.
   The timestamp of each call (-1 for calls without one) is kept beside its line, and the time of a
   timeSync call as text (pbTimeToString). Backend calls come
   under the trace system's lock from any thread; the log has a lock of its own for the test's reads
   (the Concurrency and Stress tests use it too). */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pb/runtime/pb_ref.h"
#include "tr/tr_backend.h"

namespace trtest {

/* The lines that contain part. */
inline std::vector<std::string> matching(const std::vector<std::string> &lines, const std::string &part)
{
    std::vector<std::string> out;
    for (const std::string &line : lines)
        if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
}

/* The newest stream titled title: its index and, of the lines after its start, those about it
   ("<kind> <index> ..."). A backend is first told of the streams still open, and an ended stream's
   index is taken again, so the lines before the newest start belong to others. */
struct StreamLines {
    std::string index;
    std::vector<std::string> lines;
};
inline StreamLines newestStream(const std::vector<std::string> &lines, const std::string &title)
{
    StreamLines out;
    const std::string start = "streamStart ";
    for (const std::string &line : lines) {
        const size_t from = line.find(' ') + 1;
        const size_t to = from ? line.find(' ', from) : std::string::npos;
        if (to == std::string::npos) continue;
        if (line.rfind(start, 0) == 0 && line.compare(to + 1, std::string::npos, title) == 0) {
            out.index = line.substr(from, to - from);
            out.lines.clear();
        } else if (!out.index.empty() && line.compare(from, to - from, out.index) == 0) {
            out.lines.push_back(line);
        }
    }
    return out;
}

/* The transitions a state machine's driver traced ("[<prefix>From()] next: <prefix>To") in the
   lines, each as "From -> To": the names its table's rows carry, short of their common prefix. */
inline std::vector<std::string> transitions(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> out;
    const std::string head = "[" + prefix, middle = "()] next: " + prefix;
    for (const std::string &line : lines) {
        const size_t at = line.find(head);
        const size_t mid = at == std::string::npos ? at : line.find(middle, at);
        if (mid == std::string::npos) continue;
        out.push_back(line.substr(at + head.size(), mid - at - head.size()) + " -> " + line.substr(mid + middle.size()));
    }
    return out;
}

/* One log shared by several backends, each line prefixed with the backend's name and ": ". */
class Journal {
public:
    void add(const std::string &line);
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class RecordingBackend {
public:
    struct Event {
        PB_INT timestamp;
        std::string line;
        std::string time; /* timeSync: the calendar time's text */
        std::string payload; /* message: the payload's bytes */
    };

    /* Creates and registers the backend; startFlags is what its start function returns. */
    explicit RecordingBackend(PB_INT startFlags = 0, RecordingBackend *predecessor = nullptr,
                              Journal *journal = nullptr, std::string name = "");
    ~RecordingBackend();
    RecordingBackend(const RecordingBackend &) = delete;
    RecordingBackend &operator=(const RecordingBackend &) = delete;

    /* Releases the handle now (the backend unregisters unless a successor replaced it). */
    void release();
    trBackend *handle() const { return handle_.get(); }

    std::vector<std::string> lines() const;
    std::vector<Event> events() const;
    /* The lines logged so far, and a fresh log from here on. */
    std::vector<std::string> take();
    void clear();

    /* Called by the backend functions. */
    void log(PB_INT timestamp, std::string line, std::string time = "", std::string payload = "");
    PB_INT startFlags() const { return startFlags_; }

private:
    PB_INT startFlags_;
    Journal *journal_;
    std::string name_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    pb::Ref<trBackend> handle_;
};

}  // namespace trtest
