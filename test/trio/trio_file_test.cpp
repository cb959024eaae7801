/* Trace files: what the file holds after each kind of change (read by the independent decoder),
   the trace texts of a file that stops, the synchronous first run, the reopen of the same path
   under load, and the sort TRIO_FILE through the configuration. */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "res/res_name.h"
#include "res/res_root.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_stream.h"
#include "trio/file/trio_file.h"
#include "trio/file/trio_file_private.h"
#include "trio_test_support.h"

namespace trio_file_test {
namespace {

using Lines = std::vector<std::string>;
using File = pb::Ref<trioFile>;
using Options = pb::Ref<struct trioFileOptions>;

pb::Ref<pbString> s(const std::string &utf8) { return pb::adopt(pbStringCreateFromCstr(utf8.c_str(), -1)); }

// An empty path leaves the filename unset, and a size of 0 or less leaves the size at its default,
// so size 0 cannot be asked for through this helper.
Options optionsFor(const std::string &path, PB_INT size = -1)
{
    Options options = pb::adopt(trioFileOptionsCreate());
    if (!path.empty()) trioFileOptionsSetFilename(options.ptr(), s(path).get());
    if (size > 0) trioFileOptionsSetSize(options.ptr(), size);
    return options;
}

// True as soon as the name is there, even if the file is still empty; whether it holds anything is
// for the decoder to tell.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* The decoded lines of a file once it decodes and holds a line with part. */
Lines decodedWith(const std::string &path, const std::string &part, const std::vector<std::string> &options = {})
{
    // Kept outside the predicate so that the lines of the latest decode are still there after the
    // wait.
    Lines lines;
    const bool found = triotest::eventually([&] {
        pb___TimestampDbgAdvance(1000);  // the backend's rerun writes what is queued
        // The file may not have been opened yet, which only means another round.
        if (!exists(path)) return false;
        // A decode may meet a file that is still being written; its failure counts as not yet and
        // is tried again.
        triotest::Decoded decoded = triotest::decode({path}, options);
        lines = decoded.lines;
        return decoded.ok && std::any_of(lines.begin(), lines.end(),
                                         [&](const std::string &l) { return l.find(part) != std::string::npos; });
    });
    // A wait that runs out marks the test as failed but does not end it: the caller goes on with
    // the lines of the last attempt.
    EXPECT_TRUE(found) << path << " has no line with " << part;
    return lines;
}

// Counts lines that contain the part, not occurrences, so two hits in one line are one.
size_t count(const Lines &lines, const std::string &part)
{
    return (size_t)std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

// Compares whole lines, so that a message which merely contains the word is not taken for a record
// such as start.
size_t countExact(const Lines &lines, const std::string &line)
{
    return (size_t)std::count(lines.begin(), lines.end(), line);
}

/* The messages of the file's stream TRIO_FILE so far. */
Lines fileTexts(trtest::RecordingBackend &rec) { return triotest::streamTexts(rec.lines(), "TRIO_FILE"); }

struct TrioFileTest : ::testing::Test {
    // Declared before the stream, so it records before the stream is made and is destroyed after
    // it.
    trtest::RecordingBackend rec;
    pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr("FILE_TEST", -1));

    void trace(const std::string &text) { trStreamTextCstr(stream.get(), text.c_str(), -1); }
};

TEST_F(TrioFileTest, DefaultOptionsWriteNothingAndSayNothing)
{
    // Created without the synchronous first run, so nothing may be concluded until the process has
    // run.
    File file = pb::adopt(trioFileCreate(pb::adopt(trioFileOptionsCreate()).get(), nullptr));
    // The configuration is published in the process's run.
    ASSERT_TRUE(triotest::eventually([&] { return count(rec.lines(), "trConfiguration=") > 0; }));
    // Meaningful only after the wait above: an empty list earlier could just mean that the process
    // had not run yet.
    EXPECT_EQ(fileTexts(rec), Lines{});
    file.reset();
    // The halt text comes after the last reference is gone, from a later run, so it has to be
    // waited for.
    ASSERT_TRUE(triotest::eventually([&] { return count(fileTexts(rec), "[trio___FileImpHalt()]") == 1; }));
    EXPECT_EQ(count(fileTexts(rec), "ProcessFunc"), 0u);
}

TEST_F(TrioFileTest, RunNowOpensBeforeItReturns)
{
    const std::string path = triotest::tempPath("run_now.qjtrace");
    // A file left by an earlier run would satisfy the exists check below without anything having
    // been opened.
    unlink(path.c_str());
    File file = pb::adopt(trio___FileCreate(optionsFor(path).get(), PB_TRUE, nullptr));
    // Checked without waiting, because PB_TRUE asks for the first run inside the create call.
    EXPECT_TRUE(exists(path));
    trace("right after");
    // The reference goes while the text may still be queued; the decode below shows that it
    // reaches the file all the same.
    file.reset();
    const Lines lines = decodedWith(path, "right after");
    EXPECT_EQ(lines[1], "start");
    EXPECT_EQ(count(lines, "right after"), 1u);

    // A path that cannot be opened: the object is there, says why at once, and writes nothing.
    const std::string nowhere = triotest::tempPath("no_such_directory/x.qjtrace");
    File silent = pb::adopt(trio___FileCreate(optionsFor(nowhere).get(), PB_TRUE, nullptr));
    // No wait here either: the failed open has to be reported by the time the create call returns.
    EXPECT_EQ(count(fileTexts(rec), "[trio___FileImpProcessFunc()] pbFileOpenByteSink(): null"), 1u);
    EXPECT_FALSE(exists(nowhere));
}

TEST_F(TrioFileTest, SizeChangeMovesTheWatermarkOfTheRunningFile)
{
    const std::string path = triotest::tempPath("size.qjtrace");
    Options options = optionsFor(path);
    File file = pb::adopt(trio___FileCreate(options.get(), PB_TRUE, nullptr));
    trace("before");
    // Enough text to be well beyond the limit of 10 that is set next.
    for (int i = 0; i < 20; i++) trace("filler " + std::to_string(i));
    // Far below what was traced: the file stops at once, with its text.
    trioFileOptionsSetSize(options.ptr(), 10);
    // Changing the options object is not relied on to reach the file; the changed options are
    // handed over again after each change.
    trioFileSetOptions(file.get(), options.get());
    ASSERT_TRUE(triotest::eventually([&] {
        return count(fileTexts(rec), "trioBackendWatermarkReached(): true") == 1;
    }));
    // Traced once the stop has been reported, so it must be missing from the file at the end.
    trace("after the stop");
    decodedWith(path, "before");
    // A size alone does not reopen a stopped file.
    trioFileOptionsSetSize(options.ptr(), 1 << 20);
    trioFileSetOptions(file.get(), options.get());
    trace("after the new size");
    file.reset();
    // After the halt nothing more is written, which makes the absence checked below final.
    ASSERT_TRUE(triotest::eventually([&] { return count(fileTexts(rec), "[trio___FileImpHalt()]") == 1; }));
    // The last filler was traced before the limit was lowered and is expected in the file although
    // it lies beyond the limit.
    const Lines lines = decodedWith(path, "filler 19");
    // The part matches both later texts, the one after the stop and the one after the new size.
    EXPECT_EQ(count(lines, "after the"), 0u);
    // A second header would mean that the file had been started again.
    EXPECT_EQ(countExact(lines, "start"), 1u);
}

TEST_F(TrioFileTest, VersionChangeStartsTheSamePathAgain)
{
    const std::string path = triotest::tempPath("version.qjtrace");
    Options options = optionsFor(path);
    trioFileOptionsSetVersion(options.ptr(), TRIO_VERSION_20181004);
    File file = pb::adopt(trio___FileCreate(options.get(), PB_TRUE, nullptr));
    trace("in the old file");
    // The old text has to be in the file first, otherwise its absence after the reopen would prove
    // nothing.
    decodedWith(path, "in the old file");
    trioFileOptionsSetVersion(options.ptr(), TRIO_VERSION_20191112);
    trioFileSetOptions(file.get(), options.get());
    // With --header the decoder also prints the version, which tells the new file from the old one
    // at the same path.
    ASSERT_TRUE(triotest::eventually([&] {
        triotest::Decoded d = triotest::decode({path}, {"--header"});
        return d.ok && count(d.lines, "header version 20191112") == 1;
    }));
    trace("in the new file");
    const Lines lines = decodedWith(path, "in the new file", {"--header"});
    // The path is started from empty and not appended to: the old text is gone and one header
    // remains.
    EXPECT_EQ(count(lines, "in the old file"), 0u);
    EXPECT_EQ(count(lines, "header version "), 1u);
}

TEST_F(TrioFileTest, FilenameWinsOverResourceNameWhichResolvesAlone)
{
    auto name = pb::adopt(resNameCreate(RES_ROOT_TRACE));
    resNameAppendComponent(name.ptr(), s("by_name.qjtrace").get());
    auto resolved = pb::adopt(resNameTryResolve(name.get()));
    ASSERT_TRUE(resolved);
    const std::string byName = pbtest::textOf(pbPathTryEncode(resolved.get()));
    const std::string dir = byName.substr(0, byName.rfind('/'));
    // A missing directory makes the open fail, as RunNowOpensBeforeItReturns shows, so it is made
    // first. The quotes keep a path with spaces in one piece.
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    // Removed so that the check below can tell that the resource name was not used.
    unlink(byName.c_str());

    const std::string byText = triotest::tempPath("by_text.qjtrace");
    Options both = optionsFor(byText);
    trioFileOptionsSetResName(both.ptr(), name.get());
    File file = pb::adopt(trio___FileCreate(both.get(), PB_TRUE, nullptr));
    EXPECT_TRUE(exists(byText));
    EXPECT_FALSE(exists(byName));

    // With the filename gone, the resource name is the only target left in the options.
    trioFileOptionsDelFilename(both.ptr());
    trioFileSetOptions(file.get(), both.get());
    // Traced until it arrives: the reopen comes with the process's next run.
    EXPECT_TRUE(triotest::eventually([&] {
        // A text traced before the reopen may still go to the first file, so one is sent in every
        // round and any number of them above zero will do.
        trace("by name");
        pb___TimestampDbgAdvance(1000);
        triotest::Decoded d = triotest::decode({byName});
        return d.ok && count(d.lines, "by name") > 0;
    }));
    file.reset();
}

/* A device that refuses every write: the file stops with its text and is not tried again. */
TEST_F(TrioFileTest, WriteErrorStopsTheFileForGood)
{
    // The device can be opened but fails each write for lack of space, so the error comes from
    // writing and not from opening. Systems without it skip the test.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable";
    File file = pb::adopt(trio___FileCreate(optionsFor("/dev/full").get(), PB_TRUE, nullptr));
    ASSERT_TRUE(triotest::eventually([&] {
        pb___TimestampDbgAdvance(1000);
        return count(fileTexts(rec), "trioBackendError(): true") == 1;
    }));
    // Three rounds of new text, a clock moved on and 100 ms of real time give a retry the chance
    // to show itself.
    for (int i = 0; i < 3; i++) {
        trace("more");
        pb___TimestampDbgAdvance(1000);
        usleep(100 * 1000);
    }
    // The whole list is compared, so a second error or any other text of the file fails the test.
    EXPECT_EQ(fileTexts(rec), Lines{"[trio___FileImpProcessFunc()] trioBackendError(): true"});
    file.reset();
}

/* Version changes every 10 ms while events flow: each reopen waits until the backend before it
   closed the file, so no record of the old one lands in the new file. */
TEST_F(TrioFileTest, ReopenUnderLoadLeavesOneWholeFile)
{
    const std::string path = triotest::tempPath("reopen.qjtrace");
    Options options = optionsFor(path);
    File file = pb::adopt(trio___FileCreate(options.get(), PB_TRUE, nullptr));
    // Read by the load thread and set by this one, hence atomic.
    std::atomic<bool> stop{false};
    std::thread load([&] {
        // The thread traces to a stream of its own, which it also releases before it ends.
        pb::Ref<trStream> busy = pb::adopt(trStreamCreateCstr("LOAD", -1));
        for (int n = 0; !stop; n++) trStreamTextCstr(busy.get(), ("load " + std::to_string(n)).c_str(), -1);
    });
    for (int i = 0; i < 60; i++) {
        // Even rounds ask for 20181004 and odd ones for 20191112, so each request differs from the
        // one before it and calls for a reopen.
        trioFileOptionsSetVersion(options.ptr(), i % 2 ? TRIO_VERSION_20191112 : TRIO_VERSION_20181004);
        trioFileSetOptions(file.get(), options.get());
        usleep(10 * 1000);
    }
    stop = true;
    // Joined before the last reopen, so that no load event is traced after it.
    load.join();
    // The last reopen after the load: an old backend still writing would leave its records
    // behind the short new file.
    trioFileOptionsSetVersion(options.ptr(), TRIO_VERSION_20160816);
    // This version was not used in the loop, so its header can only come from this last reopen.
    trioFileSetOptions(file.get(), options.get());
    ASSERT_TRUE(triotest::eventually([&] {
        triotest::Decoded d = triotest::decode({path}, {"--header"});
        return d.ok && count(d.lines, "header version 20160816") == 1;
    }));
    trace("last");
    const Lines lines = decodedWith(path, "last", {"--header"});
    // Records left behind by an older backend would show up as a second header or make the decode
    // fail.
    EXPECT_EQ(count(lines, "header version "), 1u);
    EXPECT_EQ(countExact(lines, "start"), 1u);
    file.reset();
}

pb::Ref<pbStore> store(const std::string &text)
{
    auto out = pbtest::storeFromText(text);
    // A text that does not parse is reported with its source, and the empty reference is still
    // returned.
    EXPECT_TRUE(out) << text;
    return out;
}

/* Made, reconfigured and deleted by the configuration, which shows the options' store forms. */
TEST_F(TrioFileTest, ConfiguredObject)
{
    const std::string path = triotest::tempPath("configured.qjtrace");
    // Each body ends with a newline, so the closing brace added after it starts a line of its own.
    auto config = [&](const std::string &body) {
        return store("objects {\n tracefile {\n sort TRIO_FILE\n config {\n" + body + " }\n }\n}\n");
    };
    auto name = s("tracefile");
    // No create call is made here: setting the configuration is what brings the object into being.
    csConfigSetConfig(config("filename " + path + "\n").get());
    pbObj *found = csObjectTableLookupObjectByNameAndSort(name.get(), trioFileSort());
    ASSERT_TRUE(found);
    // Takes over the reference from the lookup, so the object outlives its removal from the
    // configuration further down.
    File file = pb::adopt(trioFileFrom(found));
    trace("configured");
    decodedWith(path, "configured");

    csConfigSetConfig(config("filename " + path + "\nsize 5000\nversion TRIO_VERSION_20160816\n").get());
    // The same pointer shows that the object was reconfigured in place and not replaced by a new
    // one.
    EXPECT_EQ(pb::adopt(csObjectTableLookupObjectByName(name.get())).get(), (pbObj *)file.get()) << "the same object";
    Options now = pb::adopt(trioFileOptions(file.get()));
    EXPECT_EQ(trioFileOptionsSize(now.get()), 5000);
    EXPECT_EQ(trioFileOptionsVersion(now.get()), TRIO_VERSION_20160816);
    ASSERT_TRUE(triotest::eventually([&] {
        triotest::Decoded d = triotest::decode({path}, {"--header"});
        return d.ok && count(d.lines, "header version 20160816") == 1;
    }));

    // The configuration holds the requested options' short form.
    PB_INT version = 0;
    auto whole = pb::adopt(csConfigConfig(&version));
    auto objects = pb::adopt(pbStoreStoreCstr(whole.get(), "objects", -1));
    ASSERT_TRUE(objects);
    auto object = pb::adopt(pbStoreStoreCstr(objects.get(), "tracefile", -1));
    ASSERT_TRUE(object);
    auto stored = pb::adopt(pbStoreStoreCstr(object.get(), "config", -1));
    ASSERT_TRUE(stored);
    // Stores are compared through their text form. PB_FALSE asks for the short form, the one the
    // configuration is expected to keep.
    EXPECT_EQ(pbtest::storeText(stored.get()),
              pbtest::storeText(pb::adopt(trioFileOptionsStore(now.get(), PB_FALSE)).get()));

    csConfigSetConfig(store("objects {\n}\n").get());
    // The name is gone from the table although this test still holds a reference to the object.
    EXPECT_FALSE(pb::adopt(csObjectTableLookupObjectByName(name.get())));
    file.reset();

    // The normal form is the restored options' store.
    const char *sources[] = {"", "size 0\nversion -1\nresName \"RES_ROOT_TRACE/a/\"\n", "flags 5\nsize 7\nother x\n",
                             "version TRIO_VERSION_20181004\nfilename /x\n"};
    for (const char *source : sources) {
        // Both forms are tried for each source, among them an empty one, a size of 0, a version of
        // -1 and an unknown key.
        for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
            auto in = store(source);
            // Normalising must give the same text as restoring the options and storing them with
            // the same full argument. The check is that the two ways agree; it spells out no
            // values.
            auto normal = pb::adopt(csSortNormalizeConfig(trioFileSort(), in.get(), full, PB_FALSE));
            ASSERT_TRUE(normal) << source;
            auto restored = pb::adopt(trioFileOptionsRestore(in.get()));
            EXPECT_EQ(pbtest::storeText(normal.get()),
                      pbtest::storeText(pb::adopt(trioFileOptionsStore(restored.get(), full)).get()))
                << source;
        }
    }
}

}  // namespace
}  // namespace trio_file_test
