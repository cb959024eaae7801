/* Helpers of the trio tests (trio_test_support.h). */
#include "trio_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/io/pb_byte_sink_internal.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "tr/tr_time_sync.h"
#include "tr/tr_time_sync_internal.h"

// POSIX has the program declare this itself; decode() hands it to the decoder so that the child
// gets the test's environment.
extern char **environ;

namespace triotest {

// What the test and the sink's callbacks share. The FileSink holds one shared_ptr and the sink's
// closure another, so the counts stay readable after the sink is closed, and a callback that comes
// after the FileSink is gone still finds its state.
struct FileSink::State {
    int fd = -1;
    std::atomic<int> writes{0};
    std::atomic<int> flushes{0};
    std::atomic<std::chrono::steady_clock::time_point> lastFlush{};
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool closed = false;

    // Evaluates done with the mutex held, first before any sleep, so a condition that already
    // holds returns at once. The result is done's last value: false means that the time ran out.
    template <class Done>
    bool waitFor(Done done) const
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::milliseconds(pbtest::waitBoundMs), done);
    }
    // The counters change outside the mutex, so the lock is what prevents a lost wake-up: a waiter
    // that saw the old count is asleep by the time the lock is free, and a later one sees the new
    // count.
    void notify()
    {
        std::lock_guard<std::mutex> hold(mutex);
        changed.notify_all();
    }
};

namespace {

using State = FileSink::State;

// The closure is a boxed pointer to a shared_ptr on the heap, hence the two dereferences. The
// reference holds only while the closure lives.
State &stateOf(pbObj *closure)
{
    auto *held = static_cast<std::shared_ptr<State> *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(closure)));
    return **held;
}

// Counts one write per call, however many write(2) calls the bytes take. A count of 0 touches no
// file and succeeds.
PB_BOOL sinkWrite(pbObj *closure, const uint8_t *bytes, PB_INT count)
{
    State &s = stateOf(closure);
    s.writes++;
    bool ok = true;
    while (ok && count > 0) {
        const ssize_t n = ::write(s.fd, bytes, (size_t)count);
        ok = n > 0;
        // write(2) may take fewer bytes than asked: if it takes 4 of 10, the next round offers the
        // remaining 6 from the new position.
        if (ok) bytes += n, count -= n;
    }
    s.notify();
    return ok;
}

PB_BOOL sinkFlush(pbObj *closure)
{
    State &s = stateOf(closure);
    // Stored before the count rises, so a test that waited for flush n reads the time of that
    // flush or of a later one, not of an earlier one.
    s.lastFlush = std::chrono::steady_clock::now();
    s.flushes++;
    s.notify();
    return PB_TRUE;
}

// Runs when the boxed pointer is destroyed and ends the closure's share of the state.
void sinkClosed(void *pointer)
{
    auto *held = static_cast<std::shared_ptr<State> *>(pointer);
    {
        // The inner block ends the lock before the delete below. If the FileSink is already gone,
        // that delete frees the State, and its mutex must not be locked then.
        State &s = **held;
        std::lock_guard<std::mutex> hold(s.mutex);
        ::close(s.fd);
        s.closed = true;
        s.changed.notify_all();
    }
    delete held;
}

}  // namespace

FileSink::FileSink(const std::string &path) : state_(std::make_shared<State>())
{
    // O_TRUNC empties a file left under the same path, and O_CLOEXEC keeps a spawned decoder from
    // inheriting the descriptor and holding the file open.
    state_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(state_->fd, 0) << path;
    // The new shared_ptr belongs to the box, and sinkClosed deletes it. The constructor's own
    // reference to the box ends here, which leaves the closure's life to the sink.
    auto closure = pb::adopt(pb___BoxedPointerCreate(new std::shared_ptr<State>(state_), sinkClosed));
    sink_ = pb::adopt(pb___ByteSinkCreate(sinkWrite, sinkFlush, pb___BoxedPointerObj(closure.get())));
}

FileSink::~FileSink() = default;

int FileSink::writes() const { return state_->writes; }
int FileSink::flushes() const { return state_->flushes; }
std::chrono::steady_clock::time_point FileSink::lastFlush() const { return state_->lastFlush; }
bool FileSink::waitClosed() const { return state_->waitFor([&] { return state_->closed; }); }
bool FileSink::waitWrites(int n) const { return state_->waitFor([&] { return state_->writes >= n; }); }
bool FileSink::waitFlushes(int n) const { return state_->waitFor([&] { return state_->flushes >= n; }); }

/* Under a directory of this process's own: test programs of two runs on one machine write files
   of the same names at the same time. */
std::string tempPath(const std::string &name)
{
    // Made at the first tempPath() call and removed with its contents when the static is destroyed
    // at normal exit.
    struct Directory {
        std::string path = ::testing::TempDir() + "/zn-trio-" + std::to_string(getpid());
        Directory() { std::filesystem::create_directories(path); }
        ~Directory()
        {
            // The overload with an error code does not report a failed removal by throwing, which
            // in a destructor would end the program.
            std::error_code ignored;
            if (getpid() == owner) std::filesystem::remove_all(path, ignored);
        }
        // A forked child inherits the static and may run its destructor too; its pid differs from
        // the owner's, so it leaves the directory to the parent.
        pid_t owner = getpid();
    };
    static const Directory directory;
    return directory.path + "/" + name;
}

// Spawns the script with its output and error text on two pipes, collects both and splits the
// output into lines. A pipe or start failure returns early with ok still false.
Decoded decode(const std::vector<std::string> &paths, const std::vector<std::string> &options)
{
    Decoded out;
    // Without the variable the script is looked for below the current directory.
    const char *source = getenv("ZN_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/test/trio/trio_decode.py";
    std::vector<std::string> args = {"/usr/bin/python3", script};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char *> argv;
    // The pointers lead into the strings of args, so args must be complete by now: adding to it
    // could move them. argv ends with the null pointer that posix_spawn needs.
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int outPipe[2], errPipe[2];
    // With O_CLOEXEC the child loses all four pipe ends at exec. It keeps only the copies made by
    // the dup2 actions below, since dup2 does not carry the flag over.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        out.error = "pipe";
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid;
    // posix_spawn returns its error number instead of setting errno, and it takes the path as
    // given, without a search through PATH.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go before it reads: while it held one itself, the reads would
    // never meet the end of the pipe.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        out.error = "cannot start /usr/bin/python3";
        return out;
    }
    // The error text is short; the decoder writes it only after its output, so reading the output
    // first cannot block it.
    std::string text;
    const int status = pbtest::collectChild(outPipe[0], pid, &text);
    char buf[4096];
    ssize_t n;
    while ((n = read(errPipe[0], buf, sizeof buf)) > 0) out.error.append(buf, (size_t)n);
    close(errPipe[0]);
    std::istringstream in(text);
    // getline drops the newline, so output that ends in one gives no extra empty line.
    for (std::string line; std::getline(in, line);) out.lines.push_back(line);
    // A decoder killed by a signal has no exit status and counts as failed. The error text is kept
    // whether or not it succeeded.
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

namespace {

// The clock readers are plain functions without a context argument, so their values live here,
// where setTestClocks() and workload() change them.
PB_INT fakeTimestamp = 0;
PB_INT fakeTimeT = 0;
PB_INT fakeUtcOffset = 0;

PB_INT readTimestamp() { return fakeTimestamp; }
pbTime *readTimeNow() { return pbTimeTryCreateFromTimeT(fakeTimeT); }
PB_INT readUtcOffset() { return fakeUtcOffset; }

pb::Ref<pbString> text(const std::string &utf8) { return pb::adopt(pbStringCreateFromCstr(utf8.c_str(), -1)); }

// Takes one draw from rng per byte, so the count also shifts every later choice of the workload.
pb::Ref<pbBuffer> bytes(std::mt19937 &rng, int count)
{
    std::vector<uint8_t> data((size_t)count);
    for (uint8_t &b : data) b = (uint8_t)rng();
    return pb::adopt(pbBufferCreateFromBytesCopy(data.data(), (PB_INT)data.size()));
}

/* A store two levels deep with plain and non-BMP values. */
pb::Ref<pbStore> nestedStore(std::mt19937 &rng)
{
    auto inner = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(inner.ptr(), "leaf", -1, text("\xF0\x9F\x8C\xB2 " + std::to_string(rng() % 100)).get());
    // The range is -500 to 499, so both signs occur.
    pbStoreSetValueIntCstr(inner.ptr(), "count", -1, (PB_INT)(rng() % 1000) - 500);
    auto outer = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(outer.ptr(), "name", -1, text("caf\xC3\xA9").get());
    pbStoreSetStoreCstr(outer.ptr(), "inner", -1, inner.get());
    pbStoreSetValueBoolCstr(outer.ptr(), "flag", -1, (PB_BOOL)(rng() & 1));
    return outer;
}

}  // namespace

// The values are set before the readers are installed, because the installation already
// synchronises with them. The timestamp goes on from the real one, while the wall time and offset
// are fixed.
void setTestClocks()
{
    fakeTimestamp = pbTimestamp();
    fakeTimeT = 1700000000;
    fakeUtcOffset = 3600;
    tr___TimeSyncDbgSetClocks(readTimestamp, readTimeNow, readUtcOffset);
}

void restoreClocks() { tr___TimeSyncDbgSetClocks(nullptr, nullptr, nullptr); }

// The operations follow from the seed through plain remainders of mt19937 draws. Draws made as
// arguments of one call come in an order the compiler chooses, so a seed repeats its trace within
// one build but not surely across compilers. Call setTestClocks() first if the timestamps are to
// go on from the real one.
void workload(unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<pb::Ref<trStream>> streams;
    int made = 0;
    auto newStream = [&] {
        // The number only counts up, so a title is not used again within one call, even after its
        // stream ended.
        const std::string title = "s" + std::to_string(made++) + " \xF0\x9F\x99\x82 \xE6\x97\xA5";
        streams.push_back(pb::adopt(trStreamCreateCstr(title.c_str(), -1)));
        trStreamSetPayloadTypeCstr(streams.back().get(), "PB_BUFFER", -1);
    };
    // Needs a stream to choose from: three are made at the start, and case 10 never goes below
    // two. The pointer is borrowed from the vector.
    auto pick = [&]() -> trStream * { return streams[rng() % streams.size()].get(); };
    const std::string names[] = {"alpha", "beta", "gamma", "delta"};
    // Returns a copy; the c_str() taken from it below lasts until the end of the call it is passed
    // to.
    auto name = [&]() { return names[rng() % 4]; };
    for (int i = 0; i < 3; i++) newStream();

    // An annotated link end taken by a new link: the old far end is deleted.
    {
        trStream *a = streams[0].get(), *b = streams[1].get(), *c = streams[2].get();
        auto first = pb::adopt(trAnchorCreateWithAnnotationCstr(a, 9, "out", -1));
        trAnchorCompleteWithAnnotationCstr(first.get(), b, "in", -1);
        // Same stream, flags and annotation as the first anchor, so this one claims the same link
        // end.
        auto second = pb::adopt(trAnchorCreateWithAnnotationCstr(a, 9, "out", -1));
        trAnchorComplete(second.get(), c);
    }

    const PB_INT anchorFlags[] = {9, 10, 17, 18, 20};
    for (int step = 0; step < 400; step++) {
        switch (rng() % 13) {
        case 0: newStream(); break;
        case 1: trStreamSetPropertyCstrBool(pick(), name().c_str(), -1, (PB_BOOL)(rng() & 1)); break;
        case 2: {
            const PB_INT values[] = {0, 1, -1, 300, -86400, PB_INT_MAX, PB_INT_MIN, (PB_INT)rng()};
            trStreamSetPropertyCstrInt(pick(), name().c_str(), -1, values[rng() % 8]);
            break;
        }
        case 3:
            trStreamSetPropertyCstrString(pick(), name().c_str(), -1,
                                          text("v\xF0\x9F\x98\x80" + std::to_string(rng() % 50)).get());
            break;
        case 4: trStreamSetPropertyCstrBuffer(pick(), name().c_str(), -1, bytes(rng, (int)(rng() % 20)).get()); break;
        case 5: trStreamSetPropertyCstrStore(pick(), name().c_str(), -1, nestedStore(rng).get()); break;
        // The name may not be set on the chosen stream, so deletions of absent properties occur as
        // well.
        case 6: trStreamDelPropertyCstr(pick(), name().c_str(), -1); break;
        case 7: trStreamTextCstr(pick(), ("text \xF0\x9F\x92\xA1 " + std::to_string(step)).c_str(), -1); break;
        case 8:
            trStreamMessageCstr(pick(), PB_FALSE, bytes(rng, (int)(rng() % 40)).get(),
                                ("payload " + std::to_string(step)).c_str(), -1);
            break;
        case 9: {
            // Both picks may give the same stream, so a stream can be linked to itself.
            trStream *from = pick(), *to = pick();
            const PB_INT flags = anchorFlags[rng() % 5];
            const std::string here = "h" + std::to_string(rng() % 3), there = "t" + std::to_string(rng() % 3);
            auto anchor = pb::adopt(rng() & 1 ? trAnchorCreate(from, flags)
                                              : trAnchorCreateWithAnnotationCstr(from, flags, here.c_str(), -1));
            if (rng() & 1) trAnchorComplete(anchor.get(), to);
            else trAnchorCompleteWithAnnotationCstr(anchor.get(), to, there.c_str(), -1);
            break;
        }
        case 10:
            // Dropping the reference ends the stream. The size check leaves at least two for the
            // steps to come.
            if (streams.size() > 2) streams.erase(streams.begin() + (long)(rng() % streams.size()));
            break;
        case 11:
            fakeTimestamp += 1000;
            fakeTimeT += 1 + (PB_INT)(rng() % 100000);
            // The remainder is 0 to 172800, so the offset runs from -86400 to 86400 with both ends
            // included.
            fakeUtcOffset = (PB_INT)(rng() % 172801) - 86400;
            // Installing the same readers again sends a synchronisation with the moved values.
            tr___TimeSyncDbgSetClocks(readTimestamp, readTimeNow, readUtcOffset);
            break;
        case 12: trStreamSetNotable(pick()); break;
        }
    }
}

bool eventually(const std::function<bool()> &done) { return static_cast<bool>(pbtest::waitFor(done, "the condition")); }

// Keeps a set of indexes because several streams with this title can be open at once; their events
// come out mixed, in the order of the lines.
std::vector<std::string> streamEvents(const std::vector<std::string> &lines, const std::string &title)
{
    std::set<std::string> indexes;
    std::vector<std::string> out;
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string kind, index;
        in >> kind >> index;
        if (kind == "streamStart") {
            // Compares the whole line, since a title may contain spaces. A start with another
            // title drops the index, so its new owner's events stay out even if no end was seen.
            if (line == kind + " " + index + " " + title) indexes.insert(index);
            else indexes.erase(index);
        } else if (indexes.count(index)) {
            if (kind == "streamEnd") indexes.erase(index);
            else out.push_back(kind + line.substr(kind.size() + index.size() + 1));
        }
    }
    return out;
}

std::vector<std::string> streamTexts(const std::vector<std::string> &lines, const std::string &title)
{
    std::vector<std::string> out;
    for (const std::string &event : streamEvents(lines, title))
        if (event.rfind("message ", 0) == 0) out.push_back(event.substr(8));
    return out;
}

}  // namespace triotest
