/* Store files by path: written and read back with their header, failures, and the bound on what
   is read. */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "io_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_header.h"
#include "pb/io/pb_path_file.h"
#include "pb/io/pb_path_file_store.h"
#include "support/pb_test_support.h"

namespace pb_path_file_store_test {

namespace {

using iotest::TempDir;
using iotest::unixPath;

std::string fileText(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PathFileStoreTest, WriteAndReadBack)
{
    TempDir dir;
    auto path = unixPath(dir / "pb_process.qjstore");
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(store.ptr(), "priority", -1, 3);
    auto record = pb::adopt(pbStoreHeaderCreate(iotest::str("PB_PROCESS_SYSTEM_OPTIONS").get()));
    ASSERT_TRUE(pbPathFileWriteStore(path.get(), store.get(), record.get()));
    EXPECT_EQ(fileText(dir / "pb_process.qjstore").substr(0, 73), std::string(72, '=') + "\n");

    pb::Ref<pbStoreHeader> found = pb::retain(record.get());
    auto back = pb::adopt(pbPathFileReadStore(path.get(), found.ptr()));
    ASSERT_TRUE(back);
    PB_INT priority = 0;
    EXPECT_TRUE(pbStoreValueIntCstr(back.get(), &priority, "priority", -1));
    EXPECT_EQ(priority, 3);
    ASSERT_TRUE(found);
    EXPECT_TRUE(pbStoreHeaderIsType(found.get(), iotest::str("PB_PROCESS_SYSTEM_OPTIONS").get()));
}

TEST(PathFileStoreTest, FailuresGiveNullOrFalse)
{
    TempDir dir;
    auto record = pb::adopt(pbStoreHeaderCreate(iotest::str("CS_CONFIG").get()));
    pb::Ref<pbStoreHeader> found = pb::retain(record.get());
    EXPECT_FALSE(pb::adopt(pbPathFileReadStore(unixPath(dir / "missing").get(), found.ptr())));
    EXPECT_FALSE(found);

    // A damaged configuration file is no store at all, not a near-empty one.
    {
        std::ofstream out(dir / "damaged", std::ios::binary);
        out << "===\nCS_CONFIG\n===\nname \"x\"\nsub {\n";
    }
    EXPECT_FALSE(pb::adopt(pbPathFileReadStore(unixPath(dir / "damaged").get(), nullptr)));

    // A store deeper than the readers accept is not written.
    auto deep = pb::adopt(pbStoreCreate());
    for (int i = 1; i < 101; i++) {
        auto outer = pb::adopt(pbStoreCreate());
        pbStoreSetStoreCstr(outer.ptr(), "s", -1, deep.get());
        deep = std::move(outer);
    }
    EXPECT_FALSE(pbPathFileWriteStore(unixPath(dir / "deep").get(), deep.get(), record.get()));
    EXPECT_FALSE(pbPathFileExists(unixPath(dir / "deep").get()));
}

/* A store file another program may place is read as the system's own files are: a regular file up
   to PB___PATH_FILE_MAX_BYTES; a FIFO and a larger (sparse) file are refused unread, without a wait. */
TEST(PathFileStoreTest, ReadsBoundedRegularFilesOnly)
{
    TempDir dir;
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(store.ptr(), "priority", -1, 3);
    auto record = pb::adopt(pbStoreHeaderCreate(iotest::str("PB_PROCESS_SYSTEM_OPTIONS").get()));
    ASSERT_TRUE(pbPathFileWriteStore(unixPath(dir / "plain").get(), store.get(), record.get()));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    {
        std::ofstream out(dir / "huge", std::ios::binary);
        out << "priority 3\n";
    }
    ASSERT_EQ(truncate((dir / "huge").c_str(), PB___PATH_FILE_MAX_BYTES + 1), 0);
    EXPECT_EQ(PB___PATH_FILE_MAX_BYTES, (PB_INT)64 << 20);
    for (const char *name : {"plain", "fifo", "huge"}) {
        SCOPED_TRACE(name);
        pb::Ref<pbStore> read;
        EXPECT_TRUE(pbtest::returnsWithoutAWriter(dir / name, [&] {
            read = pb::adopt(pbPathFileReadStore(unixPath(dir / name).get(), nullptr));
        }));
        EXPECT_EQ(bool(read), std::string(name) == "plain");
    }
}

}  // namespace

}  // namespace pb_path_file_store_test
