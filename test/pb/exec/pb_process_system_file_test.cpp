#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_header.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process_domain_options.h"
#include "pb/exec/pb_process_system_options.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_child.h"

namespace pb_process_system_file_test {

namespace {

/* Writes "pb_process.qjstore" with the tool domain's thread count under a header of that type. */
void writeOptionsFile(const std::string &dir, PB_INT threadCount, const char *type)
{
    auto domain = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(domain.ptr(), threadCount);
    auto options = pb::adopt(pbProcessSystemOptionsCreate());
    pbProcessSystemOptionsToolSetDomainOptions(options.ptr(), domain.get());
    auto store = pb::adopt(pbProcessSystemOptionsStore(options.get()));
    auto typeName = pb::adopt(pbStringCreateFromCstr(type, -1));
    auto header = pb::adopt(pbStoreHeaderCreate(typeName.get()));
    auto buffer = pb::adopt(pbStoreEncode(store.get(), header.get()));
    auto text = pb::adopt(pbStringCreateFromCstr((dir + "/pb_process.qjstore").c_str(), -1));
    auto path = pb::adopt(pbPathUnixTryDecode(text.get()));
    ASSERT_TRUE(pbPathFileWriteBuffer(path.get(), buffer.get()));
}

int probeThreads(const std::string &dir)
{
    auto child = pbtest::runChild({pbtest::binDir() + "/zentrelad-pb-probe", "0", "-1", "threads"},
                                  {"QJ_ZENTRELAD_DATA_PATH=" + dir});
    EXPECT_EQ(child.status, 0) << child.out;
    for (const auto &line : pbtest::lines(child.out))
        if (line.rfind("threads ", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

TEST(ProcessSystemFileTest, OptionsFileInDataDirectory)
{
    // Without a file the tool domain has one thread; with threadCount 500 it has 128 (the limit).
    const std::string plain = pbtest::makeTempDir("nofile");
    const int baseline = probeThreads(plain);
    ASSERT_GT(baseline, 0);

    const std::string dir = pbtest::makeTempDir("options");
    writeOptionsFile(dir, 500, "PB_PROCESS_SYSTEM_OPTIONS");
    EXPECT_EQ(probeThreads(dir), baseline + 127);

    // A file whose header names another type is ignored, as is one that does not decode.
    const std::string other = pbtest::makeTempDir("othertype");
    writeOptionsFile(other, 500, "PB_PROCESS_DOMAIN_OPTIONS");
    EXPECT_EQ(probeThreads(other), baseline);
    const std::string junk = pbtest::makeTempDir("junk");
    std::ofstream(junk + "/pb_process.qjstore") << "{ toolDomainOptions { threadCount 500";
    EXPECT_EQ(probeThreads(junk), baseline);
    writeOptionsFile(dir, 3, "PB_PROCESS_SYSTEM_OPTIONS");
    EXPECT_EQ(probeThreads(dir), baseline + 2);
    // A file larger than readers take (sparse) is ignored unread.
    const std::string huge = pbtest::makeTempDir("huge");
    writeOptionsFile(huge, 500, "PB_PROCESS_SYSTEM_OPTIONS");
    ASSERT_EQ(truncate((huge + "/pb_process.qjstore").c_str(), PB___PATH_FILE_MAX_BYTES + 1), 0);
    EXPECT_EQ(probeThreads(huge), baseline);
}

}  // namespace

}  // namespace pb_process_system_file_test
