/* The configuration file: names, content and modes of both files, the fall-back to the backup and
   its report, cut and foreign files, FIFOs, devices and oversized files, stores too deep to write,
   the system calls of every save (strace), writers killed at seeded moments, and full file systems
   in a private tmpfs. The save and load tests share the runtime's data directory and so stay in
   one suite. */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/config/cs_config_store.h"
#include "cs/config/cs_config_store_private.h"
#include "cs_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode_error.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace cs_config_store_test {
namespace {

using cstest::str;
using Store = pb::Ref<pbStore>;
using Path = pb::Ref<pbPath>;

Path pathOf(const std::string &text) { return pb::adopt(pbPathTryDecodeCstr(text.c_str(), -1)); }

std::string textOf(pbPath *path) { return pbtest::textOf(pbPathTryEncode(path)); }

std::string readFile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &name, const std::string &bytes) { std::ofstream(name, std::ios::binary) << bytes; }

mode_t modeOf(const std::string &name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

/* A configuration numbered n with a payload of some bytes. */
Store version(PB_INT n, size_t payload = 16)
{
    Store s = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(s.ptr(), "n", -1, n);
    pbStoreSetValueCstr(s.ptr(), "payload", -1, str(std::string(payload, 'p').c_str()).get());
    Store objects = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(objects.ptr(), "keep", -1, str("x").get());
    pbStoreSetStoreCstr(s.ptr(), "objects", -1, objects.get());
    return s;
}

/* The number of a loaded configuration; -1 for none. */
PB_INT numberOf(pbStore *store)
{
    PB_INT n = -1;
    if (store) pbStoreValueIntCstr(store, &n, "n", -1);
    return n;
}

PB_INT loadedNumber() { return numberOf(pb::adopt(cs___ConfigStoreLoad()).get()); }

std::string mainFile() { return textOf(pb::adopt(cs___ConfigStoreFilePath(PB_FALSE)).get()); }
std::string backupFile() { return textOf(pb::adopt(cs___ConfigStoreFilePath(PB_TRUE)).get()); }

/* A new directory below the test's temporary one, its name as the runtime writes paths. */
std::string newDirectory(const char *stem)
{
    std::string base = ::testing::TempDir();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string tmpl = base + "/" + stem + "-XXXXXX";
    EXPECT_TRUE(mkdtemp(tmpl.data()));
    return tmpl;
}

/* This program running only the named child test, with settings in its environment. */
std::vector<std::string> childArgs(const std::string &child, const std::vector<std::string> &settings)
{
    return pbtest::selfTestArgs("ConfigStoreChild." + child, settings);
}

pid_t spawn(const std::vector<std::string> &argv, int *out) { return pbtest::spawnPiped(argv, out); }

int run(const std::vector<std::string> &argv, std::string *output) { return pbtest::runArgv(argv, output); }

/* Both files removed before and after each test. */
class ConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        unlink(mainFile().c_str());
        unlink(backupFile().c_str());
    }
};

TEST_F(ConfigStoreTest, SaveWritesTwoEqualBracedFiles)
{
    EXPECT_EQ(mainFile().substr(mainFile().rfind('/')), "/cs.qjconfig");
    EXPECT_EQ(backupFile(), mainFile().substr(0, mainFile().rfind('/')) + "/cs-backup.qjconfig");
    EXPECT_EQ(pb::adopt(cs___ConfigStoreLoad()).get(), nullptr) << "no file yet";
    ASSERT_TRUE(cs___ConfigStoreSave(version(1).get()));
    const std::string bytes = readFile(mainFile());
    EXPECT_EQ(readFile(backupFile()), bytes);
    const std::string header = std::string(72, '=') + "\nCS_CONFIG\n" + std::string(72, '=') + "\n{\n    n ";
    EXPECT_EQ(bytes.rfind(header, 0), 0u) << bytes;
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "}\n");
    EXPECT_EQ(loadedNumber(), 1);

    // The byte-sink form writes the same bytes.
    auto sink = pb::adopt(pbBufferByteSinkCreate());
    auto bs = pb::adopt(pbBufferByteSinkByteSink(sink.get()));
    EXPECT_TRUE(cs___ConfigStoreSaveToByteSink(version(1).get(), bs.get()));
    auto buffer = pb::adopt(pbBufferByteSinkBuffer(sink.get()));
    EXPECT_EQ(std::string((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get())), bytes);
}

/* Which file a load takes, and what the report says of the main one. */
TEST_F(ConfigStoreTest, LoadFallsBackToTheBackupAndSaysWhy)
{
    ASSERT_TRUE(cs___ConfigStoreSave(version(1).get()));
    const std::string good = readFile(mainFile());
    const struct {
        const char *what;
        std::string main;  // "(none)": no main file
        PB_INT error;
        bool usesMain;
    } cases[] = {
        {"a good main file", good, CS___CONFIG_STORE_FILE_OK, true},
        {"no main file", "(none)", CS___CONFIG_STORE_FILE_UNREADABLE, false},
        {"another type", std::string(72, '=') + "\nIPC_ACCESS\n" + std::string(72, '=') + "\nn 7\n",
         CS___CONFIG_STORE_FILE_FOREIGN, false},
        {"no header at all", "n 8\n", CS___CONFIG_STORE_FILE_OK, true},
        {"cut after the header", good.substr(0, good.find("{")), CS___CONFIG_STORE_FILE_EMPTY, false},
        {"cut in a member", good.substr(0, good.size() - 8), CS___CONFIG_STORE_FILE_UNDECODABLE, false},
        {"empty", "", CS___CONFIG_STORE_FILE_EMPTY, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(mainFile().c_str());
        if (c.main != "(none)") writeFile(mainFile(), c.main);
        pbPath *used = nullptr;
        pbStoreDecodeError *decodeError = nullptr;
        PB_INT error = -1;
        Store store = pb::adopt(cs___ConfigStoreLoadReporting(&used, &error, &decodeError));
        Path usedPath = pb::adopt(used);
        auto heldError = pb::adopt(decodeError);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ((bool)heldError, c.error == CS___CONFIG_STORE_FILE_UNDECODABLE);
        ASSERT_TRUE(usedPath);
        EXPECT_EQ(textOf(usedPath.get()), c.usesMain ? mainFile() : backupFile());
        EXPECT_EQ(numberOf(store.get()), c.usesMain && c.main != good ? 8 : 1);
        Store direct = pb::adopt(cs___ConfigStoreLoadFromFile(pathOf(mainFile()).get()));
        EXPECT_EQ((bool)direct, c.usesMain);
    }
    // Both refused: null, no file used.
    writeFile(backupFile(), "");
    pbPath *used = nullptr;
    PB_INT error = -1;
    EXPECT_EQ(pb::adopt(cs___ConfigStoreLoadReporting(&used, &error, nullptr)).get(), nullptr);
    EXPECT_EQ(used, nullptr);
    EXPECT_EQ(pb::adopt(cs___ConfigStoreLoad()).get(), nullptr);
}

/* Only regular files of at most the cap are read: a FIFO (which waits for a writer), a device (which
   reads without end), a directory and a larger file are refused unread with a trace line, and the
   backup is loaded. */
TEST_F(ConfigStoreTest, LoadTakesBoundedRegularFilesOnly)
{
    ASSERT_TRUE(cs___ConfigStoreSave(version(1).get()));
    const struct {
        const char *what;
        int (*make)(const char *name);
        PB_INT error;
        std::string trace;
    } cases[] = {
        {"a FIFO", [](const char *f) { return mkfifo(f, 0600); }, CS___CONFIG_STORE_FILE_NOT_REGULAR,
         "not a regular file"},
        {"a directory", [](const char *f) { return mkdir(f, 0700); }, CS___CONFIG_STORE_FILE_NOT_REGULAR,
         "not a regular file"},
        {"a sparse file one byte over",
         [](const char *f) {
             const int fd = open(f, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             const int rc = fd < 0 ? -1 : ftruncate(fd, CS___CONFIG_STORE_MAX_FILE_BYTES + 1);
             if (fd >= 0) close(fd);
             return rc;
         },
         CS___CONFIG_STORE_FILE_TOO_LARGE, "larger than " + std::to_string(CS___CONFIG_STORE_MAX_FILE_BYTES) + " bytes"},
        {"a link to a character device", [](const char *f) { return symlink("/dev/zero", f); },
         CS___CONFIG_STORE_FILE_NOT_REGULAR, "not a regular file"},
    };
    EXPECT_EQ(CS___CONFIG_STORE_MAX_FILE_BYTES, 64 << 20);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(mainFile().c_str());
        ASSERT_EQ(c.make(mainFile().c_str()), 0) << strerror(errno);
        trtest::RecordingBackend rec(0);
        rec.take();
        pbPath *used = nullptr;
        PB_INT error = -1;
        Store store;
        EXPECT_TRUE(pbtest::returnsWithoutAWriter(
            mainFile(), [&] { store = pb::adopt(cs___ConfigStoreLoadReporting(&used, &error, nullptr)); }))
            << "the load waited for a writer";
        Path usedPath = pb::adopt(used);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(numberOf(store.get()), 1);
        EXPECT_EQ(usedPath ? textOf(usedPath.get()) : "(none)", backupFile());
        EXPECT_EQ(trtest::matching(rec.take(), mainFile() + ": " + c.trace + ", refused").size(), 1u);
        remove(mainFile().c_str());
    }
}

/* A file cut at any offset as the main file: the backup is loaded; both cut there: nothing. */
TEST_F(ConfigStoreTest, CutFilesNeverLoad)
{
    ASSERT_TRUE(cs___ConfigStoreSave(version(2, 40).get()));
    const std::string good = readFile(mainFile());
    for (size_t cut = 0; cut + 1 < good.size(); cut++) {
        writeFile(mainFile(), good.substr(0, cut));
        writeFile(backupFile(), good);
        ASSERT_EQ(loadedNumber(), 2) << cut;
        writeFile(backupFile(), good.substr(0, cut));
        ASSERT_EQ(loadedNumber(), -1) << cut;
    }
}

/* Writers refuse what readers refuse: a store nested past 100 levels (an object read at the limit
   and wrapped) saves nothing and the files stay as they were. */
TEST_F(ConfigStoreTest, TooDeepStoresAreNotWritten)
{
    ASSERT_TRUE(cs___ConfigStoreSave(version(3).get()));
    const std::string before = readFile(mainFile());
    Store deep = pb::adopt(pbStoreCreate());
    for (int i = 0; i < 100; i++) {
        Store outer = pb::adopt(pbStoreCreate());
        pbStoreSetStoreCstr(outer.ptr(), "s", -1, deep.get());
        deep = std::move(outer);
    }
    EXPECT_FALSE(cs___ConfigStoreSave(deep.get()));
    EXPECT_FALSE(cs___ConfigStoreSaveToFile(deep.get(), pathOf(mainFile()).get()));
    auto sink = pb::adopt(pbBufferByteSinkCreate());
    auto bs = pb::adopt(pbBufferByteSinkByteSink(sink.get()));
    EXPECT_FALSE(cs___ConfigStoreSaveToByteSink(deep.get(), bs.get()));
    EXPECT_EQ(readFile(mainFile()), before);
    EXPECT_EQ(readFile(backupFile()), before);
}

/* Files are 0600 whatever the umask, also over an old 0644 file; a failed write keeps the file. */
TEST_F(ConfigStoreTest, FilesArePrivateAndFailuresKeepThem)
{
    const std::string other = ::testing::TempDir() + "/other.qjconfig";
    for (mode_t mask : {(mode_t)000, (mode_t)022}) {
        const mode_t old = umask(mask);
        clear();
        unlink(other.c_str());
        EXPECT_TRUE(cs___ConfigStoreSave(version(4).get()));
        EXPECT_TRUE(cs___ConfigStoreSaveToFile(version(4).get(), pathOf(other).get()));
        for (const std::string &f : {mainFile(), backupFile(), other}) EXPECT_EQ(modeOf(f), 0600u) << f << " " << mask;
        for (const std::string &f : {mainFile(), backupFile(), other}) chmod(f.c_str(), 0644);
        EXPECT_TRUE(cs___ConfigStoreSave(version(5).get()));
        EXPECT_TRUE(cs___ConfigStoreSaveToFile(version(5).get(), pathOf(other).get()));
        for (const std::string &f : {mainFile(), backupFile(), other}) EXPECT_EQ(modeOf(f), 0600u) << f << " " << mask;
        umask(old);
    }
    // A path that cannot be written: false, and the file there stays.
    const std::string dir = ::testing::TempDir() + "/a-directory.qjconfig";
    mkdir(dir.c_str(), 0755);
    EXPECT_FALSE(cs___ConfigStoreSaveToFile(version(6).get(), pathOf(dir).get()));
    EXPECT_FALSE(cs___ConfigStoreSaveToFile(version(6).get(), pathOf(::testing::TempDir() + "/no/such/file").get()));
    rmdir(dir.c_str());
    // The main file refused (a directory in its place): false, the backup untouched.
    const std::string backupBefore = readFile(backupFile());
    unlink(mainFile().c_str());
    mkdir(mainFile().c_str(), 0755);
    EXPECT_FALSE(cs___ConfigStoreSave(version(7).get()));
    EXPECT_EQ(readFile(backupFile()), backupBefore);
    EXPECT_EQ(loadedNumber(), 5);
    rmdir(mainFile().c_str());
    unlink(other.c_str());
}

/* Run by other tests only: saves once to the data directory and once to ZN_CHILD_FILE. */
TEST(ConfigStoreChild, DISABLED_SaveOnce)
{
    ASSERT_TRUE(cs___ConfigStoreSave(version(1).get()));
    ASSERT_TRUE(cs___ConfigStoreSaveToFile(version(1).get(), pathOf(getenv("ZN_CHILD_FILE")).get()));
}

/* Every save: a temporary beside the file, synced, renamed over it, the directory synced; never an
   open that truncates. */
TEST(ConfigStoreSyscallTest, StraceShowsReplacingWrites)
{
    const std::string dir = newDirectory("strace");
    writeFile(dir + "/cs.qjconfig", "old");
    const std::string log = dir + ".log";
    std::vector<std::string> args = {"strace", "-f", "-y", "-qq", "-o", log, "-e", "trace=%file,fsync,fdatasync"};
    for (const std::string &a : childArgs("DISABLED_SaveOnce", {"QJ_ZENTRELAD_DATA_PATH=" + dir, "ZN_CHILD_FILE=" + dir + "/other.qjconfig"}))
        args.push_back(a);
    std::string output;
    ASSERT_EQ(run(args, &output), 0) << "strace is needed (scripts/install-deps)\n" << output;
    const std::vector<std::string> lines = pbtest::straceLinesBelow(log, dir);
    std::string all;
    for (const std::string &l : lines) all += l + "\n";
    SCOPED_TRACE(all);
    for (const std::string &l : lines) EXPECT_EQ(l.find("O_TRUNC"), std::string::npos) << l;
    size_t at = 0;
    for (const char *name : {"cs.qjconfig", "cs-backup.qjconfig", "other.qjconfig"})
        ASSERT_TRUE(pbtest::straceShowsReplacement(lines, dir, name, "", &at));
    if (!HasFailure()) std::system(("rm -rf '" + dir + "' '" + log + "'").c_str());
}

/* Run by other tests only, under strace killing each process at its first fsync: 100 children of
   this one each save to ZN_CHILD_FILE and die at their temporary's sync. */
TEST(ConfigStoreChild, DISABLED_SavesKilledAtTheirSync)
{
    Path path = pathOf(getenv("ZN_CHILD_FILE"));
    int killed = 0;
    for (int i = 0; i < 100; i++) {
        Store config = version(i);
        const pid_t pid = fork();
        if (pid == 0) _exit(cs___ConfigStoreSaveToFile(config.get(), path.get()) ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    printf("killed %d\n", killed);
    fflush(stdout);
}

/* Saves killed between making their temporary and the rename leave it behind, private data and
   all; the next save deletes what they left, so there is never more than one. */
TEST(ConfigStoreSyscallTest, SavesKilledAtTheirSyncLeaveNoTemporaries)
{
    const std::string dir = newDirectory("killed");
    const std::string file = dir + "/cs.qjconfig";
    std::vector<std::string> args = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                                     "-e", "inject=fsync:signal=SIGKILL"};
    for (const std::string &a : childArgs("DISABLED_SavesKilledAtTheirSync", {"ZN_CHILD_FILE=" + file}))
        args.push_back(a);
    std::string output;
    run(args, &output);
    ASSERT_NE(output.find("killed 100\n"), std::string::npos) << "strace is needed (scripts/install-deps)\n" << output;
    auto temporaries = [&] {
        int n = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            n += std::string(entry.path().filename()).rfind(".cs.qjconfig.tmp", 0) == 0;
        return n;
    };
    EXPECT_LE(temporaries(), 1);
    ASSERT_TRUE(cs___ConfigStoreSaveToFile(version(7).get(), pathOf(file).get()));
    EXPECT_EQ(temporaries(), 0);
    EXPECT_EQ(numberOf(pb::adopt(cs___ConfigStoreLoadFromFile(pathOf(file).get())).get()), 7);
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

/* Run by other tests only: saves versions ZN_CHILD_FIRST, ZN_CHILD_FIRST + 1, ... of ZN_CHILD_SIZE
   bytes until killed, reporting each after its save returned. */
TEST(ConfigStoreChild, DISABLED_SaveVersions)
{
    const PB_INT first = atoll(getenv("ZN_CHILD_FIRST"));
    const size_t size = strtoull(getenv("ZN_CHILD_SIZE"), nullptr, 10);
    printf("ready\n");
    fflush(stdout);
    for (PB_INT n = first;; n++) {
        ASSERT_TRUE(cs___ConfigStoreSave(version(n, size).get()));
        printf("saved %ld\n", (long)n);
        fflush(stdout);
    }
}

/* A writer killed at seeded moments: the load gives the last version it reported or the next, never
   nothing. ZN_CONFIG_CRASH=kills:bytes:seed runs it bigger (200:2097152 for the full run). */
TEST_F(ConfigStoreTest, KilledWritersLeaveTheLastVersionOrTheNext)
{
    int kills = 5;
    size_t size = 256 << 10;
    unsigned seed = 20261213;
    if (const char *setting = getenv("ZN_CONFIG_CRASH")) sscanf(setting, "%d:%zu:%u", &kills, &size, &seed);
    std::mt19937 rng(seed);
    // The moments spread over about four saves, however long one takes here.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(cs___ConfigStoreSave(version(0, size).get()));
    const int saveMs =
        (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    PB_INT last = 0;
    for (int k = 0; k < kills; k++) {
        int fd = -1;
        const pid_t pid = spawn(childArgs("DISABLED_SaveVersions", {"ZN_CHILD_FIRST=" + std::to_string(last + 1),
                                                                    "ZN_CHILD_SIZE=" + std::to_string(size)}),
                                &fd);
        ASSERT_GT(pid, 0);
        // The moment: after "ready", a seeded number of milliseconds (up to about four saves).
        const int delay = (int)(rng() % (unsigned)(4 * saveMs + 20));
        std::string out;
        auto readSome = [&](int timeout) {
            struct pollfd p = {fd, POLLIN, 0};
            char buf[4096];
            if (poll(&p, 1, timeout) <= 0) return false;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) out.append(buf, (size_t)n);
            return n > 0;
        };
        while (out.find("ready\n") == std::string::npos && readSome(pbtest::waitBoundMs)) {
        }
        ASSERT_NE(out.find("ready\n"), std::string::npos) << out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now())
            readSome((int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
        kill(pid, SIGKILL);
        pbtest::collectChild(fd, pid, &out);
        PB_INT reported = last;
        for (size_t at = out.find("saved "); at != std::string::npos; at = out.find("saved ", at + 1))
            reported = atoll(out.c_str() + at + 6);
        const PB_INT loaded = loadedNumber();
        ASSERT_TRUE(loaded == reported || loaded == reported + 1)
            << "kill " << k << ": reported " << reported << ", loaded " << loaded << "\n" << out;
        last = loaded;
    }
}

/* Run by other tests only, in a private tmpfs as the data directory: saves that run out of room or
   inodes return false, and every load gives a complete version that was saved. */
TEST(ConfigStoreChild, DISABLED_FullFileSystem)
{
    const size_t good = 24 << 10, big = strtoull(getenv("ZN_CHILD_SIZE"), nullptr, 10);
    ASSERT_TRUE(cs___ConfigStoreSave(version(1, good).get()));
    ASSERT_EQ(loadedNumber(), 1);
    // The first failing save may still have replaced the main file; the backup then failed.
    EXPECT_FALSE(cs___ConfigStoreSave(version(2, big).get()));
    const PB_INT afterFirst = loadedNumber();
    EXPECT_TRUE(afterFirst == 1 || afterFirst == 2) << afterFirst;
    EXPECT_EQ(numberOf(pb::adopt(cs___ConfigStoreLoadFromFile(pathOf(backupFile()).get())).get()), 1)
        << "the backup keeps the last good version";
    // The second fails at the main file: both stay as they were.
    const std::string mainBefore = readFile(mainFile()), backupBefore = readFile(backupFile());
    EXPECT_FALSE(cs___ConfigStoreSave(version(3, big).get()));
    EXPECT_EQ(readFile(mainFile()), mainBefore);
    EXPECT_EQ(readFile(backupFile()), backupBefore);
    EXPECT_EQ(loadedNumber(), afterFirst);
    EXPECT_FALSE(cs___ConfigStoreSaveToFile(version(4, big).get(), pathOf(mainFile()).get()));
    EXPECT_EQ(readFile(mainFile()), mainBefore);
}

/* The runs of the child above: out of blocks (the backup fails after the main file was
   replaced, then the main file fails) and out of inodes (no temporary can be made). */
TEST_F(ConfigStoreTest, FullFileSystemsKeepTheLastGoodVersion)
{
    const std::string mnt = newDirectory("full");
    const struct {
        const char *what;
        const char *options;
        size_t big;
    } cases[] = {
        {"out of blocks", "size=256k", 150 << 10},
        // The root, the runtime's four directories and the two files.
        {"out of inodes", "size=4m,nr_inodes=7", 150 << 10},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"unshare", "-m", "sh", "-c",
                                         "mount -t tmpfs -o \"$1\" zn-test \"$0\" && shift && exec \"$@\"", mnt,
                                         c.options};
        for (const std::string &a : childArgs("DISABLED_FullFileSystem", {"QJ_ZENTRELAD_DATA_PATH=" + mnt,
                                                                          "ZN_CHILD_SIZE=" + std::to_string(c.big)}))
            args.push_back(a);
        std::string output;
        const int status = run(args, &output);
        if (status != 0 && output.find("mount") != std::string::npos && output.find("ConfigStoreChild") == std::string::npos)
            GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << output;
        EXPECT_EQ(status, 0) << c.what << "\n" << output;
    }
    rmdir(mnt.c_str());
}

}  // namespace
}  // namespace cs_config_store_test
