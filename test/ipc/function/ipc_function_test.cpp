/* IPC functions and the function table: registration by name, the order of the names against
   Python's sorted(), lookup and invocation of records, and misuse. */
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/function/ipc_function.h"
#include "ipc/function/ipc_function_table.h"
#include "ipc/function/ipc_function_table_private.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_function_test {
namespace {

// The length -1 reads up to the terminating zero. In a call such as str(name).get() the temporary
// reference lives until the end of the full expression, long enough for the callee to use the
// string.
pb::Ref<pbString> str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)); }

/* What a handler saw: the closure and request of each call. */
struct Calls {
    // Plain pointers without a reference, compared by address; the test keeps the objects alive.
    std::vector<std::pair<pbObj *, ipcServerRequest *>> seen;
};

// The closure is itself under test and cannot carry the recorder, so the handler reaches it
// through this global. It is set while an IpcFunctionTest runs and null otherwise.
Calls *gCalls = nullptr;

// Uses gCalls unchecked, so a function with this handler may be invoked only while the fixture is
// set up.
void recordCall(pbObj *closure, ipcServerRequest *request) { gCalls->seen.emplace_back(closure, request); }

/* A stand-in request: handlers here only pass it on. */
ipcServerRequest *fakeRequest(pbObj *obj) { return reinterpret_cast<ipcServerRequest *>(obj); }

bool registered(const std::string &name) { return ipcFunctionTableHasFunction(str(name).get()); }

// Empty when the name is not registered. Otherwise the caller owns a reference, which keeps the
// record usable after the function's handle is gone.
pb::Ref<ipc___RegistryRecord> record(const std::string &name)
{
    return pb::adopt(ipc___FunctionTableRecord(str(name).get()));
}

// Keeps the order the table lists them in, which the sorting test depends on.
std::vector<std::string> registeredNames()
{
    auto vec = pb::adopt(ipcFunctionTableFunctionNamesVector());
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        out.push_back(pbtest::textOf(pbStringFrom(pbVectorObjAt(vec.get(), i))));
    return out;
}

// googletest builds a new fixture for each test, so the recorded calls start empty, and the global
// is cleared before the calls it points to are destroyed.
class IpcFunctionTest : public ::testing::Test {
protected:
    void SetUp() override { gCalls = &calls; }
    void TearDown() override { gCalls = nullptr; }
    Calls calls;
};

TEST_F(IpcFunctionTest, RegisteredWhileTheHandleLives)
{
    auto closure = str("closure");
    auto request = str("request");
    // Each form registers the same name; the lengths cut the text where they say.
    const PB_CHAR wide[] = {'i', 'p', 'c', 'T', 'e', 's', 't', 'X', 0};
    // Each create returns a handle the loop adopts. Length 7 cuts "ipcTestX" to "ipcTest", so all
    // the forms end up under one name.
    struct Case {
        const char *form;
        std::function<ipcFunction *(pbObj *)> create;
    } cases[] = {
        {"string", [](pbObj *c) { return ipcFunctionCreate(str("ipcTest").get(), recordCall, c); }},
        {"cstr", [](pbObj *c) { return ipcFunctionCreateCstr("ipcTest", -1, recordCall, c); }},
        {"cstr cut", [](pbObj *c) { return ipcFunctionCreateCstr("ipcTestX", 7, recordCall, c); }},
        {"wcstr cut", [&](pbObj *c) { return ipcFunctionCreateWcstr(wide, 7, recordCall, c); }},
        {"wcstr", [&](pbObj *c) {
             // Needs its own terminated array, since -1 reads to the zero and the array above
             // would give "ipcTestX".
             const PB_CHAR whole[] = {'i', 'p', 'c', 'T', 'e', 's', 't', 0};
             return ipcFunctionCreateWcstr(whole, -1, recordCall, c);
         }},
        {"no closure", [](pbObj *) { return ipcFunctionCreateCstr("ipcTest", -1, recordCall, nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        calls.seen.clear();
        // The handle of the form before must have freed the name by now; registering a name still
        // held aborts.
        ASSERT_FALSE(registered("ipcTest"));
        // That form ignores the closure it is offered and registers null, so the handler must be
        // given null.
        pbObj *expectedClosure = std::string(c.form) == "no closure" ? nullptr : pbStringObj(closure.get());
        auto function = pb::adopt(c.create(pbStringObj(closure.get())));
        EXPECT_TRUE(registered("ipcTest"));
        auto rec = record("ipcTest");
        ASSERT_TRUE(rec);
        ipc___FunctionRecordInvoke(rec.get(), fakeRequest(pbStringObj(request.get())));
        ASSERT_EQ(calls.seen.size(), 1u);
        EXPECT_EQ(calls.seen[0].first, expectedClosure);
        EXPECT_EQ(calls.seen[0].second, fakeRequest(pbStringObj(request.get())));
        // Dropping the handle takes the name out of the table, while rec still holds its own
        // reference to the record.
        function.reset();
        EXPECT_FALSE(registered("ipcTest"));
        EXPECT_FALSE(record("ipcTest"));
        // The record looked up before keeps working after the release.
        ipc___FunctionRecordInvoke(rec.get(), fakeRequest(pbStringObj(request.get())));
        // One call from before the release and one from after it.
        EXPECT_EQ(calls.seen.size(), 2u);
    }
}

TEST_F(IpcFunctionTest, ANameIsFreeAgainAfterTheRelease)
{
    auto first = pb::adopt(ipcFunctionCreateCstr("ipcAgain", -1, recordCall, nullptr));
    // Held until the end so that the first record's memory cannot be reused. Otherwise the second
    // record might get the same address and the comparison below would fail by chance.
    auto firstRecord = record("ipcAgain");
    first.reset();
    auto second = pb::adopt(ipcFunctionCreateCstr("ipcAgain", -1, recordCall, nullptr));
    auto secondRecord = record("ipcAgain");
    ASSERT_TRUE(secondRecord);
    EXPECT_NE(secondRecord.get(), firstRecord.get());
}

TEST_F(IpcFunctionTest, PrivateNamesRegisterAndRunLikeAnyOther)
{
    auto function = pb::adopt(ipcFunctionCreateCstr("ipc___Echo", -1, recordCall, nullptr));
    EXPECT_TRUE(registered("ipc___Echo"));
    // The marker is part of the name, so the name without it is a different one.
    EXPECT_FALSE(registered("ipcEcho"));
    auto request = str("request");
    ipc___FunctionRecordInvoke(record("ipc___Echo").get(), fakeRequest(pbStringObj(request.get())));
    EXPECT_EQ(calls.seen.size(), 1u);
}

/* Random names the camel-case rule accepts: lower-case start, capitals, digits, sometimes the
   private marker. */
std::vector<std::string> randomNames(size_t count)
{
    // A fixed seed, so that a failing set of names comes back on the next run.
    std::mt19937 rng(20260316);
    const std::string lower = "abcdefghijklmnopqrstuvwxyz", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = "0123456789";
    auto pick = [&](const std::string &from) { return from[rng() % from.size()]; };
    std::set<std::string> names;
    // The set drops duplicates, so this runs until there are count different names.
    while (names.size() < count) {
        std::string name(1, pick(lower));
        // One to six characters after the first, so two to seven before any marker.
        const int length = 1 + (int)(rng() % 6);
        for (int i = 0; i < length; i++) {
            // Of ten values, 0 to 4 give a lower-case letter, 5 to 7 a digit, 8 and 9 a capital.
            const unsigned r = rng() % 10;
            name += r < 5 ? pick(lower) : r < 8 ? pick(digits) : pick(upper);
        }
        if (rng() % 3 == 0) name += std::string("___") + pick(upper) + pick(lower) + pick(digits);
        // The same rule the registry asserts, so none of these names can abort the registration.
        if (pbNameCamelCaseOk(str(name).get(), PB_TRUE)) names.insert(name);
    }
    std::vector<std::string> out(names.begin(), names.end());
    // The set hands the names out sorted. Registered in that order, they would list correctly even
    // if the table merely kept the order of arrival.
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

TEST_F(IpcFunctionTest, NamesListInPythonSortedOrder)
{
    std::vector<std::string> names = randomNames(300);
    // Names that share a beginning and differ in the kind of the next character. In ASCII digits
    // come before capitals, capitals before the underscore and that before lower case, so the
    // order is ipc0, ipc9Z, ipcA, ipc___B, ipca. One already drawn is not added again, as a second
    // registration would abort.
    for (const char *fixed : {"ipcA", "ipc___B", "ipca", "ipc0", "ipc9Z", "a", "aZ", "a___Z", "zz"})
        if (std::find(names.begin(), names.end(), fixed) == names.end()) names.push_back(fixed);
    std::string program = "names = [";
    // Quoting without escapes is enough, since the names hold just letters, digits and
    // underscores.
    for (const std::string &name : names) program += "'" + name + "',";
    program += "]\nprint('\\n'.join(sorted(names)))\n";
    std::string out;
    bool ok = false;
    ASSERT_TRUE(pbtest::runPython(program, &out, &ok)) << "python3 is needed";
    ASSERT_TRUE(ok) << out;
    std::vector<std::string> expected;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) expected.push_back(line);
    ASSERT_EQ(expected.size(), names.size());

    // Taken before the registration, to tell this test's names from the others and to compare with
    // after the release.
    const std::vector<std::string> before = registeredNames();
    // The handles keep the names registered until the vector is cleared.
    std::vector<pb::Ref<ipcFunction>> functions;
    for (const std::string &name : names)
        functions.push_back(pb::adopt(ipcFunctionCreateCstr(name.c_str(), -1, recordCall, nullptr)));

    // Whatever the module registered itself stays; these names take their places in between.
    std::vector<std::string> listed = registeredNames();
    std::vector<std::string> ours;
    // Copying keeps the listed order, so the comparison with Python's output checks the order as
    // well as the names.
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(ours), [&](const std::string &name) {
        return std::find(before.begin(), before.end(), name) == before.end();
    });
    EXPECT_EQ(ours, expected);
    // Covers the whole list, names from before included. std::string compares byte by byte, which
    // for ASCII names agrees with Python's order.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

    auto store = pb::adopt(ipcFunctionTableStore());
    ASSERT_EQ(pbStoreLength(store.get()), (PB_INT)listed.size());
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++) {
        // The store lists the same names in the same order as the vector, each as the address of
        // an empty store.
        EXPECT_EQ(pbtest::textOf(pbStoreAddressAt(store.get(), i)), listed[i]);
        auto sub = pb::adopt(pbStoreStoreAt(store.get(), i));
        ASSERT_TRUE(sub) << listed[i];
        EXPECT_EQ(pbStoreLength(sub.get()), 0);
    }

    for (const std::string &name : names) {
        EXPECT_TRUE(registered(name)) << name;
        EXPECT_TRUE(record(name)) << name;
    }
    // Near misses of registered names: another case, the marker gone, a suffix.
    for (const char *absent : {"ipcb", "ipcB", "ipcAx", "ipcZz"}) {
        // These must still be well-formed names, because a lookup with a malformed one aborts
        // instead of answering false.
        EXPECT_FALSE(registered(absent)) << absent;
        EXPECT_FALSE(record(absent)) << absent;
    }
    // Releases all the handles at once; the list must then be what it was, order included.
    functions.clear();
    EXPECT_EQ(registeredNames(), before);
}

// For the death test, which runs without the fixture and so has no gCalls to record into.
void noop(pbObj *, ipcServerRequest *) {}

TEST(IpcFunctionDeathTest, MisuseAborts)
{
    const std::string function = "source/ipc/function/ipc_function";
    // Name, handler and duplicate checks are reported from the registry, although the calls go in
    // through the function and table interfaces.
    const std::string registry = "source/ipc/ipc_registry";
    const std::string rec = "source/ipc/function/ipc_function_table";
    // Needed by the cases that register the name twice, invoke its record without a request, or
    // swap its record.
    auto held = pb::adopt(ipcFunctionCreateCstr("ipcHeld", -1, noop, nullptr));
    struct Case {
        std::string file;
        std::string expression;
        // Runs in a child process, so what a case does to the table or to held does not reach the
        // cases after it.
        std::function<void()> call;
    } cases[] = {
        {registry, "pbNameCamelCaseOk( name, PB_TRUE )", [] { ipcFunctionCreateCstr("IpcUpper", -1, noop, nullptr); }},
        {registry, "pbNameCamelCaseOk( name, PB_TRUE )", [] { ipcFunctionCreateCstr("ipc_one", -1, noop, nullptr); }},
        {registry, "pbNameCamelCaseOk( name, PB_TRUE )", [] { ipcFunctionCreateCstr("ipc___", -1, noop, nullptr); }},
        {registry, "pbNameCamelCaseOk( name, PB_TRUE )", [] { ipcFunctionCreateCstr("ipc___time", -1, noop, nullptr); }},
        {registry, "pbNameCamelCaseOk( name, PB_TRUE )", [] { ipcFunctionCreateCstr("", -1, noop, nullptr); }},
        {registry, "func", [] { ipcFunctionCreateCstr("ipcNoHandler", -1, nullptr, nullptr); }},
        {registry, "!pbDictHasStringKey( reg->dict, name )",
         [] { ipcFunctionCreateCstr("ipcHeld", -1, noop, nullptr); }},
        {registry, "pbNameCamelCaseOk( name, PB_TRUE )", [] { ipcFunctionTableHasFunction(str("Ipc").get()); }},
        {registry, "pbNameCamelCaseOk( name, PB_TRUE )", [] { ipc___FunctionTableRecord(str("a b").get()); }},
        {rec, "rec", [] { ipc___FunctionRecordInvoke(nullptr, fakeRequest(nullptr)); }},
        {rec, "req", [] { ipc___FunctionRecordInvoke(record("ipcHeld").get(), nullptr); }},
        // The entry under the name is another record when the handle goes.
        {registry, "oldRecord == rec",
         [&] {
             // Taking the entry out by hand frees the name while held still lives, and the next
             // call puts a new record under it. Releasing held then finds that record instead of
             // its own and aborts.
             ipc___FunctionTableUnregister(record("ipcHeld").get());
             ipcFunctionCreateCstr("ipcHeld", -1, noop, nullptr);
             held.reset();
         }},
    };
    // The call must both die and print the expected report, so an abort at some other check does
    // not pass.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace ipc_function_test
