/* The module's tables and migration: flag and version texts, the "TRIO" domain, and the migration
   of 2014-01-23 for each stored module version, run through the whole update table. */
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"
#include "trio/backend/trio_backend.h"
#include "trio/base/trio_flags.h"
#include "trio/base/trio_version.h"
#include "trio/trio_private.h"
#include "trio_test_support.h"

namespace trio_module_test {
namespace {

pb::Ref<pbString> s(const std::string &utf8) { return pb::adopt(pbStringCreateFromCstr(utf8.c_str(), -1)); }

TEST(TrioFlagsTest, FromAndToString)
{
    struct Case {
        const char *text;
        trioFlags flags;
    } from[] = {
        {" TRIO_FLAG_MARKED | TRIO_FLAG_IGNORE_ALL_MESSAGES ", 3},
        {"8", 0},
        {"5", 5},
        {"15", 7},
        {"TRIO_FLAG_NOT_THERE", 0},
        {"", 0},
        {"TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES|x", 4},
    };
    for (const Case &c : from) EXPECT_EQ(trioFlagsFromString(s(c.text).get()), c.flags) << c.text;

    const Case to[] = {
        {"", 0},
        {"TRIO_FLAG_MARKED|TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES", 5},
        {"TRIO_FLAG_MARKED|TRIO_FLAG_IGNORE_ALL_MESSAGES|TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES", 7},
        {"TRIO_FLAG_MARKED|TRIO_FLAG_IGNORE_ALL_MESSAGES|TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES", 15},
        {"", 8},
    };
    for (const Case &c : to) EXPECT_EQ(pbtest::textOf(trioFlagsToString(c.flags)), c.text) << c.flags;
    EXPECT_EQ(trioFlagsNormalize(-1), 7);
}

TEST(TrioVersionTest, FromAndToString)
{
    struct Case {
        const char *text;
        trioVersion version;
    } cases[] = {
        {"TRIO_VERSION_20181004", 1}, {"2", 2}, {" TRIO_VERSION_20160816 ", 0}, {"3", -1},
        {"20191112", -1},             {"", -1}, {"-1", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(trioVersionFromString(s(c.text).get()), c.version) << c.text;
    EXPECT_EQ(pbtest::textOf(trioVersionToString(TRIO_VERSION_20191112)), "TRIO_VERSION_20191112");
    EXPECT_EQ(pbtest::textOf(trioVersionToString(0)), "TRIO_VERSION_20160816");
}

TEST(TrioVersionDeathTest, OutOfRangeAborts)
{
    EXPECT_DEATH(pb::adopt(trioVersionToString(3)),
                 pbtest::abortReport("source/trio/base/trio_version", "TRIO_VERSION_OK( version )"));
    EXPECT_DEATH(trioFlagsFromString(nullptr), pbtest::abortReport("source/trio/base/trio_flags", "pbs"));
}

TEST(TrioModuleTest, DomainHasTwoThreadsAtNormalPriority)
{
    pb::Ref<pbProcessDomain> domain = pb::adopt(trio___ModulePbProcessDomain());
    ASSERT_TRUE(domain);
    EXPECT_EQ(pbtest::textOf(pbProcessDomainName(domain.get())), "TRIO");
    EXPECT_EQ(pbProcessDomainThreadCount(domain.get()), 2);
    EXPECT_EQ(pbProcessDomainThreadPriority(domain.get()), PB_THREAD_PRIORITY_NORMAL);
}

/* The runtime waits after the module's shutdown hook until the backends have written their queues;
   one that first runs only then still has the domain and the tables its header is written with.
   Both "TRIO" threads are held in writes to a full pipe while a third backend waits for its first
   run; the modules unload, and the pipe drains only once the shutdown hook has run. */
TEST(TrioModuleDeathTest, BackendsWritingAfterTheShutdownHookFinish)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_EXIT(
        {
            int pipeFds[2];
            if (pipe(pipeFds) != 0) _exit(2);
            (void)fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
            const std::string fill((size_t)fcntl(pipeFds[1], F_GETPIPE_SZ), 'x');
            if (write(pipeFds[1], fill.data(), fill.size()) != (ssize_t)fill.size()) _exit(3);
            const std::string full = "/proc/self/fd/" + std::to_string(pipeFds[1]);
            std::vector<std::unique_ptr<triotest::FileSink>> sinks;
            for (int i = 0; i < 3; i++) {
                const std::string path = i < 2 ? full : triotest::tempPath("late.qjtrace");
                sinks.push_back(std::make_unique<triotest::FileSink>(path));
                // Let go at the end of the round: it still writes its queue, header first, and closes.
                pb::Ref<trioBackend> backend =
                    pb::adopt(trioBackendCreate(sinks.back()->sink(), TRIO_VERSION_20191112, 0, nullptr));
                sinks.back()->release();
                if (i < 2 && !triotest::eventually([&] { return sinks.back()->writes() > 0; })) _exit(4);
            }
            std::thread([fd = pipeFds[0]] {
                usleep(500 * 1000);
                for (char buffer[4096]; read(fd, buffer, sizeof buffer) > 0;) {
                }
            }).detach();
            pbRuntimeUnloadAllModules();
            _exit(sinks[2]->waitClosed() && sinks[2]->writes() > 0 ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

/* A configuration with the objects and, unless empty, the stored "trio" version. */
pb::Ref<pbStore> configuration(const std::string &version, const std::string &objects)
{
    std::string text;
    if (!version.empty()) text += "modules {\n trio {\n version \"" + version + "\"\n }\n}\n";
    text += "objects {\n" + objects + "}\n";
    pb::Ref<pbStore> store = pbtest::storeFromText(text);
    EXPECT_TRUE(store) << text;
    return store;
}

std::string object(const std::string &name, const std::string &sort, const std::string &config)
{
    return " " + name + " {\n  sort \"" + sort + "\"\n  config {\n   " + config + "\n  }\n }\n";
}

pb::Ref<pbStore> migrated(pbStore *store)
{
    auto update = pb::adopt(csUpdateCreate(store));
    csUpdateTableUpdate(update.ptr());
    return pb::adopt(csUpdateCurrent(update.get()));
}

/* The store at a path of keys, null when one is missing. */
pb::Ref<pbStore> sub(pbStore *store, std::initializer_list<const char *> path)
{
    pb::Ref<pbStore> at = pb::retain(store);
    for (const char *key : path) {
        if (!at) break;
        at = pb::adopt(pbStoreStoreCstr(at.get(), key, -1));
    }
    return at;
}

std::string valueAt(pbStore *store, std::initializer_list<const char *> path, const char *key)
{
    pb::Ref<pbStore> at = sub(store, path);
    pb::Ref<pbString> value = at ? pb::adopt(pbStoreValueCstr(at.get(), key, -1)) : pb::Ref<pbString>();
    return value ? pbtest::utf8(value.get()) : "(none)";
}

std::string storeAt(pbStore *store, std::initializer_list<const char *> path)
{
    pb::Ref<pbStore> at = sub(store, path);
    return at ? pbtest::storeText(at.get()) : "(none)";
}

/* The object names in stored order. */
std::string names(pbStore *doc)
{
    pb::Ref<pbStore> list = sub(doc, {"objects"});
    std::string order;
    for (PB_INT i = 0; list && i < pbStoreLength(list.get()); i++) order += pbtest::textOf(pbStoreAddressAt(list.get(), i)) + " ";
    return order;
}

TEST(TrioMigrationTest, OldTraceComponentsBecomeTraceFiles)
{
    const std::string objects = object("second", "TRIO_TRACE", "path \"b.qjtrace\"") +
                                object("other", "CS_STUB", "x \"1\"") +
                                object("first", "TRIO_TRACE", "path \"a.qjtrace\"\n   flags \"1\"") +
                                object("third", "TRIO_TRACE", "");
    struct Case {
        const char *stored;  // "" for none
        bool renamed;
        const char *after;
    } cases[] = {
        {"", true, "3.0"}, {"2.9", true, "3.0"}, {"1.0", true, "3.0"}, {"3.0", false, "3.0"}, {"8.1", false, "8.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        pb::Ref<pbStore> before = configuration(c.stored, objects);
        pb::Ref<pbStore> after = migrated(before.get());
        EXPECT_EQ(valueAt(after.get(), {"modules", "trio"}, "version"), c.after);
        for (const char *name : {"first", "second", "third"}) {
            EXPECT_EQ(valueAt(after.get(), {"objects", name}, "sort"), c.renamed ? "TRIO_FILE" : "TRIO_TRACE") << name;
            // The configuration itself is not touched.
            EXPECT_EQ(storeAt(after.get(), {"objects", name, "config"}), storeAt(before.get(), {"objects", name, "config"}))
                << name;
        }
        EXPECT_EQ(valueAt(after.get(), {"objects", "other"}, "sort"), "CS_STUB");
        // The objects keep their places.
        EXPECT_EQ(names(after.get()), names(before.get()));
        EXPECT_EQ(names(after.get()), "first other second third ");
    }
    // Without any trace object the version is still written.
    EXPECT_EQ(valueAt(migrated(configuration("", "").get()).get(), {"modules", "trio"}, "version"), "3.0");
}

}  // namespace
}  // namespace trio_module_test
