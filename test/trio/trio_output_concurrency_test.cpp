/* A trace file and a ring whose options four threads change while two others trace and the
   clock drives the backends' reruns: the objects stay consistent (the thread sanitizer watches
   their monitors), and every file they leave reads to its end. */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "tr/tr_stream.h"
#include "trio/file/trio_file.h"
#include "trio/split/trio_split.h"
#include "trio/split/trio_split_private.h"
#include "trio_test_support.h"

namespace trio_output_concurrency_test {
namespace {

// Runs one stress test in three stages: churn, settle and read back. Each tracing thread owns its
// stream and each changing thread its random generator, while the trace file object, the ring, the
// stop flag and the paths are shared. Once all are joined, the main thread takes whichever options
// ended up set as the expected result and polls the decoder, advancing the debug clock before each
// try, until the output matches. Then it releases both objects and decodes what is left on disk.
pb::Ref<pbString> s(const std::string &utf8) { return pb::adopt(pbStringCreateFromCstr(utf8.c_str(), -1)); }

// False for a missing path too: when stat fails, the && keeps the unfilled st from being read.
bool regular(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(TrioOutputConcurrencyTest, OptionsChangeWhileEventsFlow)
{
    const std::string dir = triotest::tempPath("concurrent_ring");
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    const std::string files[] = {triotest::tempPath("concurrent_a.qjtrace"),
                                 triotest::tempPath("concurrent_b.qjtrace")};
    pb::Ref<trioFile> file = pb::adopt(trioFileCreate(pb::adopt(trioFileOptionsCreate()).get(), nullptr));
    pb::Ref<trioSplit> split = pb::adopt(trioSplitCreate(pb::adopt(trioSplitOptionsCreate()).get(), nullptr));

    std::atomic<bool> stop{false};
    // The tracers go in first, at indexes 0 and 1; the joins below rely on that order.
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&, t] {
            pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr(("TRACER" + std::to_string(t)).c_str(), -1));
            for (int n = 0; !stop; n++) {
                trStreamTextCstr(stream.get(), ("event " + std::to_string(n)).c_str(), -1);
                if (n % 100 == 99) usleep(500);
            }
        });
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            // Seeded by thread number, so each thread draws the same choices on every run and the
            // interleaving is what varies.
            std::mt19937 rng((unsigned)t);
            for (int round = 0; round < 150; round++) {
                // Fetch, edit and set are separate calls, so another thread's options set in
                // between are overwritten.
                auto fileOptions = pb::adopt(trioFileOptions(file.get()));
                trioFileOptionsSetFilename(fileOptions.ptr(), s(files[rng() % 2]).get());
                trioFileOptionsSetVersion(fileOptions.ptr(), (trioVersion)(rng() % 3));
                trioFileOptionsSetFlags(fileOptions.ptr(), rng() % 2 ? 0 : TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
                trioFileOptionsSetSize(fileOptions.ptr(), 4096 + (PB_INT)(rng() % 65536));
                trioFileSetOptions(file.get(), fileOptions.get());

                auto ringOptions = pb::adopt(trioSplitOptions(split.get()));
                trioSplitOptionsSetDirectoryName(ringOptions.ptr(), s(dir + "/").get());
                // Gives 2 to 4 files, so ring indexes stay within 0 to 3, the range the final loop
                // over the directory looks at.
                trioSplitOptionsSetCount(ringOptions.ptr(), 2 + (PB_INT)(rng() % 3));
                trioSplitOptionsSetSize(ringOptions.ptr(), 2048 + (PB_INT)(rng() % 8192));
                // In the other rounds the ring keeps the version just fetched, possibly one
                // another thread chose.
                if (rng() % 4 == 0) trioSplitOptionsSetVersion(ringOptions.ptr(), (trioVersion)(rng() % 3));
                trioSplitSetOptions(split.get(), ringOptions.get());
                if (t == 0 && round % 10 == 0) pb___TimestampDbgAdvance(1000);
                usleep(2000);
            }
        });
    // The changers end by themselves after 150 rounds, but the tracers loop until stop is set, so
    // joining those first would hang.
    for (size_t i = 2; i < threads.size(); i++) threads[i].join();
    stop = true;
    threads[0].join();
    threads[1].join();

    // Which files were written depends on how the threads met. The last options are applied
    // whatever came before: the file they name, and the ring's current file in the ring's
    // directory, are written in their version.
    auto lastFile = pb::adopt(trioFileOptions(file.get()));
    auto lastName = pb::adopt(trioFileOptionsFilename(lastFile.get()));
    ASSERT_TRUE(lastName);
    const std::string lastPath = pbStringEqualsCstr(lastName.get(), files[0].c_str(), -1) ? files[0] : files[1];
    auto lastRing = pb::adopt(trioSplitOptions(split.get()));
    // The version indexes the dates, so their order must follow the enum. An undecodable file
    // gives false, which lets the callers poll.
    auto writtenIn = [](const std::string &path, trioVersion version) {
        const triotest::Decoded d = triotest::decode({path}, {"--header"});
        const char *dates[] = {"20160816", "20181004", "20191112"};
        return d.ok && std::count(d.lines.begin(), d.lines.end(), std::string("header version ") + dates[version]) == 1;
    };
    EXPECT_TRUE(triotest::eventually([&] {
        pb___TimestampDbgAdvance(1000);
        return writtenIn(lastPath, trioFileOptionsVersion(lastFile.get()));
    })) << lastPath;
    EXPECT_TRUE(triotest::eventually([&] {
        pb___TimestampDbgAdvance(1000);
        // Read anew on each try, since the ring may still move on. The range check turns down a
        // negative index and one left from a larger count, such as 3 when the last count is 2.
        const PB_INT index = trio___SplitDbgIndex(split.get());
        return index >= 0 && index < trioSplitOptionsCount(lastRing.get()) &&
               writtenIn(dir + "/0" + std::to_string(index) + ".qjtrace", trioSplitOptionsVersion(lastRing.get()));
    }));
    file.reset();
    split.reset();

    // Every file that was written reads to its end.
    std::vector<std::string> written;
    // Either name may never have been in effect long enough to be written, so a missing file is
    // skipped.
    for (const std::string &path : files)
        if (regular(path)) written.push_back(path);
    for (int i = 0; i < 4; i++) {
        const std::string path = dir + "/0" + std::to_string(i) + ".qjtrace";
        if (regular(path)) written.push_back(path);
    }
    for (const std::string &path : written)
        EXPECT_TRUE(triotest::eventually([&] {
            pb___TimestampDbgAdvance(1000);
            return triotest::decode({path}).ok;
        })) << path;
}

}  // namespace
}  // namespace trio_output_concurrency_test
