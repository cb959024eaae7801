/* The IPC functions while a control's change is under way, on a plain TCP server in this process
   (the daemon's tests cannot hold a change): a plain "mainConfigLoad" waits for the busy control's
   load, then runs; the requests still pending when their control ends get no answer from it, so
   the IPC layer answers them with an error. A test migration holds the load. */
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "cs/config/cs_config_store_internal.h"
#include "cs/update/cs_update_backend.h"
#include "in/base/in_address.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/client/ipc_client_session.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "main/base/main_options.h"
#include "main/main_module.h"
#include "main_test_support.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace main_ipc_busy_test {
namespace {

using Request = pb::Ref<ipcClientRequest>;

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetAddress(options.ptr(), pb::adopt(inAddressTryCreateFromString(str("127.0.0.1").get())).get());
    return pb::adopt(inStackCreate(options.get(), nullptr));
}

/* The test migration: armed, it holds the load that runs it until released. */
std::atomic<int> holdState{0};  // 0 off, 1 armed, 2 holding, 3 released

void holdingMigration(pbObj *, csUpdate **)
{
    int armed = 1;
    if (!holdState.compare_exchange_strong(armed, 2)) return;
    while (holdState.load() == 2) usleep(1000);
}

class MainIpcBusyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const PB_INT port = maintest::freePort();
        auto options = pb::adopt(ipcServerOptionsCreate());
        ipcServerOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
        ipcServerOptionsSetPort(options.ptr(), port);
        ipcServerOptionsSetInStack(options.ptr(), loopbackStack().get());
        server_ = pb::adopt(ipcServerCreate(options.get(), nullptr));
        ASSERT_TRUE(pbtest::waitFor([&] { return ipcServerUp(server_.get()) != PB_FALSE; }, "the server"));
        first_ = session(port);
        second_ = session(port);

        auto store = pb::adopt(pbStoreCreate());
        maintest::setText(store.ptr(), "marker", "busy");
        auto path = pb::adopt(pbPathTryDecodeCstr(maintest::configFile(false).c_str(), -1));
        ASSERT_TRUE(cs___ConfigStoreSaveToFile(store.get(), path.get()));
        holder_ = pb::adopt(csUpdateBackendCreateCstr("2099-02-01", -1, holdingMigration, nullptr));
        mainModuleSetOptions(pb::adopt(mainOptionsCreate()).get());
    }
    void TearDown() override
    {
        holdState = 0;
        holder_.reset();
        first_.reset();
        second_.reset();
        server_.reset();
        unlink(maintest::configFile(false).c_str());
        unlink(maintest::configFile(true).c_str());
    }

    static pb::Ref<ipcClientSession> session(PB_INT port)
    {
        auto options = pb::adopt(ipcClientOptionsCreate());
        ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
        ipcClientOptionsSetPort(options.ptr(), port);
        ipcClientOptionsSetInStack(options.ptr(), loopbackStack().get());
        ipcClientOptionsSetHost(options.ptr(), str("127.0.0.1").get());
        auto client = pb::adopt(ipcClientCreate(options.get(), nullptr));
        auto made = pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
        EXPECT_TRUE(pbtest::waitFor([&] { return ipcClientSessionActive(made.get()) != PB_FALSE; }, "a session"));
        return made;
    }

    static Request call(ipcClientSession *on, const char *function, pbBuffer *payload = nullptr)
    {
        return pb::adopt(ipcClientRequestCreateCstr(on, function, -1, payload, nullptr));
    }

    /* A control operation's payload: the identifier, and the flags text for a start. */
    static pb::Ref<pbBuffer> payload(const char *identifier, const char *flags = nullptr)
    {
        auto enc = pb::adopt(pbEncoderCreate());
        pbEncoderEncodeIdentifier(enc.get(), pb::adopt(pbIdentifierTryCreateFromString(str(identifier).get())).get());
        if (flags) pbEncoderEncodeString(enc.get(), str(flags).get());
        return pb::adopt(pbEncoderBuffer(enc.get()));
    }

    static bool succeeded(ipcClientRequest *req)
    {
        if (!pbtest::waitFor([&] { return ipcClientRequestEnd(req) != PB_FALSE; }, "an answer")) return false;
        return !ipcClientRequestError(req);
    }

    /* Starts a writing control on the first session and has it load; returns once the load holds. */
    Request busyControl(const char *identifier)
    {
        EXPECT_TRUE(succeeded(call(first_.get(), "mainControlStart", payload(identifier, "MAIN_CONTROL_FLAG_WRITE").get()).get()));
        holdState = 1;
        Request load = call(first_.get(), "mainControlConfigLoad", payload(identifier).get());
        EXPECT_TRUE(pbtest::waitFor([] { return holdState.load() == 2; }, "the control's load to hold"));
        return load;
    }

    friend int endControl(MainIpcBusyTest *test, const std::string &cause);
    pb::Ref<ipcServer> server_;
    pb::Ref<ipcClientSession> first_, second_;
    pb::Ref<csUpdateBackend> holder_;
};

constexpr char kId[] = "0123456789ABCDEF0123456789ABCDEF";

TEST_F(MainIpcBusyTest, PlainLoadWaitsForTheBusyControl)
{
    Request held = busyControl(kId);
    Request plain = call(second_.get(), "mainConfigLoad");
    usleep(100000);
    EXPECT_FALSE(ipcClientRequestEnd(plain.get()));
    EXPECT_FALSE(ipcClientRequestEnd(held.get()));

    holdState = 3;
    EXPECT_TRUE(succeeded(held.get()));
    EXPECT_TRUE(succeeded(plain.get()));
}

TEST_F(MainIpcBusyTest, PendingOperationsOfAnEndedControlGetTheLayersError)
{
    Request held = busyControl(kId);
    Request gather = call(first_.get(), "mainControlConfigGather", payload(kId).get());
    usleep(50000);
    EXPECT_FALSE(ipcClientRequestEnd(gather.get()));
    EXPECT_TRUE(succeeded(call(first_.get(), "mainControlStop", payload(kId).get()).get()));

    holdState = 3;
    for (ipcClientRequest *pending : {held.get(), gather.get()}) {
        ASSERT_TRUE(pbtest::waitFor([&] { return ipcClientRequestEnd(pending) != PB_FALSE; }, "the layer's answer"));
        EXPECT_TRUE(ipcClientRequestError(pending));
    }
    // The session goes on: a new control of the same identifier starts.
    EXPECT_TRUE(succeeded(call(first_.get(), "mainControlStart", payload(kId, "MAIN_CONTROL_FLAG_WRITE").get()).get()));
}

/* Run in a fresh program (the halt is for good): a control ends by cause; 0 once the session no
   longer holds it, so that its identifier starts anew. */
int endControl(MainIpcBusyTest *test, const std::string &cause)
{
    ipcClientSession *session = test->first_.get();
    const auto start = [&] {
        auto payload = MainIpcBusyTest::payload(kId, "MAIN_CONTROL_FLAG_WRITE");
        return MainIpcBusyTest::succeeded(MainIpcBusyTest::call(session, "mainControlStart", payload.get()).get());
    };
    if (!start()) return 2;
    if (cause == "stop") {
        if (!MainIpcBusyTest::succeeded(
                MainIpcBusyTest::call(session, "mainControlStop", MainIpcBusyTest::payload(kId).get()).get()))
            return 3;
    } else {
        mainModule()->haltFunc();
    }
    return pbtest::waitFor(start, "the identifier free again") ? 0 : 4;
}

/* A control ends with its stop and with the main module's halt alike. */
TEST_F(MainIpcBusyTest, ControlEndsByStopOrHalt)
{
    for (const char *cause : {"stop", "halt"})
        EXPECT_EXIT(_exit(endControl(this, cause)), ::testing::ExitedWithCode(0), "") << cause;
}

}  // namespace
}  // namespace main_ipc_busy_test
