/* The ODBC driver list: against unixODBC and odbcinst over a configuration the test writes, through
   the driver manager seam for the returns a configuration cannot give, and the result's store. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "misc/odbc_info/misc_odbc_info.h"
#include "misc/odbc_info/misc_odbc_info_private.h"
#include "misc/misc_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_child.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace misc_odbc_info_test {

namespace {

// Copies the names out as plain strings, in vector order with duplicates kept, so the returned
// list no longer depends on the result or its vector. The tests compare whole lists, which makes
// order and repeats part of every check.
std::vector<std::string> driversOf(struct miscOdbcInfoResult *result)
{
    auto vec = pb::adopt(miscOdbcInfoResultDriverVector(result));
    std::vector<std::string> names;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        names.push_back(pbtest::textOf(pbStringFrom(pbVectorObjAt(vec.get(), i))));
    return names;
}

/* The list of a fresh info object, once its enumeration has ended. */
std::vector<std::string> enumerate()
{
    auto info = pb::adopt(miscOdbcInfoCreate(nullptr));
    auto ended = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
    // The signalable is registered before the wait and removed after it. The wait has a limit, so
    // an enumeration that never ends fails the test instead of hanging it.
    miscOdbcInfoEndAddSignalable(info.get(), signalable.get());
    EXPECT_TRUE(pbSignalWaitTimed(ended.get(), 10000));
    miscOdbcInfoEndDelSignalable(info.get(), signalable.get());
    EXPECT_TRUE(miscOdbcInfoEnd(info.get()));
    EXPECT_TRUE(miscOdbcInfoHasResult(info.get()));
    auto result = pb::adopt(miscOdbcInfoResult(info.get()));
    // A missing result becomes a list no case expects, so it cannot pass for a configuration
    // without drivers.
    return result ? driversOf(result.get()) : std::vector<std::string>{"(no result)"};
}

/* The drivers the driver manager's own tool lists. */
std::vector<std::string> odbcinst(const std::string &configuration)
{
    // The variable is handed to the child alone; the test program's own environment stays as it
    // is.
    auto child = pbtest::runChild({"/usr/bin/odbcinst", "-q", "-d"}, {"ODBCSYSINI=" + configuration});
    EXPECT_TRUE(child.started);
    std::vector<std::string> names;
    // The tool prints each section as a bracketed line: "[Alpha]" has 7 characters, and substr(1,
    // 5) leaves "Alpha". Other lines, and a bare "[]", are dropped.
    for (const auto &line : pbtest::lines(child.out))
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') names.push_back(line.substr(1, line.size() - 2));
    return names;
}

// Turns a list into one line that a pattern search can tell apart from longer or shorter lists:
// {"A", "B"} gives "drivers: [A] [B]." and an empty list gives "drivers:.". Without the closing
// period, the text of a short list would also be found at the start of a longer one.
std::string joined(const std::vector<std::string> &names)
{
    std::string text = "drivers:";
    for (const auto &name : names) text += " [" + name + "]";
    return text + ".";
}

/* The driver manager keeps the configuration directory it first found for the process, so each
   configuration is enumerated in a fresh run of the program, which writes the list to standard
   error. */
void listIn(const std::string &configuration)
{
    // Must be set before enumerate() makes the first call into the driver manager, which would
    // otherwise settle on another directory.
    setenv("ODBCSYSINI", configuration.c_str(), 1);
    fprintf(stderr, "%s\n", joined(enumerate()).c_str());
    fflush(stderr);
    // _exit runs no exit handlers or static destructors and flushes no streams, hence the fflush
    // before it. Code 0 is what the death test expects.
    _exit(0);
}

TEST(MiscOdbcInfoDeathTest, AsOdbcinstListsThem)
{
    // Has to come before the first EXPECT_EXIT, since listIn relies on a process whose driver
    // manager has not yet looked for a configuration.
    pbtest::deathTestsInAFreshProgram();
    // In the UTF-8 name the literal is split before "code" because c is a hex digit and would be
    // read as part of the escape \xaf.
    const struct Case {
        const char *what;
        const char *ini;  // null: no odbcinst.ini
        std::vector<std::string> drivers;
    } cases[] = {
        {"no configuration", nullptr, {}},
        {"four sections, a name twice, a UTF-8 name",
         "[Alpha]\nDriver=/nonexistent/alpha.so\n\n[B\xc3\xa9ta \xc3\x9cn\xc3\xaf" "code]\nDriver=/nonexistent/b.so\n\n"
         "[Alpha]\nDescription=again\n\n[Gamma]\nDriver=/nonexistent/g.so\n",
         {"Alpha", "B\xc3\xa9ta \xc3\x9cn\xc3\xaf" "code", "Alpha", "Gamma"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = misctest::tempDirectory("odbc" + std::to_string(n++));
        if (c.ini) std::ofstream(dir + "/odbcinst.ini") << c.ini;
        // One expected list is held first against the tool and then against the library, so a
        // wrong expectation shows up here and not only as a library mismatch.
        EXPECT_EQ(odbcinst(dir), c.drivers);
        // The joined text is full of brackets and ends in a period, which a regular expression
        // would read as character classes and a wildcard, so it is escaped to match literally.
        EXPECT_EXIT(listIn(dir), ::testing::ExitedWithCode(0), pbtest::escape(joined(c.drivers)));
    }
}

/* A driver manager that answers from a script. */
struct Answer {
    SQLRETURN ret;
    std::string description;  // copied as the driver manager does, truncated to the buffer
    SQLSMALLINT length;       // reported; -1: the description's own
};

// The script and the record of one enumeration. The four fake calls are plain functions without a
// context argument, so they share this one global, and it has to be reset before each script.
struct Fake {
    SQLRETURN allocRet = SQL_SUCCESS;
    std::vector<Answer> answers;
    // Index of the next answer. Once it reaches the end, fakeDrivers reports SQL_NO_DATA, so a
    // script needs no closing entry.
    size_t next = 0;
    int allocs = 0, frees = 0, odbc3 = 0;
    // One entry for each fakeDrivers call, including the call that gets SQL_NO_DATA.
    std::vector<SQLUSMALLINT> directions;
    // Stays set once any call passes a wrong handle type or a handle other than fakeHandle, so one
    // check at the end covers them all.
    bool foreignHandle = false;
} fake;

// Only its address is used, as a handle value that the other calls can recognise.
int fakeHandle;

SQLRETURN fakeAlloc(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output)
{
    fake.allocs++;
    if (type != SQL_HANDLE_ENV || input != SQL_NULL_HANDLE) fake.foreignHandle = true;
    // On failure the output is left untouched, so a caller must go by the return value and not by
    // the handle.
    if (fake.allocRet == SQL_SUCCESS || fake.allocRet == SQL_SUCCESS_WITH_INFO) *output = &fakeHandle;
    return fake.allocRet;
}

SQLRETURN fakeSetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    if (environment != &fakeHandle) fake.foreignHandle = true;
    // The version travels as an integer cast to a pointer, so the pointer itself is compared and
    // never dereferenced.
    if (attribute == SQL_ATTR_ODBC_VERSION && value == (SQLPOINTER)SQL_OV_ODBC3) fake.odbc3++;
    return SQL_ERROR;  // ignored
}

SQLRETURN fakeDrivers(SQLHENV environment, SQLUSMALLINT direction, SQLCHAR *description, SQLSMALLINT descriptionMax,
                      SQLSMALLINT *descriptionLength, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *)
{
    if (environment != &fakeHandle) fake.foreignHandle = true;
    fake.directions.push_back(direction);
    if (fake.next >= fake.answers.size()) return SQL_NO_DATA;
    // The index moves on for failing answers too. A caller that kept going after an error would
    // therefore receive the next row, which is how the driver "C" behind SQL_INVALID_HANDLE would
    // give it away.
    const Answer &a = fake.answers[fake.next++];
    // Leaves room for the terminator: 1027 bytes into a buffer of 1024 copy 1023 and put the 0 at
    // index 1023. The reported length is still the full one, so the caller has to limit it to its
    // buffer.
    const size_t copied = std::min(a.description.size(), (size_t)descriptionMax - 1);
    memcpy(description, a.description.data(), copied);
    description[copied] = 0;
    *descriptionLength = a.length >= 0 ? a.length : (SQLSMALLINT)a.description.size();
    return a.ret;
}

SQLRETURN fakeFree(SQLSMALLINT type, SQLHANDLE handle)
{
    if (type != SQL_HANDLE_ENV || handle != &fakeHandle) fake.foreignHandle = true;
    fake.frees++;
    return SQL_SUCCESS;
}

// Filled by position, so the order must follow the members of misc___OdbcCalls. It has static
// lifetime because only its address is handed over.
constexpr misc___OdbcCalls kFakeCalls{fakeAlloc, fakeSetEnvAttr, fakeDrivers, fakeFree};

class MiscOdbcInfoSeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = Fake{};
        misc___OdbcCallsSet(&kFakeCalls);
    }
    // Without this the fakes would stay installed for later tests in the same program.
    void TearDown() override { misc___OdbcCallsSet(nullptr); }
};

TEST_F(MiscOdbcInfoSeamTest, Returns)
{
    const std::string name1023(1023, 'n');
    const struct Case {
        const char *what;
        SQLRETURN allocRet;
        std::vector<Answer> answers;
        std::vector<std::string> drivers;
    } cases[] = {
        {"no environment handle", SQL_ERROR, {{SQL_SUCCESS, "A", -1}}, {}},
        {"an environment with information", SQL_SUCCESS_WITH_INFO, {{SQL_SUCCESS, "A", -1}}, {"A"}},
        {"SQL_ERROR at the first call", SQL_SUCCESS, {{SQL_ERROR, "A", -1}}, {}},
        {"no drivers", SQL_SUCCESS, {}, {}},
        {"an empty description, then a name twice", SQL_SUCCESS,
         {{SQL_SUCCESS, "", 0}, {SQL_SUCCESS, "A", -1}, {SQL_SUCCESS, "A", -1}}, {"A", "A"}},
        {"a name reported with length 0", SQL_SUCCESS, {{SQL_SUCCESS, "A", 0}, {SQL_SUCCESS, "B", -1}}, {"B"}},
        {"a description truncated by the driver manager", SQL_SUCCESS,
         {{SQL_SUCCESS_WITH_INFO, name1023 + "tail", 1027}}, {name1023}},
        {"a failure after a driver", SQL_SUCCESS,
         {{SQL_SUCCESS, "A", -1}, {SQL_INVALID_HANDLE, "B", -1}, {SQL_SUCCESS, "C", -1}}, {"A"}},
        {"UTF-8", SQL_SUCCESS, {{SQL_SUCCESS, "\xc3\xa9", -1}}, {"\xc3\xa9"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test and not per case, so counters, script position and directions
        // are cleared here.
        fake = Fake{};
        fake.allocRet = c.allocRet;
        fake.answers = c.answers;
        EXPECT_EQ(enumerate(), c.drivers);
        const bool allocated = c.allocRet == SQL_SUCCESS || c.allocRet == SQL_SUCCESS_WITH_INFO;
        // One environment handle per enumeration, freed at its end.
        EXPECT_EQ(fake.allocs, 1);
        // An exact count catches a handle left open, one freed twice, and a free after a failed
        // allocation.
        EXPECT_EQ(fake.frees, allocated ? 1 : 0);
        // Reached although fakeSetEnvAttr returns SQL_ERROR; the expected drivers show that the
        // enumeration goes on regardless.
        EXPECT_EQ(fake.odbc3, allocated ? 1 : 0);
        EXPECT_FALSE(fake.foreignHandle);
        if (allocated) {
            // Even an empty script sees one call, a SQL_FETCH_FIRST answered with SQL_NO_DATA. A
            // second SQL_FETCH_FIRST would start the list over, so all later calls must ask for
            // the next entry.
            ASSERT_FALSE(fake.directions.empty());
            EXPECT_EQ(fake.directions[0], SQL_FETCH_FIRST);
            for (size_t i = 1; i < fake.directions.size(); i++) EXPECT_EQ(fake.directions[i], SQL_FETCH_NEXT);
        }
    }
}

/* The trace shows the list; an anchor given is completed with the object's stream. */
TEST_F(MiscOdbcInfoSeamTest, Trace)
{
    fake.answers = {{SQL_SUCCESS, "A", -1}};
    trtest::RecordingBackend rec(0);
    // Drops what was recorded so far, so that the counts of 1 below cover this enumeration alone.
    rec.take();
    EXPECT_EQ(enumerate(), std::vector<std::string>{"A"});
    const auto lines = rec.take();
    EXPECT_EQ(trtest::matching(lines, "streamStart").size(), 1u);
    EXPECT_EQ(trtest::matching(lines, "MISC_ODBC_INFO").size(), 1u);
    EXPECT_EQ(trtest::matching(lines, " result=").size(), 1u);
}

/* An implementation whose public object ended before its process ran enumerates nothing. */
TEST_F(MiscOdbcInfoSeamTest, EndedBeforeItsRun)
{
    fake.answers = {{SQL_SUCCESS, "A", -1}};
    trtest::RecordingBackend rec(0);
    auto trs = pb::adopt(trStreamCreateCstr("MISC_ODBC_INFO", -1));
    auto imp = pb::adopt(misc___OdbcInfoImpCreate(trs.get()));
    // Halting comes before anything waits for the process, whose final run is then awaited below;
    // only after that do the zero allocations mean that nothing was enumerated.
    misc___OdbcInfoImpHalt(imp.get());
    ASSERT_TRUE(pbtest::waitFor([&] { return misc___OdbcInfoImpProcessEnded(imp.get()) != 0; }, "the final run"));
    EXPECT_EQ(fake.allocs, 0);
    // The process having ended and the enumeration having ended are separate states: here the
    // first holds, while the second stays false and no result exists.
    EXPECT_FALSE(misc___OdbcInfoImpEnd(imp.get()));
    EXPECT_EQ(pb::adopt(misc___OdbcInfoImpResult(imp.get())).get(), nullptr);
    EXPECT_EQ(trtest::matching(rec.take(), "[misc___OdbcInfoImpProcessFunc()] halt = true").size(), 1u);
}

TEST(MiscOdbcInfoResultTest, StoreAndRestore)
{
    auto result = pb::adopt(miscOdbcInfoResultCreate());
    EXPECT_TRUE(miscOdbcInfoResultHasDriverVector(result.get()));
    auto empty = pb::adopt(miscOdbcInfoResultStore(result.get()));
    auto drivers = pb::adopt(pbStoreStoreCstr(empty.get(), "odbcDrivers", -1));
    // An empty list is stored as an empty "odbcDrivers" store and not left out.
    ASSERT_TRUE(drivers);
    EXPECT_EQ(pbStoreLength(drivers.get()), 0);

    // A second reference to the same object. Appending takes the address of the reference and may
    // replace the object behind it, so the shared one must still read as empty afterwards.
    auto shared = result;
    for (const char *name : {"x", "y", "x"})
        miscOdbcInfoResultDriverVectorAppendDriver(result.ptr(), pb::adopt(pbStringCreateFromCstr(name, -1)).get());
    EXPECT_EQ(driversOf(shared.get()), std::vector<std::string>{});
    EXPECT_EQ(driversOf(result.get()), (std::vector<std::string>{"x", "y", "x"}));
    auto back = pb::adopt(miscOdbcInfoResultRestore(pb::adopt(miscOdbcInfoResultStore(result.get())).get()));
    EXPECT_EQ(driversOf(back.get()), (std::vector<std::string>{"x", "y", "x"}));
    msicOdbcInfoResultDelDriverVector(back.ptr());
    EXPECT_EQ(driversOf(back.get()), std::vector<std::string>{});
    auto vec = pb::adopt(pbVectorCreate());
    pbVectorAppendStringCstr(vec.ptr(), "z", -1);
    msicOdbcInfoResultSetDriverVector(back.ptr(), vec.get());
    EXPECT_EQ(driversOf(back.get()), std::vector<std::string>{"z"});

    // Members that are not stores with a "name" text are skipped; anything else gives no drivers.
    auto named = [](const char *key, const char *value) {
        auto store = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(store.ptr(), key, -1, pb::adopt(pbStringCreateFromCstr(value, -1)).get());
        return store;
    };
    auto mixed = pb::adopt(pbStoreCreateArray());
    pbStoreAppendStore(mixed.ptr(), named("name", "first").get());
    pbStoreAppendStore(mixed.ptr(), named("other", "second").get());
    pbStoreAppendValue(mixed.ptr(), pb::adopt(pbStringCreateFromCstr("plain", -1)).get());
    // Here "name" holds a store whose own "name" is a text. A restore that looked one level too
    // deep would list "deeper".
    auto nested = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(nested.ptr(), "name", -1, named("name", "deeper").get());
    pbStoreAppendStore(mixed.ptr(), nested.get());
    const struct Case {
        const char *what;
        pb::Ref<pbStore> store;
        std::vector<std::string> drivers;
    } cases[] = {
        {"a named member, one without a name, a text, a store under name",
         [&] {
             auto s = pb::adopt(pbStoreCreate());
             pbStoreSetStoreCstr(s.ptr(), "odbcDrivers", -1, mixed.get());
             return s;
         }(),
         {"first"}},
        {"no odbcDrivers", pb::adopt(pbStoreCreate()), {}},
        {"odbcDrivers a text", named("odbcDrivers", "first"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(driversOf(pb::adopt(miscOdbcInfoResultRestore(c.store.get())).get()), c.drivers);
    }
}

TEST(MiscOdbcInfoResultDeathTest, Misuse)
{
    auto result = pb::adopt(miscOdbcInfoResultCreate());
    // A vector holding an integer, to fail the check that it contains only strings.
    auto ints = pb::adopt(pbVectorCreate());
    pbVectorAppendInt(ints.ptr(), 1);
    const char *file = "source/misc/odbc_info/misc_odbc_info_result";
    // Each statement runs in a child process, so the abort leaves this process and its result
    // usable for the next check. The expected condition text tells which check stopped the call.
    EXPECT_DEATH(msicOdbcInfoResultSetDriverVector(result.ptr(), nullptr), pbtest::abortReport(file, "vec"));
    EXPECT_DEATH(msicOdbcInfoResultSetDriverVector(result.ptr(), ints.get()),
                 pbtest::abortReport(file, "pbVectorContainsOnly( vec, pbStringSort() )"));
    EXPECT_DEATH(miscOdbcInfoResultDriverVectorAppendDriver(result.ptr(), nullptr), pbtest::abortReport(file, "driver"));
}

}  // namespace

}  // namespace misc_odbc_info_test
