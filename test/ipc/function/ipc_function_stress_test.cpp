/* The function table under eight threads: each registers, looks up, invokes and releases names of
   its own while a handler shared by all releases and registers its own name again from inside its
   call. Run under ThreadSanitizer too; under AddressSanitizer a record freed during its call shows
   as a use after free of its closure. */
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/function/ipc_function.h"
#include "ipc/function/ipc_function_table.h"
#include "ipc/function/ipc_function_table_private.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace ipc_function_stress_test {
namespace {

constexpr int kThreads = 8;
constexpr int kNamesPerThread = 10000;
constexpr char kRenewing[] = "ipcStressRenew";

pb::Ref<pbString> str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)); }

ipcServerRequest *fakeRequest(pbObj *obj) { return reinterpret_cast<ipcServerRequest *>(obj); }

std::atomic<long> gOwnCalls{0};

/* The closure is the thread's number as text. */
void ownHandler(pbObj *closure, ipcServerRequest *) { gOwnCalls.fetch_add(pbStringLength(pbStringFrom(closure)) > 0); }

/* The renewing function's handle, replaced from inside its own handler. */
std::mutex gRenewMutex;
pb::Ref<ipcFunction> gRenewHandle;
std::atomic<long> gRenewCalls{0};
std::atomic<long> gClosureChecks{0};

void renewHandler(pbObj *closure, ipcServerRequest *);

/* The closure is held by the record alone: once the handle and the table let go, only the
   lookup's reference keeps it. */
void registerRenewing()
{
    auto closure = str("alive and well");
    gRenewHandle = pb::adopt(ipcFunctionCreateCstr(kRenewing, -1, renewHandler, pbStringObj(closure.get())));
}

void renewHandler(pbObj *closure, ipcServerRequest *)
{
    gRenewCalls.fetch_add(1);
    std::lock_guard<std::mutex> guard(gRenewMutex);
    // Another call may have renewed the name after this call's record was looked up: release
    // whichever handle holds it now, so this record may be the released one or an older one.
    gRenewHandle.reset();
    if (pbStringEqualsCstr(pbStringFrom(closure), "alive and well", -1)) gClosureChecks.fetch_add(1);
    registerRenewing();
}

void worker(int thread, std::atomic<int> *failures)
{
    auto request = str("request");
    auto closure = str(std::to_string(thread));
    for (int i = 0; i < kNamesPerThread; i++) {
        const std::string name = "t" + std::to_string(thread) + "Name" + std::to_string(i);
        auto pbName = str(name);
        auto function = pb::adopt(ipcFunctionCreate(pbName.get(), ownHandler, pbStringObj(closure.get())));
        if (!ipcFunctionTableHasFunction(pbName.get())) failures->fetch_add(1);
        auto rec = pb::adopt(ipc___FunctionTableRecord(pbName.get()));
        if (!rec) {
            failures->fetch_add(1);
            continue;
        }
        ipc___FunctionRecordInvoke(rec.get(), fakeRequest(pbStringObj(request.get())));
        function.reset();
        if (ipcFunctionTableHasFunction(pbName.get())) failures->fetch_add(1);
        // The renewing name may be between its release and its registration: then no call.
        if (i % 4 == 0) {
            auto renew = pb::adopt(ipc___FunctionTableRecord(str(kRenewing).get()));
            if (renew) ipc___FunctionRecordInvoke(renew.get(), fakeRequest(pbStringObj(request.get())));
        }
        if (i % 1000 == 0) {
            auto names = pb::adopt(ipcFunctionTableFunctionNamesVector());
        }
    }
}

TEST(IpcFunctionTableStress, EightThreadsRegisterInvokeAndRelease)
{
    {
        std::lock_guard<std::mutex> guard(gRenewMutex);
        registerRenewing();
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) threads.emplace_back(worker, t, &failures);
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(gOwnCalls.load(), (long)kThreads * kNamesPerThread);
    EXPECT_GT(gRenewCalls.load(), 0);
    EXPECT_EQ(gClosureChecks.load(), gRenewCalls.load());
    {
        std::lock_guard<std::mutex> guard(gRenewMutex);
        gRenewHandle.reset();
    }
    EXPECT_FALSE(ipcFunctionTableHasFunction(str(kRenewing).get()));
    for (int t = 0; t < kThreads; t++)
        EXPECT_FALSE(ipcFunctionTableHasFunction(str("t" + std::to_string(t) + "Name0").get()));
}

}  // namespace
}  // namespace ipc_function_stress_test
