/* The trace backend against the independent decoder: what a backend writes equals what a recording
   backend registered beside it received, in each version; the header's fields; the watermark and
   the estimate behind it; the flags; chunks handed over when full or by the one-second rerun, and
   the empty ones kept for reuse; a sink that fails; and a successor taking over. */
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_info.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_mark.h"
#include "tr/tr_stream.h"
#include "tr/tr_system.h"
#include "trio/backend/trio_backend.h"
#include "trio/backend/trio_backend_private.h"
#include "trio/trio_private.h"
#include "trio_test_support.h"

namespace trio_backend_test {
namespace {

using Lines = std::vector<std::string>;
using Backend = pb::Ref<trioBackend>;

bool startsWith(const std::string &line, const char *prefix) { return line.rfind(prefix, 0) == 0; }

/* The recording's events as the decoder prints them with --timestamps: the end is no record, the
   oldest version has no tool-specific data and the older two no link kind. */
Lines expectedLines(const std::vector<trtest::RecordingBackend::Event> &events, trioVersion version)
{
    Lines out;
    for (const auto &e : events) {
        std::string line = e.line;
        if (line == "end" || (version == TRIO_VERSION_20160816 && startsWith(line, "tool "))) continue;
        if (version != TRIO_VERSION_20191112 && startsWith(line, "setLink ")) line.erase(line.rfind(' '));
        line = std::to_string(e.timestamp) + " " + line;
        if (startsWith(e.line, "timeSync ")) line += " | " + e.time;
        out.push_back(line);
    }
    return out;
}

/* The decoder's lines of one file, without the "file" line. */
Lines decodedLines(const std::string &path, const std::vector<std::string> &options = {})
{
    triotest::Decoded decoded = triotest::decode({path}, options);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    if (!decoded.lines.empty()) decoded.lines.erase(decoded.lines.begin());
    return decoded.lines;
}

size_t count(const Lines &lines, const std::string &part)
{
    return (size_t)std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

TEST(TrioBackendTest, DecodedFileEqualsTheRecordingInEachVersion)
{
    for (trioVersion version : {TRIO_VERSION_20160816, TRIO_VERSION_20181004, TRIO_VERSION_20191112}) {
        SCOPED_TRACE(version);
        const std::string path = triotest::tempPath("workload_" + std::to_string(version));
        // Test clocks before both registrations, so no timed synchronisation falls between them.
        triotest::setTestClocks();
        trtest::RecordingBackend rec(0);
        triotest::FileSink sink(path);
        Backend backend = pb::adopt(trioBackendCreate(sink.sink(), version, 0, nullptr));
        sink.release();
        triotest::workload(7 + (unsigned)version);
        backend.reset();
        const auto events = rec.events();
        ASSERT_TRUE(sink.waitClosed());
        triotest::restoreClocks();
        rec.release();

        const Lines expected = expectedLines(events, version);
        EXPECT_EQ(decodedLines(path, {"--timestamps"}), expected);
        // The workload reached what it is for.
        EXPECT_GE(count(expected, " timeSync "), 10u);
        EXPECT_GE(count(expected, " delLink "), 1u);
        EXPECT_GE(count(expected, " delProperty "), 10u);
        EXPECT_GE(count(expected, " streamEnd "), 10u);
        EXPECT_GE(count(expected, "=enc:04"), 5u);  // stores
        EXPECT_GE(count(expected, "=enc:03"), 5u);  // buffers
        EXPECT_GE(count(expected, " +"), 5u);       // payloads
        EXPECT_GE(count(expected, " - "), 5u);      // absent annotations
        EXPECT_EQ(count(expected, " tool qjwo trLive"), version == TRIO_VERSION_20160816 ? 0u : 1u);
        if (version == TRIO_VERSION_20191112)
            for (const char *kind : {" 1", " 2", " 4"})
                EXPECT_GE(std::count_if(expected.begin(), expected.end(),
                                        [&](const std::string &l) {
                                            return l.find(" setLink ") != std::string::npos &&
                                                   l.size() > 2 && l.compare(l.size() - 2, 2, kind) == 0;
                                        }),
                          1) << kind;
    }
}

/* The members of a store as "path=value" lines, nested ones with their path. */
void flatten(pbStore *store, const std::string &prefix, Lines *out)
{
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        const std::string path = prefix + pbtest::textOf(pbStoreAddressAt(store, i));
        if (pbStoreHasValueAt(store, i)) out->push_back("header runtime " + path + "=" + pbtest::textOf(pbStoreValueAt(store, i)));
        if (pbStoreHasStoreAt(store, i)) flatten(pb::adopt(pbStoreStoreAt(store, i)).get(), path + "/", out);
    }
}

TEST(TrioBackendTest, HeaderNamesSystemTraceRuntimeFlagsAndTime)
{
    struct Case {
        trioVersion version;
        trioFlags flags;
        const char *date;
        const char *flagsText;
    } cases[] = {
        {TRIO_VERSION_20160816, 0, "20160816", ""},
        {TRIO_VERSION_20181004, 2, "20181004", "TRIO_FLAG_IGNORE_ALL_MESSAGES"},
        {TRIO_VERSION_20191112, 13, "20191112", "TRIO_FLAG_MARKED|TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        const std::string path = triotest::tempPath(std::string("header_") + c.date);
        const time_t before = time(nullptr);
        triotest::FileSink sink(path);
        Backend backend = pb::adopt(trioBackendCreate(sink.sink(), c.version, c.flags, nullptr));
        sink.release();
        EXPECT_EQ(trioBackendVersion(backend.get()), c.version);
        EXPECT_EQ(trioBackendFlags(backend.get()), c.flags & 7);
        const std::string trace = pbtest::textOf(pbIdentifierString(pb::adopt(trioBackendIdentifier(backend.get())).get()));
        backend.reset();
        ASSERT_TRUE(sink.waitClosed());
        // time() reads the coarse clock, up to a tick behind the one the header's time comes from.
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const time_t after = now.tv_sec;

        Lines lines = decodedLines(path, {"--header"});
        Lines runtime;
        flatten(pb::adopt(pbRuntimeInfo()).get(), "", &runtime);
        Lines expected = {std::string("header version ") + c.date,
                          "header system " + pbtest::textOf(pbIdentifierString(pb::adopt(trSystemIdentifier()).get())),
                          "header trace " + trace};
        expected.insert(expected.end(), runtime.begin(), runtime.end());
        expected.push_back(std::string("header trioFlags ") + c.flagsText);
        ASSERT_GE(lines.size(), expected.size() + 5);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + (long)expected.size()), expected);
        EXPECT_GT(runtime.size(), 5u);
        EXPECT_TRUE(startsWith(lines[expected.size()], "header trioTime UTC "));
        const long epoch = std::stol(lines[expected.size() + 1].substr(strlen("header trioTimeEpoch ")));
        EXPECT_GE(epoch, (long)before);
        EXPECT_LE(epoch, (long)after);
        EXPECT_EQ(lines[expected.size() + 2], "header trioTimeWeekday ok");
        // The header record, then the replay, which starts with a time synchronisation.
        EXPECT_EQ(lines[expected.size() + 3], "start");
        EXPECT_TRUE(startsWith(lines[expected.size() + 4], "timeSync ")) << lines[expected.size() + 4];
        // Another backend has its own trace identifier.
        triotest::FileSink other(triotest::tempPath("header_other"));
        Backend second = pb::adopt(trioBackendCreate(other.sink(), c.version, c.flags, nullptr));
        EXPECT_NE(pbtest::textOf(pbIdentifierString(pb::adopt(trioBackendIdentifier(second.get())).get())), trace);
    }
}

/* A backend on a sink that takes everything, for the tests that look at the backend alone. */
struct Quiet {
    triotest::FileSink sink{triotest::tempPath("quiet")};
    Backend backend;

    explicit Quiet(trioFlags flags = 0, trioBackend *predecessor = nullptr)
        : backend(pb::adopt(trioBackendCreate(sink.sink(), TRIO_VERSION_20191112, flags, predecessor)))
    {
    }
};

TEST(TrioBackendTest, WatermarkCountsWhatWasQueuedSinceRegistration)
{
    // A replay with something in it, which does not count.
    pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr("watermark", -1));
    trStreamSetPropertyCstrInt(stream.get(), "size", -1, 12345);

    {
        Quiet q;
        EXPECT_FALSE(trioBackendHasWatermark(q.backend.get()));
        EXPECT_EQ(trioBackendWatermark(q.backend.get()), -1);
        trioBackendSetWatermark(q.backend.get(), 0);
        EXPECT_TRUE(trioBackendWatermarkReached(q.backend.get()));
        EXPECT_TRUE(trioBackendHasWatermark(q.backend.get()));
        trioBackendDelWatermark(q.backend.get());
        EXPECT_EQ(trioBackendWatermark(q.backend.get()), -1);
        EXPECT_TRUE(trioBackendWatermarkReached(q.backend.get()));  // one-shot
    }

    // Each action's estimate: reached at exactly that watermark, not one above.
    trStreamSetPayloadTypeCstr(stream.get(), "PB_BUFFER", -1);
    static const uint8_t five[5] = {};
    pb::Ref<pbBuffer> payload = pb::adopt(pbBufferCreateFromBytesCopy(five, 5));
    std::vector<pb::Ref<trStream>> started;  // alive until the end, so no stream end counts
    struct Case {
        const char *what;
        PB_INT estimate;
        std::function<void()> act;
    } cases[] = {
        {"message", 17 + 3, [&] { trStreamTextCstr(stream.get(), "abc", -1); }},
        {"message with payload", 17 + 5 + 2,
         [&] { trStreamMessageCstr(stream.get(), PB_FALSE, payload.get(), "ab", -1); }},
        {"set property (int 5 is three bytes)", 17 + 4 + 3,
         [&] { trStreamSetPropertyCstrInt(stream.get(), "size", -1, 5); }},
        {"delete property", 17 + 4, [&] { trStreamDelPropertyCstr(stream.get(), "size", -1); }},
        {"stream start", 49 + 3, [&] { started.push_back(pb::adopt(trStreamCreateCstr("ttt", -1))); }},
    };
    for (const Case &c : cases) {
        for (PB_INT slack : {1, 0}) {
            // Set before the backend comes, so the deletion has something to delete.
            trStreamSetPropertyCstrInt(stream.get(), "size", -1, 12345);
            Quiet q;
            trioBackendSetWatermark(q.backend.get(), c.estimate + slack);
            EXPECT_FALSE(trioBackendWatermarkReached(q.backend.get())) << c.what;
            c.act();
            EXPECT_EQ(trioBackendWatermarkReached(q.backend.get()), slack == 0) << c.what << " +" << slack;
        }
    }
    // Setting a watermark the estimate already reached reports it at once.
    {
        Quiet q;
        trStreamTextCstr(stream.get(), "abc", -1);
        trioBackendSetWatermark(q.backend.get(), 20);
        EXPECT_TRUE(trioBackendWatermarkReached(q.backend.get()));
    }

    // Time synchronisation, start and end never count.
    Quiet predecessor;
    trioBackendSetWatermark(predecessor.backend.get(), 1);
    triotest::setTestClocks();
    triotest::restoreClocks();
    {
        Quiet successor(0, predecessor.backend.get());
        trioBackendSetWatermark(successor.backend.get(), 1);
        EXPECT_FALSE(trioBackendWatermarkReached(successor.backend.get()));
    }
    EXPECT_FALSE(trioBackendWatermarkReached(predecessor.backend.get()));
}

TEST(TrioBackendTest, FlagsChooseStreamsAndMessages)
{
    struct Case {
        trioFlags flags;
        bool unmarked;    // the unmarked stream's message is written
        bool highVolume;  // the high-volume message is written
    } cases[] = {
        {0, true, true},
        {TRIO_FLAG_MARKED, false, true},
        {TRIO_FLAG_IGNORE_ALL_MESSAGES, true, false},
        {TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES, true, false},
        {TRIO_FLAG_MARKED | TRIO_FLAG_IGNORE_ALL_MESSAGES, false, false},
    };
    pb::Ref<trMark> mark = pb::adopt(trMarkCreate());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string path = triotest::tempPath("flags");
        pb::Ref<trStream> marked = pb::adopt(trStreamCreateCstr("marked", -1));
        pb::Ref<trStream> unmarked = pb::adopt(trStreamCreateCstr("unmarked", -1));
        trStreamSetExplicitMark(marked.get(), mark.get());
        triotest::FileSink sink(path);
        Backend backend = pb::adopt(trioBackendCreate(sink.sink(), TRIO_VERSION_20191112, c.flags, nullptr));
        sink.release();
        trStreamTextCstr(marked.get(), "normal", -1);
        trStreamTextCstr(unmarked.get(), "other", -1);
        trStreamMessageCstr(marked.get(), PB_TRUE, nullptr, "loud", -1);
        backend.reset();
        ASSERT_TRUE(sink.waitClosed());
        trStreamDelExplicitMark(marked.get(), mark.get());
        const Lines lines = decodedLines(path);
        EXPECT_EQ(count(lines, " normal"), 1u);
        EXPECT_EQ(count(lines, " other"), c.unmarked ? 1u : 0u);
        EXPECT_EQ(count(lines, " loud"), c.highVolume ? 1u : 0u);
    }
}

TEST(TrioBackendTest, FullChunkGoesAtOnceTheRestWithTheRerun)
{
    // Test clocks keep the time synchronisation quiet while the clock jumps ahead here: its checks
    // would otherwise add an event to the chunk being counted.
    struct TestClocks {
        TestClocks() { triotest::setTestClocks(); }
        ~TestClocks() { triotest::restoreClocks(); }
    } clocks;
    pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr("burst", -1));
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFromCstr("m", -1));
    triotest::FileSink sink(triotest::tempPath("burst"));
    Backend backend = pb::adopt(trioBackendCreate(sink.sink(), TRIO_VERSION_20191112, 0, nullptr));
    ASSERT_TRUE(sink.waitFlushes(1));  // the first run: header and replay
    auto emit = [&](int n) {
        for (int i = 0; i < n; i++) trStreamText(stream.get(), text.get());
    };
    // A run ends with its flush and then schedules the rerun a second later. The clock is held, so
    // the rerun comes only when the test moves it: a count read before that is read before the
    // rerun, however slow the machine.
    struct HeldClock {
        HeldClock() { pb___TimestampDbgHold(PB_TRUE); }
        ~HeldClock() { pb___TimestampDbgHold(PB_FALSE); }
    } held;
    auto afterRun = [&] {
        const int flushes = sink.flushes();
        pb___TimestampDbgAdvance(1000);
        EXPECT_TRUE(sink.waitFlushes(flushes + 1));
    };
    // The events are written by the forced reruns; a run already under way as the clock moved may
    // have taken only part of them, and its flush ends the first wait.
    auto rerunUntilWritten = [&](int count) {
        return triotest::eventually([&] {
            afterRun();
            return sink.writes() >= count;
        });
    };

    afterRun();
    int written = sink.writes();
    emit(15999);
    EXPECT_EQ(sink.writes(), written);
    ASSERT_TRUE(rerunUntilWritten(written + 15999)) << sink.writes() - written;

    // 16000 fill a chunk without handing it over; the next event does, without the clock.
    afterRun();
    written = sink.writes();
    emit(16000);
    EXPECT_EQ(sink.writes(), written);
    // The run that takes the full chunk takes the begun one after it too.
    emit(1);
    ASSERT_TRUE(sink.waitWrites(written + 16000));
    ASSERT_TRUE(rerunUntilWritten(written + 16001)) << sink.writes() - written;
}

/* Processes that hold both threads of "TRIO" until let go, so a backend's process cannot run. */
class DomainHold {
public:
    DomainHold()
    {
        pb::Ref<pbProcessDomain> domain = pb::adopt(trio___ModulePbProcessDomain());
        auto self = pb::adopt(pb___BoxedPointerCreate(this, nullptr));
        // A process goes to the thread with the fewest, so two processes made in a row take both.
        for (int i = 0; i < 2; i++) {
            processes_.push_back(pb::adopt(pb___ProcessCreateWithDomain(domain.get(), hold,
                                                                        pb___BoxedPointerObj(self.get()), "triotestHold")));
            pbProcessSchedule(processes_.back().get());
        }
        std::unique_lock<std::mutex> lock(mutex_);
        holding_ = changed_.wait_for(lock, std::chrono::seconds(30), [&] { return running_ == 2; });
    }
    ~DomainHold() { release(); }

    bool holding() const { return holding_; }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
            changed_.notify_all();
        }
        for (auto &process : processes_) pbProcessHalt(process.get());
        processes_.clear();
    }

private:
    static void hold(pbObj *argument)
    {
        auto *self = static_cast<DomainHold *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(argument)));
        std::unique_lock<std::mutex> lock(self->mutex_);
        self->running_++;
        self->changed_.notify_all();
        self->changed_.wait(lock, [&] { return self->open_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    bool open_ = false;
    bool holding_ = false;
    std::vector<pb::Ref<pbProcess>> processes_;
};

TEST(TrioBackendTest, AtMostTwoEmptyChunksAreKept)
{
    pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr("chunks", -1));
    DomainHold hold;
    ASSERT_TRUE(hold.holding());
    triotest::FileSink sink(triotest::tempPath("chunks"));
    Backend backend = pb::adopt(trioBackendCreate(sink.sink(), TRIO_VERSION_20191112, 0, nullptr));
    // Five full chunks and a sixth begun wait for the process.
    for (int i = 0; i < 5 * 16000 + 1; i++) trStreamTextCstr(stream.get(), "m", -1);
    EXPECT_EQ(sink.writes(), 0);
    hold.release();
    ASSERT_TRUE(sink.waitFlushes(1));
    EXPECT_GE(sink.writes(), 5 * 16000 + 1);
    EXPECT_EQ(trio___BackendDbgFreeChunks(backend.get()), 2);
}

void countCall(pbObj *argument) { (*static_cast<int *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(argument))))++; }

TEST(TrioBackendTest, FailedWriteDropsLaterEventsAndSignalsOnce)
{
    pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr("full", -1));
    trStreamSetPayloadTypeCstr(stream.get(), "PB_BUFFER", -1);
    static const uint8_t some[3] = {1, 2, 3};
    pb::Ref<pbBuffer> payload = pb::adopt(pbBufferCreateFromBytesCopy(some, 3));
    triotest::FileSink sink("/dev/full");
    Backend backend = pb::adopt(trioBackendCreate(sink.sink(), TRIO_VERSION_20191112, 0, nullptr));
    sink.release();
    int signalled = 0;
    auto counter = pb::adopt(pb___BoxedPointerCreate(&signalled, nullptr));
    auto signalable = pb::adopt(pbSignalableCreateWithSignalFunc(countCall, pb___BoxedPointerObj(counter.get())));
    trioBackendErrorAddSignalable(backend.get(), signalable.get());
    // Queued before the first run, it goes to the refusing sink with the rest of the chunk; after
    // it, it is dropped. Queued while the run writes the header, it waits for the rerun, which
    // refuses it in turn. Either way nothing keeps the payload once the runs are done.
    trStreamMessageCstr(stream.get(), PB_FALSE, payload.get(), "queued", -1);

    pb::Ref<pbSignal> failed = pb::adopt(pbSignalCreate());
    auto chained = pb::adopt(pbSignalableCreateWithSignal(failed.get()));
    trioBackendErrorAddSignalable(backend.get(), chained.get());
    ASSERT_TRUE(pbSignalWaitTimed(failed.get(), 30000));
    EXPECT_TRUE(trioBackendError(backend.get()));
    // The sink latched at the header: one call reached the device, the rest it refused.
    EXPECT_EQ(sink.writes(), 1);
    EXPECT_TRUE(triotest::eventually([&] {
        pb___TimestampDbgAdvance(1000);
        return PB___RETAIN_COUNT_VALUE(pbBufferObj(payload.get())->retainCount) == 1;
    }));

    // Later events are not queued; further runs change nothing and do not signal again.
    trStreamMessageCstr(stream.get(), PB_FALSE, payload.get(), "dropped", -1);
    EXPECT_EQ(PB___RETAIN_COUNT_VALUE(pbBufferObj(payload.get())->retainCount), 1);
    // The latched sink takes no flush either, so the reruns are given time rather than watched.
    for (int rerun = 0; rerun < 2; rerun++) {
        pb___TimestampDbgAdvance(1000);
        usleep(200 * 1000);
    }
    EXPECT_EQ(sink.writes(), 1);
    EXPECT_EQ(sink.flushes(), 0);
    EXPECT_EQ(signalled, 1);
    trioBackendErrorDelSignalable(backend.get(), signalable.get());
    trioBackendErrorDelSignalable(backend.get(), chained.get());
    backend.reset();
    EXPECT_TRUE(sink.waitClosed());
}

TEST(TrioBackendTest, SuccessorTakesOverWithHeaderAndReplay)
{
    pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr("handover", -1));
    trStreamSetPropertyCstrBool(stream.get(), "kept", -1, PB_TRUE);
    triotest::FileSink first(triotest::tempPath("first")), second(triotest::tempPath("second"));
    Backend predecessor = pb::adopt(trioBackendCreate(first.sink(), TRIO_VERSION_20191112, 0, nullptr));
    first.release();
    trStreamTextCstr(stream.get(), "before", -1);
    Backend successor = pb::adopt(trioBackendCreate(second.sink(), TRIO_VERSION_20191112, 0, predecessor.get()));
    second.release();
    trStreamTextCstr(stream.get(), "after", -1);
    // The predecessor ended at the switch; its owner lets go later, which ends nothing again.
    predecessor.reset();
    ASSERT_TRUE(first.waitClosed());
    successor.reset();
    ASSERT_TRUE(second.waitClosed());

    const Lines old = decodedLines(triotest::tempPath("first")), now = decodedLines(triotest::tempPath("second"));
    ASSERT_FALSE(old.empty());
    ASSERT_FALSE(now.empty());
    EXPECT_TRUE(startsWith(old.back(), "message ") && old.back().substr(old.back().size() - 7) == " before") << old.back();
    EXPECT_EQ(count(old, " after"), 0u);
    EXPECT_EQ(now[0], "start");
    EXPECT_EQ(count(now, "streamStart") , count(old, "streamStart"));
    EXPECT_EQ(count(now, " kept=true"), 1u);
    EXPECT_EQ(count(now, " before"), 0u);
    EXPECT_EQ(count(now, " after"), 1u);
}

TEST(TrioBackendDeathTest, PreconditionsAbort)
{
    triotest::FileSink sink(triotest::tempPath("death"));
    EXPECT_DEATH(pb::adopt(trioBackendCreate(nullptr, 0, 0, nullptr)),
                 pbtest::abortReport("source/trio/backend/trio_backend", "byteSink"));
    EXPECT_DEATH(pb::adopt(trioBackendCreate(sink.sink(), 3, 0, nullptr)),
                 pbtest::abortReport("source/trio/backend/trio_backend", "TRIO_VERSION_OK( version )"));
    EXPECT_DEATH(
        {
            Backend backend = pb::adopt(trioBackendCreate(sink.sink(), 2, 0, nullptr));
            trioBackendSetWatermark(backend.get(), -1);
        },
        pbtest::abortReport("source/trio/backend/trio_backend_imp", "watermark >= 0"));
}

}  // namespace
}  // namespace trio_backend_test
