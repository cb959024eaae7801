/* IPC client options: store forms read and written (what is refused keeps the default), the host
   rule, the port that follows the transport, fixed objects that are never stored, the compare
   order and the setters' checks. */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_client_options_test {
namespace {

using Options = pb::Ref<struct ipcClientOptions>;

// The length -1 asks for the text up to its terminating zero, so a std::string with a zero byte
// inside would be cut there. The result owns its reference; callers that pass str(...).get() keep
// it alive only until the end of that statement.
pb::Ref<pbString> str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)); }

// With full false, members standing on their defaults are left out; with full true, transport,
// port and maxFrameSize are written even then. The adopted store lives until storeText has built
// the returned string.
std::string textOf(struct ipcClientOptions *options, bool full)
{
    return pbtest::storeText(pb::adopt(ipcClientOptionsStore(options, full ? PB_TRUE : PB_FALSE)).get());
}

// Expected texts take the same way through parser and writer as the stored ones, so a comparison
// depends on members and values and not on how a literal here happens to be quoted or spaced.
std::string normal(const std::string &text)
{
    auto store = pbtest::storeFromText(text);
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning a string
    // can't do. The text is added to the message because the caller's line doesn't show which one
    // failed to parse.
    EXPECT_TRUE(store) << text;
    return pbtest::storeText(store.get());
}

Options created() { return pb::adopt(ipcClientOptionsCreate()); }

// Reads options from store text. This function's reference to the store ends on return, so callers
// work with the options alone.
Options restored(const std::string &text)
{
    auto store = pbtest::storeFromText(text);
    EXPECT_TRUE(store) << text;
    return pb::adopt(ipcClientOptionsRestore(store.get()));
}

// Full form of untouched options. Host and the name members have no default text and are missing
// here. Port 12100 belongs to TLS; a case that switches to TCP without naming a port expects 12101
// instead.
constexpr char kDefaultsFull[] = "transport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize 40000000\n";

/* Store text -> options -> store, plain and full; members that are refused keep their defaults. */
TEST(IpcClientOptionsTest, StoreFormsRestoreAndStoreAgain)
{
    // A refused value gives an empty plain form and the full defaults, just as if the member were
    // absent. The rows mark the edges: port 0 and 65536 are refused while 65535 stays, and
    // maxFrameSize -2 is refused while -1 and 0 stay. Port 12100 with TCP remains in the plain
    // form although it is the TLS default, because it was given explicitly; it also stands before
    // the transport in the input, so reading the transport must not overwrite it.
    struct Case {
        const char *in;
        const char *plain;
        const char *full;
    } cases[] = {
        {"", "", kDefaultsFull},
        {"transport IPC_TRANSPORT_TCP\n", "transport IPC_TRANSPORT_TCP\n",
         "transport IPC_TRANSPORT_TCP\nport 12101\nmaxFrameSize 40000000\n"},
        {"port 12100\ntransport IPC_TRANSPORT_TCP\n", "transport IPC_TRANSPORT_TCP\nport 12100\n",
         "transport IPC_TRANSPORT_TCP\nport 12100\nmaxFrameSize 40000000\n"},
        {"transport IPC_TRANSPORT_UDP\n", "", kDefaultsFull},
        {"transport tls\n", "", kDefaultsFull},
        {"port 0\n", "", kDefaultsFull},
        {"port 65536\n", "", kDefaultsFull},
        {"port 65535\n", "port 65535\n", "transport IPC_TRANSPORT_TLS\nport 65535\nmaxFrameSize 40000000\n"},
        {"host \"a..b\"\n", "", kDefaultsFull},
        {"host \"\"\n", "", kDefaultsFull},
        {"host ipc.example\n", "host ipc.example\n",
         "transport IPC_TRANSPORT_TLS\nhost ipc.example\nport 12100\nmaxFrameSize 40000000\n"},
        {"host 192.0.2.7\n", "host 192.0.2.7\n",
         "transport IPC_TRANSPORT_TLS\nhost 192.0.2.7\nport 12100\nmaxFrameSize 40000000\n"},
        {"host \"2001:db8::7\"\n", "host \"2001:db8::7\"\n",
         "transport IPC_TRANSPORT_TLS\nhost \"2001:db8::7\"\nport 12100\nmaxFrameSize 40000000\n"},
        {"maxFrameSize -1\n", "maxFrameSize -1\n", "transport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize -1\n"},
        {"maxFrameSize -2\n", "", kDefaultsFull},
        {"maxFrameSize 0\n", "maxFrameSize 0\n", "transport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize 0\n"},
        {"inStackName \"a b\"\n", "", kDefaultsFull},
        {"inTlsStackName tls\n", "", kDefaultsFull},
        // Every member away from its default, written in another order: stored in member order.
        {"maxFrameSize 5\nport 9\nhost h.example\ninFilterName d\ninQosStackName c\ninsStackName b\ninStackName a\n"
         "transport IPC_TRANSPORT_TCP\n",
         "transport IPC_TRANSPORT_TCP\ninStackName a\ninsStackName b\ninQosStackName c\ninFilterName d\n"
         "host h.example\nport 9\nmaxFrameSize 5\n",
         "transport IPC_TRANSPORT_TCP\ninStackName a\ninsStackName b\ninQosStackName c\ninFilterName d\n"
         "host h.example\nport 9\nmaxFrameSize 5\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        auto options = restored(c.in);
        EXPECT_EQ(textOf(options.get(), false), normal(c.plain));
        EXPECT_EQ(textOf(options.get(), true), normal(c.full));
        // The plain form must be enough to rebuild equal options: what it leaves out has to come
        // back as a default, and what it holds as set explicitly. The inner store is a temporary
        // that lives until the whole statement is done.
        auto back = pb::adopt(ipcClientOptionsRestore(pb::adopt(ipcClientOptionsStore(options.get(), PB_FALSE)).get()));
        EXPECT_TRUE(ipcClientOptionsEquals(back.get(), options.get()));
    }
}

/* The port follows the transport while it holds its default; no maximum frame size round trips. */
TEST(IpcClientOptionsTest, PortFollowsTransportAndNoMaximum)
{
    auto options = created();
    EXPECT_EQ(textOf(options.get(), false), "");
    ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
    // No port was set, so the change from TLS to TCP moves it from 12100 to 12101 and it still
    // counts as default.
    EXPECT_EQ(ipcClientOptionsPort(options.get()), 12101);
    EXPECT_TRUE(ipcClientOptionsPortDefault(options.get()));
    // An explicit port ends the following: 4000 survives the change back to TLS.
    ipcClientOptionsSetPort(options.ptr(), 4000);
    ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TLS);
    EXPECT_EQ(ipcClientOptionsPort(options.get()), 4000);
    ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
    // The default is worked out from the transport in force, here TCP, so 4000 becomes 12101 and
    // not 12100. From then on the port follows again, which is why resetting the transport below
    // takes it to 12100.
    ipcClientOptionsSetPortDefault(options.ptr());
    EXPECT_EQ(ipcClientOptionsPort(options.get()), 12101);
    ipcClientOptionsSetTransportDefault(options.ptr());
    EXPECT_EQ(ipcClientOptionsPort(options.get()), 12100);
    EXPECT_TRUE(ipcClientOptionsTransportDefault(options.get()));

    // Removing the maximum is a setting of its own and not a return to the default. It must
    // therefore appear in the plain form as -1; left out, it would be restored as 40000000.
    ipcClientOptionsDelMaxFrameSize(options.ptr());
    EXPECT_FALSE(ipcClientOptionsHasMaxFrameSize(options.get()));
    EXPECT_FALSE(ipcClientOptionsMaxFrameSizeDefault(options.get()));
    EXPECT_EQ(textOf(options.get(), false), normal("maxFrameSize -1\n"));
    auto back = pb::adopt(ipcClientOptionsRestore(pb::adopt(ipcClientOptionsStore(options.get(), PB_FALSE)).get()));
    EXPECT_EQ(ipcClientOptionsMaxFrameSize(back.get()), -1);
    ipcClientOptionsSetMaxFrameSizeDefault(options.ptr());
    EXPECT_EQ(ipcClientOptionsMaxFrameSize(options.get()), 40000000);

    // Address literals are hosts although no domain names.
    for (const char *host : {"192.0.2.7", "2001:db8::7", "::1", "ipc.test", "b\xc3\xbc" "cher.test"}) {
        // A refused host aborts in the setter, so a bad entry ends the program instead of failing
        // the expectation below. The last literal is split after \xbc because a hex escape takes
        // all hex digits that follow, and the c of "cher" is one.
        ipcClientOptionsSetHost(options.ptr(), str(host).get());
        EXPECT_EQ(pbtest::textOf(ipcClientOptionsHost(options.get())), host);
    }
    ipcClientOptionsDelHost(options.ptr());
    EXPECT_FALSE(ipcClientOptionsHasHost(options.get()));
}

/* Fixed objects are never stored, compare before their names, and are shared by copies; setters
   copy a shared object first. */
TEST(IpcClientOptionsTest, FixedObjectsCompareAndCopyOnWrite)
{
    auto inOptions = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(inOptions.ptr(), IN_FLAG_LOOPBACK_ONLY);
    auto stack = pb::adopt(inStackCreate(inOptions.get(), nullptr));
    auto options = created();
    ipcClientOptionsSetInStack(options.ptr(), stack.get());
    EXPECT_EQ(textOf(options.get(), false), "");
    EXPECT_TRUE(ipcClientOptionsHasInStack(options.get()));
    // The getter hands out a reference of its own, which adopt releases. Comparing pointers shows
    // that the options hold this very stack and no copy of it.
    EXPECT_EQ(pb::adopt(ipcClientOptionsInStack(options.get())).get(), stack.get());

    // Both references now name one object. The setter gets the address of options, so it can put a
    // fresh copy there before writing; shared keeps the old object, still without a host.
    auto shared = options;
    ipcClientOptionsSetHost(options.ptr(), str("ipc.test").get());
    EXPECT_NE(options.get(), shared.get());
    EXPECT_FALSE(ipcClientOptionsHasHost(shared.get()));
    auto copy = pb::adopt(ipcClientOptionsCreateFrom(options.get()));
    EXPECT_TRUE(ipcClientOptionsEquals(copy.get(), options.get()));

    // Field order: the transport first, an object before its name, a missing object first.
    auto named = created();
    // One side has only the name, the other only the object. Were names compared first,
    // withObject, lacking one, would come first and the sign would turn.
    ipcClientOptionsSetInStackName(named.ptr(), str("a").get());
    auto withObject = created();
    ipcClientOptionsSetInStack(withObject.ptr(), stack.get());
    EXPECT_LT(ipcClientOptionsCompare(named.get(), withObject.get()), 0);
    // The transport's marker before its value: a transport set explicitly comes first.
    auto tcp = created(), tls = created();
    // Both transports are set explicitly here, so between tcp and tls the value decides and TCP
    // comes after TLS. By value alone tcp would also follow withObject, whose transport is TLS by
    // default; the marker puts it in front.
    ipcClientOptionsSetTransport(tcp.ptr(), IPC_TRANSPORT_TCP);
    ipcClientOptionsSetTransport(tls.ptr(), IPC_TRANSPORT_TLS);
    EXPECT_LT(ipcClientOptionsCompare(tcp.get(), withObject.get()), 0);
    EXPECT_GT(ipcClientOptionsCompare(tcp.get(), tls.get()), 0);
    auto hostA = created(), hostB = created();
    ipcClientOptionsSetHost(hostA.ptr(), str("a.test").get());
    ipcClientOptionsSetHost(hostB.ptr(), str("b.test").get());
    ipcClientOptionsSetPort(hostA.ptr(), 9);
    EXPECT_LT(ipcClientOptionsCompare(hostA.get(), hostB.get()), 0);
    // The stack was the only thing set on withObject, so deleting it must leave nothing that tells
    // it from new options.
    ipcClientOptionsDelInStack(withObject.ptr());
    EXPECT_TRUE(ipcClientOptionsEquals(withObject.get(), created().get()));
}

// EXPECT_DEATH runs the call in a child process, so the options shared by the rows stay unchanged
// in this one. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(IpcClientOptionsDeathTest, MisuseAborts)
{
    const std::string file = "source/ipc/client/ipc_client_options";
    auto options = created();
    // Each expression repeats the text of the check expected to fail, so rewording a check means
    // changing its row. Setters are stricter than the store: port 65536 and host "a..b" are passed
    // over when restored but abort here, and a maxFrameSize of -1, valid in a store, is refused by
    // the setter.
    struct Case {
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {"source", [] { ipcClientOptionsCreateFrom(nullptr); }},
        {"store", [] { ipcClientOptionsRestore(nullptr); }},
        {"opt", [] { ipcClientOptionsSetPort(nullptr, 1); }},
        {"*opt", [] {
             // The address of a null pointer passes the check on opt and so reaches the one on
             // *opt; the row before stops at the first.
             struct ipcClientOptions *none = nullptr;
             ipcClientOptionsSetTransportDefault(&none);
         }},
        {"IPC_TRANSPORT_OK( transport )", [&] { ipcClientOptionsSetTransport(options.ptr(), 2); }},
        {"inStack", [&] { ipcClientOptionsSetInStack(options.ptr(), nullptr); }},
        {"csObjectRecordNameOk( inStackName )", [&] { ipcClientOptionsSetInStackName(options.ptr(), str(" ").get()); }},
        {"csObjectRecordNameOk( inFilterName )",
         [&] { ipcClientOptionsSetInFilterName(options.ptr(), str("a/b").get()); }},
        {"host", [&] { ipcClientOptionsSetHost(options.ptr(), nullptr); }},
        {"ipc___ClientOptionsHostOk( host )", [&] { ipcClientOptionsSetHost(options.ptr(), str("a..b").get()); }},
        {"IN_TCP_PORT_OK( port )", [&] { ipcClientOptionsSetPort(options.ptr(), 65536); }},
        {"maxFrameSize >= 0", [&] { ipcClientOptionsSetMaxFrameSize(options.ptr(), -1); }},
    };
    for (const auto &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace ipc_client_options_test
