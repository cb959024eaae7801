/* Trace file rings: many messages from several threads through a small ring (each file read alone
   by the independent decoder, every message once and in order across the files), the ring's
   changes with small sizes as a table, a full disk on a small tmpfs, and the sort TRIO_SPLIT
   through the configuration. */
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <atomic>
#include <barrier>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cs/config/cs_config.h"
#include "cs/object/cs_object_table.h"
#include "cs/sort/cs_sort_table.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_stream.h"
#include "trio/backend/trio_backend_private.h"
#include "trio/split/trio_split.h"
#include "trio/split/trio_split_private.h"
#include "trio_test_support.h"

namespace trio_split_test {
namespace {

using Lines = std::vector<std::string>;
using Split = pb::Ref<trioSplit>;
using Options = pb::Ref<struct trioSplitOptions>;

pb::Ref<pbString> s(const std::string &utf8) { return pb::adopt(pbStringCreateFromCstr(utf8.c_str(), -1)); }

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* A fresh directory below the test temporary directory, with a trailing "/". */
std::string freshDirectory(const std::string &name)
{
    const std::string dir = triotest::tempPath(name);
    EXPECT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    return dir + "/";
}

std::string fileOf(const std::string &dir, int index)
{
    char name[16];
    snprintf(name, sizeof name, "%02d.qjtrace", index);
    return dir + name;
}

Options optionsFor(const std::string &dir, PB_INT count, PB_INT size)
{
    Options options = pb::adopt(trioSplitOptionsCreate());
    if (!dir.empty()) trioSplitOptionsSetDirectoryName(options.ptr(), s(dir).get());
    if (count > 0) trioSplitOptionsSetCount(options.ptr(), count);
    if (size > 0) trioSplitOptionsSetSize(options.ptr(), size);
    return options;
}

size_t count(const Lines &lines, const std::string &part)
{
    return (size_t)std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

/* Each file decodes alone: the header (its own trace identifier, the same system), then the
   replay. Gives the lines after the header of each, in the order given. */
std::vector<Lines> decodeAlone(const std::vector<std::string> &paths)
{
    std::vector<Lines> out;
    std::string system;
    std::vector<std::string> traces;
    for (const std::string &path : paths) {
        triotest::Decoded d = triotest::decode({path}, {"--header"});
        EXPECT_TRUE(d.ok) << path << ": " << d.error;
        Lines body;
        for (const std::string &line : d.lines) {
            if (line.rfind("header system ", 0) == 0) {
                if (system.empty()) system = line;
                EXPECT_EQ(line, system) << path;
            } else if (line.rfind("header trace ", 0) == 0) {
                EXPECT_EQ(std::count(traces.begin(), traces.end(), line), 0) << path;
                traces.push_back(line);
            } else if (line.rfind("header ", 0) != 0 && line.rfind("file ", 0) != 0) {
                body.push_back(line);
            }
        }
        EXPECT_GE(body.size(), 2u) << path;
        if (body.size() >= 2) {
            EXPECT_EQ(body[0], "start") << path;
            EXPECT_EQ(body[1].rfind("timeSync ", 0), 0u) << path << ": " << body[1];
        }
        out.push_back(body);
    }
    EXPECT_EQ(traces.size(), paths.size());
    return out;
}

/* Four threads trace 25000 numbered messages each into a ring of three files of 64 KiB; once the
   ring is gone, the files from the oldest on hold each thread's messages in an unbroken run up to
   its last, none twice. */
TEST(TrioSplitTest, RingHoldsEveryMessageOnceInOrder)
{
    const std::string dir = freshDirectory("ring3");
    Split split = pb::adopt(trioSplitCreate(optionsFor(dir, 3, 64 * 1024).get(), nullptr));
    ASSERT_TRUE(triotest::eventually([&] { return exists(fileOf(dir, 0)); }));
    constexpr int kThreads = 4, kEach = 25000;
    std::vector<std::thread> threads;
    // In step: a thread far ahead of the others would have its last file reused before they end.
    std::barrier step(kThreads);
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t, &step] {
            pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr(("T" + std::to_string(t)).c_str(), -1));
            for (int n = 0; n < kEach; n++) {
                trStreamTextCstr(stream.get(), ("m " + std::to_string(t) + " " + std::to_string(n)).c_str(), -1);
                // Paced, so that the ring rolls over many times rather than once behind a burst.
                if (n % 50 == 49) {
                    usleep(2000);
                    step.arrive_and_wait();
                }
            }
        });
    for (std::thread &thread : threads) thread.join();
    // Let go of the last file by new options without a directory; the process still counts.
    trioSplitSetOptions(split.get(), pb::adopt(trioSplitOptionsCreate()).get());

    // Finished once the files hold each thread's last message. The files are in the order of the
    // first message of each thread in them, thread 0 first: a file without any of thread 0's
    // messages came after thread 0 ended, so it sorts after those with them.
    const std::vector<std::string> paths = {fileOf(dir, 0), fileOf(dir, 1), fileOf(dir, 2)};
    std::vector<std::pair<std::array<int, kThreads>, std::string>> firsts;
    ASSERT_TRUE(triotest::eventually([&] {
        pb___TimestampDbgAdvance(1000);
        firsts.clear();
        size_t lasts = 0;
        for (const std::string &path : paths) {
            triotest::Decoded d = triotest::decode({path});
            if (!d.ok) return false;
            std::array<int, kThreads> first;
            first.fill(INT_MAX);
            for (const std::string &line : d.lines) {
                std::istringstream in(line);
                std::string kind, index, m;
                int t = -1, n = -1;
                in >> kind >> index >> m >> t >> n;
                if (kind != "message" || m != "m" || t < 0 || t >= kThreads) continue;
                if (first[t] == INT_MAX) first[t] = n;
                if (n == kEach - 1) lasts++;
            }
            firsts.emplace_back(first, path);
        }
        return lasts == (size_t)kThreads;
    }));
    std::sort(firsts.begin(), firsts.end());
    std::vector<std::string> ordered;
    for (const auto &[first, path] : firsts) ordered.push_back(path);
    EXPECT_GT(trio___SplitDbgRuns(split.get()), 4) << "the ring went round";
    std::map<int, int> next;
    size_t messages = 0;
    for (const Lines &body : decodeAlone(ordered)) {
        for (const std::string &line : body) {
            std::istringstream in(line);
            std::string kind, index, m;
            int t = -1, n = -1;
            in >> kind >> index >> m >> t >> n;
            if (kind != "message" || m != "m") continue;
            messages++;
            if (next.count(t)) EXPECT_EQ(n, next[t]) << "thread " << t;
            next[t] = n + 1;
        }
    }
    ASSERT_EQ(next.size(), (size_t)kThreads);
    for (const auto &[t, n] : next) EXPECT_EQ(n, kEach) << "thread " << t;
    EXPECT_GT(messages, 3000u);
}

/* The estimated size of the events a file holds after its replay (which ends with the tool-specific
   data the trace system sends last), as the backend counts them. */
PB_INT eventEstimate(const Lines &lines)
{
    PB_INT total = 0;
    bool replayed = false;
    for (const std::string &line : lines) {
        if (!replayed) {
            replayed = line.rfind("tool ", 0) == 0;
            continue;
        }
        std::istringstream in(line);
        std::string kind, index;
        in >> kind >> index;
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        // Texts here are ASCII: a byte is a character.
        const PB_INT chars = (PB_INT)rest.size();
        if (kind == "message") total += 17 + chars;
        else if (kind == "streamStart") total += 49 + chars;
        else if (kind == "streamEnd") total += 17;
        else if (kind == "delProperty") total += 17 + chars;
        else if (kind == "setProperty") total += 17 + chars;  // close enough: name and printed value
        else if (kind == "setLink") total += 26;
        else if (kind == "delLink") total += 17 + chars;
    }
    return total;
}

/* Writers far faster than the file writing: four threads trace 20000 messages each flat out, then
   each stream gets a closing message. Every file holds at most one chunk (16000 entries) of events
   above its size, and every file but the newest at least its size, so the ring neither lets a file
   grow while the writers outpace it nor cuts one short on an old watermark (losing the oldest
   file's history early); each file reads alone and, from the oldest on, holds each thread's
   messages in an unbroken run up to its closing one. */
TEST(TrioSplitTest, RingKeepsItsSizeUnderFastWriters)
{
    constexpr int kThreads = 4, kEach = 20000;
    // The messages' text "m <thread> <n>" is at most 9 characters.
    constexpr PB_INT kChunkEstimate = 16000 * (17 + 9);
    struct Case {
        PB_INT count, size;
    } cases[] = {{3, 64 * 1024}, {2, 16 * 1024}};
    auto backends = [] { return pbSortObjects(&trio___sort_TRIO___BACKEND_IMP); };
    ASSERT_TRUE(pbtest::waitFor([&] { return backends() == 0; }, "earlier backends freed"));
    // A few rounds: how far a file overshoots depends on how the threads meet.
    for (int n = 0; n < 3 * (int)std::size(cases); n++) {
        const Case &c = cases[n % std::size(cases)];
        SCOPED_TRACE("count " + std::to_string(c.count) + ", size " + std::to_string(c.size) + ", round " +
                     std::to_string(n / std::size(cases)));
        const std::string dir = freshDirectory("fast_ring_" + std::to_string(n));
        // The writers' streams exist before the ring: each file replays them, and what follows are
        // their messages (and the ring's own texts).
        std::vector<pb::Ref<trStream>> streams;
        for (int t = 0; t < kThreads; t++)
            streams.push_back(pb::adopt(trStreamCreateCstr(("FAST" + std::to_string(t)).c_str(), -1)));
        Split split = pb::adopt(trioSplitCreate(optionsFor(dir, c.count, c.size).get(), nullptr));
        ASSERT_TRUE(triotest::eventually([&] { return trio___SplitDbgIndex(split.get()) == 0; }));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([t, &streams] {
                for (int m = 0; m < kEach; m++) {
                    const std::string text = "m " + std::to_string(t) + " " + std::to_string(m);
                    trStreamTextCstr(streams[t].get(), text.c_str(), -1);
                }
            });
        for (std::thread &thread : threads) thread.join();
        // A thread that ended early may have all its messages in files the ring reused since.
        for (int t = 0; t < kThreads; t++)
            trStreamTextCstr(streams[t].get(), ("m " + std::to_string(t) + " " + std::to_string(kEach)).c_str(), -1);
        streams.clear();
        // Options without a directory let go of the last file; once every backend wrote its queue
        // and closed its file, the ring rolls over no more.
        trioSplitSetOptions(split.get(), pb::adopt(trioSplitOptionsCreate()).get());
        ASSERT_TRUE(triotest::eventually([&] {
            pb___TimestampDbgAdvance(1000);
            return backends() == 0;
        }));
        // The ring's index names the file it wrote last; oldest first is the one after it.
        const PB_INT newest = trio___SplitDbgIndex(split.get());
        split.reset();
        std::vector<std::string> ordered;
        for (PB_INT i = 1; i <= c.count; i++) ordered.push_back(fileOf(dir, (int)((newest + i) % c.count)));
        std::map<int, int> next;
        size_t file = 0;
        for (const Lines &body : decodeAlone(ordered)) {
            const std::string &path = ordered[file++];
            const PB_INT estimate = eventEstimate(body);
            if (file < ordered.size()) {
                EXPECT_GE(estimate, c.size) << path;
                EXPECT_LE(estimate, c.size + kChunkEstimate) << path;
            }
            for (const std::string &line : body) {
                std::istringstream in(line);
                std::string kind, index, m;
                int t = -1, k = -1;
                in >> kind >> index >> m >> t >> k;
                if (kind != "message" || m != "m") continue;
                if (next.count(t)) EXPECT_EQ(k, next[t]) << "thread " << t << " in " << path;
                next[t] = k + 1;
            }
        }
        ASSERT_EQ(next.size(), (size_t)kThreads);
        for (const auto &[t, k] : next) EXPECT_EQ(k, kEach + 1) << "thread " << t;
    }
}

/* The ring's texts of opening files ("index: 00", ...), shortened to what follows "()] ". */
Lines opens(trtest::RecordingBackend &rec)
{
    Lines out;
    for (const std::string &text : triotest::streamTexts(rec.lines(), "TRIO_SPLIT"))
        if (text.find("Open") != std::string::npos || text.find("stopped") != std::string::npos)
            out.push_back(text.substr(text.find("] ") + 2));
    return out;
}

/* How often the ring published its options as its stream's configuration: once per new options
   its process applied. */
size_t applied(trtest::RecordingBackend &rec)
{
    return count(triotest::streamEvents(rec.lines(), "TRIO_SPLIT"), "setProperty trConfiguration=");
}

struct Ring {
    std::string dir;
    Options options;
    Split split;
    trtest::RecordingBackend &rec;
    pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr("RING_TEST", -1));

    /* Traces a little at a time until the ring opened n files. */
    void rollTo(size_t n)
    {
        EXPECT_TRUE(triotest::eventually([&] {
            if (count(opens(rec), "index: ") >= n) return true;
            for (int i = 0; i < 3; i++) trStreamTextCstr(stream.get(), "filler", -1);
            return false;
        })) << n;
    }
    /* New options, applied before the test traces on: traced earlier, the events would fill the
       file by the old options. */
    void set(const std::function<void(struct trioSplitOptions **)> &change)
    {
        const size_t before = applied(rec);
        change(options.ptr());
        trioSplitSetOptions(split.get(), options.get());
        EXPECT_TRUE(triotest::eventually([&] { return applied(rec) > before; }));
    }
};

TEST(TrioSplitTest, RingChanges)
{
    struct Case {
        const char *name;
        PB_INT count;  // 0: the default
        std::function<void(Ring &)> steps;
        Lines expected;
    } cases[] = {
        {"the first file is 00, the eleventh reuses it", 0, [](Ring &r) { r.rollTo(11); },
         {"index: 00", "index: 01", "index: 02", "index: 03", "index: 04", "index: 05", "index: 06", "index: 07",
          "index: 08", "index: 09", "index: 00"}},
        {"count 2 alternates", 2, [](Ring &r) { r.rollTo(3); }, {"index: 00", "index: 01", "index: 00"}},
        {"count 2 tries the other index only, then stops", 2,
         [](Ring &r) {
             ASSERT_EQ(mkdir((r.dir + "01.qjtrace").c_str(), 0755), 0);
             r.rollTo(1);
             EXPECT_TRUE(triotest::eventually([&] {
                 trStreamTextCstr(r.stream.get(), "filler", -1);
                 return count(opens(r.rec), "null") > 0;
             }));
         },
         {"index: 00", "pbPathFileOpenByteSink(): null, index: 01"}},
        {"lowering the count from 10 to 5 at 07 opens 03", 10,
         [](Ring &r) {
             r.rollTo(8);
             r.set([](struct trioSplitOptions **o) { trioSplitOptionsSetCount(o, 5); });
             r.rollTo(9);
         },
         {"index: 00", "index: 01", "index: 02", "index: 03", "index: 04", "index: 05", "index: 06", "index: 07",
          "index: 03"}},
        {"a size alone keeps the file, or rolls over at once", 10,
         [](Ring &r) {
             r.rollTo(1);
             r.set([](struct trioSplitOptions **o) { trioSplitOptionsSetSize(o, 1 << 20); });
             for (int i = 0; i < 100; i++) trStreamTextCstr(r.stream.get(), "filler", -1);
             r.set([](struct trioSplitOptions **o) { trioSplitOptionsSetSize(o, 600); });
             r.rollTo(2);
         },
         {"index: 00", "index: 01"}},
        {"a version or flags change restarts with the next file", 10,
         [](Ring &r) {
             r.rollTo(1);
             r.set([](struct trioSplitOptions **o) { trioSplitOptionsSetVersion(o, TRIO_VERSION_20181004); });
             r.rollTo(2);
             r.set([](struct trioSplitOptions **o) { trioSplitOptionsSetFlags(o, TRIO_FLAG_IGNORE_ALL_MESSAGES); });
             r.rollTo(3);
             EXPECT_TRUE(triotest::eventually([&] {
                 triotest::Decoded d = triotest::decode({fileOf(r.dir, 1)}, {"--header"});
                 return d.ok && count(d.lines, "header version 20181004") == 1;
             }));
         },
         {"index: 00", "index: 01", "index: 02"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        trtest::RecordingBackend rec;
        const std::string dir = freshDirectory("ring_case_" + std::to_string(n++));
        Options options = optionsFor(dir, c.count, 600);
        Ring ring{dir, options, pb::adopt(trioSplitCreate(options.get(), nullptr)), rec};
        c.steps(ring);
        // Nothing more comes of it.
        usleep(100 * 1000);
        EXPECT_EQ(opens(rec), c.expected);
        ring.split.reset();
        // Every file the ring wrote reads to its end, a reused one too.
        for (int i = 0; i < 10; i++) {
            const std::string path = fileOf(dir, i);
            struct stat st;
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            EXPECT_TRUE(triotest::eventually([&] {
                pb___TimestampDbgAdvance(1000);
                return triotest::decode({path}).ok;
            })) << path;
        }
    }
}

TEST(TrioSplitTest, WithoutADirectoryNothingIsWritten)
{
    trtest::RecordingBackend rec;
    Options options = optionsFor("", 0, 0);
    Split split = pb::adopt(trioSplitCreate(options.get(), nullptr));
    ASSERT_TRUE(triotest::eventually([&] { return !opens(rec).empty(); }));
    EXPECT_EQ(opens(rec), Lines{"directory: null"});
}

/* A ring on a full 256 KiB tmpfs (mounted in a mount namespace of a child, reached through its
   /proc/<pid>/root): each new file fails on its header; after count - 1 such files the ring stops
   instead of cycling for ever, and new options start it again. */
TEST(TrioSplitTest, FullDiskStopsTheRing)
{
    const std::string dir = freshDirectory("tmpfs_ring");
    int ready[2], done[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
    std::string outcome;
    std::thread child([&] {
        outcome = pbtest::inMountNamespace({}, [&]() -> std::string {
            close(done[1]);
            close(ready[0]);
            if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0)
                return "(mount)";
            const pid_t self = getpid();
            if (write(ready[1], &self, sizeof self) != (ssize_t)sizeof self) return "(pipe)";
            char c;
            (void)!read(done[0], &c, 1);
            return "ok";
        });
        close(ready[1]);  // a child that failed before it was ready ends the wait
    });
    pid_t pid = 0;
    const bool mounted = read(ready[0], &pid, sizeof pid) == (ssize_t)sizeof pid;
    struct Finish {
        std::function<void()> run;
        ~Finish() { run(); }
    } finish{[&] {
        close(done[1]);
        child.join();
        close(ready[0]);
        close(done[0]);
    }};
    if (!mounted) {
        finish.run();
        finish.run = [] {};
        if (outcome == "(skip)") GTEST_SKIP() << "mount namespaces are denied";
        FAIL() << outcome;
    }
    const std::string inside = "/proc/" + std::to_string(pid) + "/root" + dir;
    {
        // Fill the file system.
        const int fd = open((inside + "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }
    trtest::RecordingBackend rec;
    Options options = optionsFor(inside, 4, 64 * 1024);
    Split split = pb::adopt(trioSplitCreate(options.get(), nullptr));
    const bool stopped = triotest::eventually([&] {
        pb___TimestampDbgAdvance(1000);
        return count(opens(rec), "stopped") > 0;
    });
    EXPECT_TRUE(stopped);
    const PB_INT runs = trio___SplitDbgRuns(split.get());
    pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr("FULL_DISK", -1));
    for (int i = 0; i < 3; i++) {
        trStreamTextCstr(stream.get(), "more", -1);
        pb___TimestampDbgAdvance(1000);
        usleep(100 * 1000);
    }
    EXPECT_EQ(trio___SplitDbgRuns(split.get()), runs) << "the stopped ring stays still";
    EXPECT_LT(runs, 20);
    EXPECT_EQ(opens(rec), (Lines{"index: 00", "index: 01", "index: 02", "files failed in a row: 3, stopped"}));
    // New options try again from where the ring stopped.
    trioSplitOptionsSetSize(options.ptr(), 32 * 1024);
    trioSplitSetOptions(split.get(), options.get());
    EXPECT_TRUE(triotest::eventually([&] { return count(opens(rec), "index: 03") == 1; }));
    split.reset();
    finish.run();
    finish.run = [] {};
    EXPECT_EQ(outcome, "ok");
}

pb::Ref<pbStore> store(const std::string &text)
{
    auto out = pbtest::storeFromText(text);
    EXPECT_TRUE(out) << text;
    return out;
}

/* Made, reconfigured and deleted by the configuration; the normal form is the restored store. */
TEST(TrioSplitTest, ConfiguredObject)
{
    const std::string dir = freshDirectory("configured_ring");
    auto config = [&](const std::string &body) {
        return store("objects {\n ring {\n sort TRIO_SPLIT\n config {\n" + body + " }\n }\n}\n");
    };
    auto name = s("ring");
    csConfigSetConfig(config("directoryName " + dir + "\ncount 3\n").get());
    pbObj *found = csObjectTableLookupObjectByNameAndSort(name.get(), trioSplitSort());
    ASSERT_TRUE(found);
    Split split = pb::adopt(trioSplitFrom(found));
    ASSERT_TRUE(triotest::eventually([&] { return exists(fileOf(dir, 0)); }));

    csConfigSetConfig(config("directoryName " + dir + "\ncount 4\nsize 5000\n").get());
    EXPECT_EQ(pb::adopt(csObjectTableLookupObjectByName(name.get())).get(), (pbObj *)split.get());
    Options now = pb::adopt(trioSplitOptions(split.get()));
    EXPECT_EQ(trioSplitOptionsCount(now.get()), 4);
    EXPECT_EQ(trioSplitOptionsSize(now.get()), 5000);
    PB_INT version = 0;
    auto whole = pb::adopt(csConfigConfig(&version));
    auto objects = pb::adopt(pbStoreStoreCstr(whole.get(), "objects", -1));
    ASSERT_TRUE(objects);
    auto object = pb::adopt(pbStoreStoreCstr(objects.get(), "ring", -1));
    ASSERT_TRUE(object);
    auto stored = pb::adopt(pbStoreStoreCstr(object.get(), "config", -1));
    ASSERT_TRUE(stored);
    EXPECT_EQ(pbtest::storeText(stored.get()),
              pbtest::storeText(pb::adopt(trioSplitOptionsStore(now.get(), PB_FALSE)).get()));

    csConfigSetConfig(store("objects {\n}\n").get());
    EXPECT_FALSE(pb::adopt(csObjectTableLookupObjectByName(name.get())));
    split.reset();

    const char *sources[] = {"", "count 1\nsize 0\nversion TRIO_VERSION_1\n", "count 101\nversion 3\n",
                             "count 100\nflags 7\ndirectoryResName RES_ROOT_TRACE/r\n",
                             "directoryResName \"RES_ROOT_TRACE/../r\"\n"};
    for (const char *source : sources) {
        for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
            auto in = store(source);
            auto normal = pb::adopt(csSortNormalizeConfig(trioSplitSort(), in.get(), full, PB_FALSE));
            ASSERT_TRUE(normal) << source;
            auto restored = pb::adopt(trioSplitOptionsRestore(in.get()));
            EXPECT_EQ(pbtest::storeText(normal.get()),
                      pbtest::storeText(pb::adopt(trioSplitOptionsStore(restored.get(), full)).get()))
                << source;
        }
    }
}

}  // namespace
}  // namespace trio_split_test
