/* IPC server options: store forms read and written (what is refused keeps the default), the port
   that follows the transport, the fixed objects that are never stored, the compare order, copy on
   write and the setters' checks. */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "in/base/in_flags.h"
#include "in/filter/in_filter.h"
#include "in/filter/in_filter_options.h"
#include "in/qos/in_qos_options.h"
#include "in/qos/in_qos_stack.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_options.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_server_options_test {
namespace {

using Options = pb::Ref<ipcServerOptions>;

// The callers use .get() on the temporary result, which keeps the string alive until the end of
// the full expression, that is, until the setter has returned.
pb::Ref<pbString> str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)); }

// A text that does not parse is reported with its content, but the test goes on and the null
// result reaches the caller; ipcServerOptionsRestore aborts on a null store.
pb::Ref<pbStore> store(const std::string &text)
{
    auto out = pbtest::storeFromText(text);
    EXPECT_TRUE(out) << text;
    return out;
}

// The plain form (full false) leaves out the members that are at their default, the full form
// writes these too: fresh options give "" and kDefaultsFull.
std::string textOf(ipcServerOptions *options, bool full)
{
    return pbtest::storeText(pb::adopt(ipcServerOptionsStore(options, full ? PB_TRUE : PB_FALSE)).get());
}

// Sends an expected text through the same parser and printer as the real result, so a comparison
// does not depend on quoting or layout in the tables below.
std::string normal(const std::string &text) { return pbtest::storeText(store(text).get()); }

Options created() { return pb::adopt(ipcServerOptionsCreate()); }

// The options are built from a temporary store that is released when this returns, so the tests on
// them also run without the caller holding the store.
Options restored(const std::string &text) { return pb::adopt(ipcServerOptionsRestore(store(text).get())); }

// The full form of untouched options. The identifier and the four names have no default value, so
// they do not appear at all while unset.
constexpr char kDefaultsFull[] = "transport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize 40000000\n";

/* Store text -> options -> store, plain and full; members that are refused keep their defaults. */
TEST(IpcServerOptionsTest, StoreFormsRestoreAndStoreAgain)
{
    // One row per input. The numeric rows sit on both sides of each limit: ports 1 and 65535 are
    // kept while 0 and 65536 are refused, and a maxFrameSize of -1 is kept while -2 is refused.
    struct Case {
        const char *in;
        // What was set explicitly is expected here even when it equals the default: "transport
        // IPC_TRANSPORT_TLS" comes back, while a refused value leaves "".
        const char *plain;
        // Shows the values in force, among them the port derived from the transport: TCP without a
        // port gives 12101.
        const char *full;
    } cases[] = {
        {"", "", kDefaultsFull},
        {"transport IPC_TRANSPORT_TCP\n", "transport IPC_TRANSPORT_TCP\n",
         "transport IPC_TRANSPORT_TCP\nport 12101\nmaxFrameSize 40000000\n"},
        // An explicit port survives the transport's reset of the port, whatever the key order.
        {"port 12100\ntransport IPC_TRANSPORT_TCP\n", "transport IPC_TRANSPORT_TCP\nport 12100\n",
         "transport IPC_TRANSPORT_TCP\nport 12100\nmaxFrameSize 40000000\n"},
        {"transport IPC_TRANSPORT_TLS\n", "transport IPC_TRANSPORT_TLS\n", kDefaultsFull},
        {"transport 1\n", "transport IPC_TRANSPORT_TCP\n", "transport IPC_TRANSPORT_TCP\nport 12101\nmaxFrameSize 40000000\n"},
        {"transport \" IPC_TRANSPORT_TCP \"\n", "transport IPC_TRANSPORT_TCP\n",
         "transport IPC_TRANSPORT_TCP\nport 12101\nmaxFrameSize 40000000\n"},
        {"transport ipc_transport_tls\n", "", kDefaultsFull},
        {"transport 2\n", "", kDefaultsFull},
        {"transport -1\n", "", kDefaultsFull},
        {"transport \"\"\n", "", kDefaultsFull},
        {"transport {\n}\n", "", kDefaultsFull},
        {"port 0\n", "", kDefaultsFull},
        {"port 70000\n", "", kDefaultsFull},
        {"port 65536\n", "", kDefaultsFull},
        {"port -1\n", "", kDefaultsFull},
        {"port x\n", "", kDefaultsFull},
        {"port true\n", "", kDefaultsFull},
        {"port {\n}\n", "", kDefaultsFull},
        {"port 1\n", "port 1\n", "transport IPC_TRANSPORT_TLS\nport 1\nmaxFrameSize 40000000\n"},
        {"port 65535\n", "port 65535\n", "transport IPC_TRANSPORT_TLS\nport 65535\nmaxFrameSize 40000000\n"},
        {"maxFrameSize -1\n", "maxFrameSize -1\n", "transport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize -1\n"},
        {"maxFrameSize -2\n", "", kDefaultsFull},
        {"maxFrameSize 0\n", "maxFrameSize 0\n", "transport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize 0\n"},
        {"maxFrameSize 8\n", "maxFrameSize 8\n", "transport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize 8\n"},
        {"maxFrameSize 9223372036854775807\n", "maxFrameSize 9223372036854775807\n",
         "transport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize 9223372036854775807\n"},
        {"maxFrameSize 1.5\n", "", kDefaultsFull},
        {"maxFrameSize {\n}\n", "", kDefaultsFull},
        {"identifier \"any text, even this\"\n", "identifier \"any text, even this\"\n",
         "identifier \"any text, even this\"\ntransport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize 40000000\n"},
        {"identifier \"\"\n", "identifier \"\"\n", "identifier \"\"\ntransport IPC_TRANSPORT_TLS\nport 12100\nmaxFrameSize 40000000\n"},
        {"identifier {\n}\n", "", kDefaultsFull},
        {"inStackName lo.stack-1_A\n", "inStackName lo.stack-1_A\n",
         "transport IPC_TRANSPORT_TLS\ninStackName lo.stack-1_A\nport 12100\nmaxFrameSize 40000000\n"},
        {"inStackName \" \"\n", "", kDefaultsFull},
        {"inStackName \"\"\n", "", kDefaultsFull},
        {"inStackName \"a b\"\n", "", kDefaultsFull},
        {"insStackName a/b\n", "", kDefaultsFull},
        {"inQosStackName \"\xc3\xa9\"\n", "", kDefaultsFull},
        {"inFilterName {\n}\n", "", kDefaultsFull},
        {"unknown 1\n", "", kDefaultsFull},
        // Every member away from its default, written in another order: stored in member order.
        {"maxFrameSize 5\nport 9\ninFilterName d\ninQosStackName c\ninsStackName b\ninStackName a\n"
         "transport IPC_TRANSPORT_TCP\nidentifier id\n",
         "identifier id\ntransport IPC_TRANSPORT_TCP\ninStackName a\ninsStackName b\ninQosStackName c\n"
         "inFilterName d\nport 9\nmaxFrameSize 5\n",
         "identifier id\ntransport IPC_TRANSPORT_TCP\ninStackName a\ninsStackName b\ninQosStackName c\n"
         "inFilterName d\nport 9\nmaxFrameSize 5\n"},
    };
    for (const Case &c : cases) {
        // A failure then names the input text of its row, since all rows share the same checks.
        SCOPED_TRACE(c.in);
        auto options = restored(c.in);
        // Tells a kept member from a refused one: "port 70000" must leave an empty plain form, not
        // a port set to the default's value.
        EXPECT_EQ(textOf(options.get(), false), normal(c.plain));
        EXPECT_EQ(textOf(options.get(), true), normal(c.full));
        // The plain form restores to equal options; the full one stores as itself.
        auto back = pb::adopt(ipcServerOptionsRestore(pb::adopt(ipcServerOptionsStore(options.get(), PB_FALSE)).get()));
        // Equality covers the default flags too. The plain form omits members at their default, so
        // they are at their default again after the restore.
        EXPECT_TRUE(ipcServerOptionsEquals(back.get(), options.get()));
        // Only the text is compared here, not equality: the full form names the transport, the
        // port and the maxFrameSize, so after restoring it they count as set explicitly even where
        // they hold the default's value.
        EXPECT_EQ(textOf(restored(normal(c.full)).get(), true), normal(c.full));
    }
}

// Reads through the getters what the store texts can only show indirectly: the value, whether it
// is a default, and whether there is a value at all.
TEST(IpcServerOptionsTest, RestoredValues)
{
    auto tcp = restored("transport IPC_TRANSPORT_TCP\n");
    EXPECT_EQ(ipcServerOptionsTransport(tcp.get()), IPC_TRANSPORT_TCP);
    EXPECT_FALSE(ipcServerOptionsTransportDefault(tcp.get()));
    EXPECT_EQ(ipcServerOptionsPort(tcp.get()), 12101);
    // The port was not in the store, so it is still a default although it is no longer 12100; the
    // transport chose 12101.
    EXPECT_TRUE(ipcServerOptionsPortDefault(tcp.get()));

    // A stored -1 means no maximum. That is a choice of its own: the getter gives -1, Has is
    // false, and yet the member is not at its default, which is 40000000.
    auto unlimited = restored("maxFrameSize -1\n");
    EXPECT_EQ(ipcServerOptionsMaxFrameSize(unlimited.get()), -1);
    EXPECT_FALSE(ipcServerOptionsHasMaxFrameSize(unlimited.get()));
    EXPECT_FALSE(ipcServerOptionsMaxFrameSizeDefault(unlimited.get()));

    auto defaults = created();
    EXPECT_FALSE(ipcServerOptionsHasIdentifier(defaults.get()));
    EXPECT_EQ(ipcServerOptionsTransport(defaults.get()), IPC_TRANSPORT_TLS);
    EXPECT_TRUE(ipcServerOptionsTransportDefault(defaults.get()));
    EXPECT_EQ(ipcServerOptionsPort(defaults.get()), 12100);
    EXPECT_EQ(ipcServerOptionsMaxFrameSize(defaults.get()), 40000000);
    EXPECT_TRUE(ipcServerOptionsHasMaxFrameSize(defaults.get()));
    EXPECT_TRUE(ipcServerOptionsMaxFrameSizeDefault(defaults.get()));
    // An empty store sets nothing, so the result equals fresh options in values and in default
    // flags.
    EXPECT_TRUE(ipcServerOptionsEquals(restored("").get(), defaults.get()));
}

// Walks one object through a chain of changes; each step starts from the state the step before
// left, so the order of the calls matters.
TEST(IpcServerOptionsTest, ADefaultPortFollowsTheTransport)
{
    auto options = created();
    // Changing the transport moves a default port from 12100 to 12101 and leaves it flagged as
    // default.
    ipcServerOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
    EXPECT_EQ(ipcServerOptionsPort(options.get()), 12101);
    EXPECT_TRUE(ipcServerOptionsPortDefault(options.get()));
    EXPECT_FALSE(ipcServerOptionsTransportDefault(options.get()));
    // Going back to the default transport also recomputes the port, so 12101 does not stay behind
    // with TLS.
    ipcServerOptionsSetTransportDefault(options.ptr());
    EXPECT_EQ(ipcServerOptionsTransport(options.get()), IPC_TRANSPORT_TLS);
    EXPECT_TRUE(ipcServerOptionsTransportDefault(options.get()));
    EXPECT_EQ(ipcServerOptionsPort(options.get()), 12100);

    // An explicit port, even the default's value, stays through changes of the transport.
    ipcServerOptionsSetPort(options.ptr(), 12100);
    // The value is the same as before the call; only the flag tells that the port was chosen and
    // must no longer follow the transport.
    EXPECT_FALSE(ipcServerOptionsPortDefault(options.get()));
    ipcServerOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
    EXPECT_EQ(ipcServerOptionsPort(options.get()), 12100);
    // Both ways of changing the transport are tried again, to TLS by default and then to TCP;
    // neither may touch the explicit 12100.
    ipcServerOptionsSetTransportDefault(options.ptr());
    ipcServerOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
    EXPECT_EQ(ipcServerOptionsPort(options.get()), 12100);
    // Back to the default port: the one of the current transport.
    ipcServerOptionsSetPortDefault(options.ptr());
    // 12101 and not 12100, because the transport is TCP at this point.
    EXPECT_EQ(ipcServerOptionsPort(options.get()), 12101);
    EXPECT_TRUE(ipcServerOptionsPortDefault(options.get()));
    // With the port at its default again, the transport is the one member left for the plain form.
    EXPECT_EQ(textOf(options.get(), false), normal("transport IPC_TRANSPORT_TCP\n"));
}

// One options object is used throughout. Each part removes what it set, since the later store
// texts are expected to hold a single member and the last check compares with fresh options.
TEST(IpcServerOptionsTest, IdentifierNamesAndFrameSize)
{
    auto options = created();
    ipcServerOptionsSetIdentifier(options.ptr(), str("server one").get());
    EXPECT_EQ(pbtest::textOf(ipcServerOptionsIdentifier(options.get())), "server one");
    ipcServerOptionsSetIdentifierRandom(options.ptr());
    const std::string random = pbtest::textOf(ipcServerOptionsIdentifier(options.get()));
    // The random identifier is 32 digits long, hex in upper case only; the next check finds the
    // first character outside that set.
    EXPECT_EQ(random.size(), 32u);
    EXPECT_EQ(random.find_first_not_of("0123456789ABCDEF"), std::string::npos) << random;
    ipcServerOptionsSetIdentifierRandom(options.ptr());
    // A second call must draw a new text and replace the one that is already set.
    EXPECT_NE(pbtest::textOf(ipcServerOptionsIdentifier(options.get())), random);
    ipcServerOptionsDelIdentifier(options.ptr());
    EXPECT_FALSE(ipcServerOptionsHasIdentifier(options.get()));
    // No identifier reads as null. This differs from an empty one, which counts as set and is
    // stored as an empty text.
    EXPECT_EQ(ipcServerOptionsIdentifier(options.get()), nullptr);

    // The four names behave alike, so a table of their functions lets one loop check them all. The
    // key is the member's name in the store; it ties each set of functions to the right member.
    struct Name {
        const char *key;
        void (*set)(ipcServerOptions **, pbString *);
        pbString *(*get)(ipcServerOptions *);
        PB_BOOL (*has)(ipcServerOptions *);
        void (*del)(ipcServerOptions **);
    } names[] = {
        {"inStackName", ipcServerOptionsSetInStackName, ipcServerOptionsInStackName, ipcServerOptionsHasInStackName,
         ipcServerOptionsDelInStackName},
        {"insStackName", ipcServerOptionsSetInsStackName, ipcServerOptionsInsStackName,
         ipcServerOptionsHasInsStackName, ipcServerOptionsDelInsStackName},
        {"inQosStackName", ipcServerOptionsSetInQosStackName, ipcServerOptionsInQosStackName,
         ipcServerOptionsHasInQosStackName, ipcServerOptionsDelInQosStackName},
        {"inFilterName", ipcServerOptionsSetInFilterName, ipcServerOptionsInFilterName,
         ipcServerOptionsHasInFilterName, ipcServerOptionsDelInFilterName},
    };
    for (const Name &n : names) {
        SCOPED_TRACE(n.key);
        EXPECT_FALSE(n.has(options.get()));
        // The text mixes the kinds of characters a name may hold: letters of both cases, a digit,
        // an underscore, a dot and a hyphen.
        n.set(options.ptr(), str("Stack_1.a-b").get());
        EXPECT_TRUE(n.has(options.get()));
        EXPECT_EQ(pbtest::textOf(n.get(options.get())), "Stack_1.a-b");
        // The whole plain store is compared, so a setter that wrote to one of the other names
        // would be noticed.
        EXPECT_EQ(textOf(options.get(), false), normal(std::string(n.key) + " Stack_1.a-b\n"));
        n.del(options.ptr());
        EXPECT_FALSE(n.has(options.get()));
        // The options must be empty again here, or the next round would find two names in its
        // store text.
        EXPECT_EQ(textOf(options.get(), false), "");
    }

    // 0 is a maximum like any other and not a way to say "no limit": Has stays true and the
    // default flag is cleared.
    ipcServerOptionsSetMaxFrameSize(options.ptr(), 0);
    EXPECT_EQ(ipcServerOptionsMaxFrameSize(options.get()), 0);
    EXPECT_TRUE(ipcServerOptionsHasMaxFrameSize(options.get()));
    EXPECT_FALSE(ipcServerOptionsMaxFrameSizeDefault(options.get()));
    // Removing the maximum is not the same as going back to the default: it leaves no limit, and
    // this is stored as -1.
    ipcServerOptionsDelMaxFrameSize(options.ptr());
    EXPECT_FALSE(ipcServerOptionsHasMaxFrameSize(options.get()));
    EXPECT_EQ(textOf(options.get(), false), normal("maxFrameSize -1\n"));
    // The -1 must survive the way through the store; were it refused on reading, the limit of
    // 40000000 would come back.
    EXPECT_FALSE(ipcServerOptionsHasMaxFrameSize(restored(textOf(options.get(), false)).get()));
    ipcServerOptionsSetMaxFrameSizeDefault(options.ptr());
    EXPECT_TRUE(ipcServerOptionsMaxFrameSizeDefault(options.get()));
    EXPECT_EQ(ipcServerOptionsMaxFrameSize(options.get()), 40000000);
    // Equality with fresh options also proves that the identifier and the names above left nothing
    // behind.
    EXPECT_TRUE(ipcServerOptionsEquals(options.get(), created().get()));
}

/* One object of each of the four kinds the options can hold fixed. */
struct Fixed {
    // Each object is made from options of its own that are released at once; only the input stack
    // needs a setting, which keeps it to loopback.
    Fixed()
    {
        auto inOptions = pb::adopt(inOptionsCreate());
        inOptionsSetFlags(inOptions.ptr(), IN_FLAG_LOOPBACK_ONLY);
        in = pb::adopt(inStackCreate(inOptions.get(), nullptr));
        ins = pb::adopt(insStackCreate(pb::adopt(insStackOptionsCreate()).get(), nullptr));
        qos = pb::adopt(inQosStackCreate(pb::adopt(inQosOptionsCreate()).get(), nullptr));
        filter = pb::adopt(inFilterCreate(pb::adopt(inFilterOptionsCreate()).get(), nullptr));
    }
    // These references keep the objects alive as long as the struct. The tests declare it ahead of
    // the options and lambdas that use it, so it is destroyed after them.
    pb::Ref<inStack> in;
    pb::Ref<insStack> ins;
    pb::Ref<inQosStack> qos;
    pb::Ref<inFilter> filter;
};

TEST(IpcServerOptionsTest, FixedObjectsAreHeldAndNeverStored)
{
    Fixed fixed;
    auto options = created();
    // A name is set before the texts are taken, so that they can show whether a fixed object later
    // replaces or hides it.
    ipcServerOptionsSetInStackName(options.ptr(), str("named").get());
    // Both forms are remembered without any fixed object; setting the four objects must not change
    // either text.
    const std::string plain = textOf(options.get(), false), full = textOf(options.get(), true);
    ipcServerOptionsSetInStack(options.ptr(), fixed.in.get());
    ipcServerOptionsSetInsStack(options.ptr(), fixed.ins.get());
    ipcServerOptionsSetInQosStack(options.ptr(), fixed.qos.get());
    ipcServerOptionsSetInFilter(options.ptr(), fixed.filter.get());
    // The getter's result is adopted, so the temporary releases it again. The pointers are
    // compared because the options must hand back the very object they were given, not an equal
    // one.
    EXPECT_EQ(pb::adopt(ipcServerOptionsInStack(options.get())).get(), fixed.in.get());
    EXPECT_EQ(pb::adopt(ipcServerOptionsInsStack(options.get())).get(), fixed.ins.get());
    EXPECT_EQ(pb::adopt(ipcServerOptionsInQosStack(options.get())).get(), fixed.qos.get());
    EXPECT_EQ(pb::adopt(ipcServerOptionsInFilter(options.get())).get(), fixed.filter.get());
    // The fixed object and the name both stay; only the name is stored.
    EXPECT_TRUE(ipcServerOptionsHasInStackName(options.get()));
    EXPECT_EQ(textOf(options.get(), false), plain);
    EXPECT_EQ(textOf(options.get(), true), full);

    auto copy = pb::adopt(ipcServerOptionsCreateFrom(options.get()));
    // A copy carries the fixed objects along, although the store does not.
    EXPECT_TRUE(ipcServerOptionsEquals(copy.get(), options.get()));
    EXPECT_EQ(pb::adopt(ipcServerOptionsInFilter(copy.get())).get(), fixed.filter.get());
    // Even the full form cannot bring the fixed objects back, so options restored from it must
    // differ from these.
    EXPECT_FALSE(ipcServerOptionsEquals(pb::adopt(ipcServerOptionsRestore(
                                            pb::adopt(ipcServerOptionsStore(options.get(), PB_TRUE)).get()))
                                            .get(),
                                        options.get()));

    // Removes the objects only; the name set at the start has to stay.
    ipcServerOptionsDelInStack(options.ptr());
    ipcServerOptionsDelInsStack(options.ptr());
    ipcServerOptionsDelInQosStack(options.ptr());
    ipcServerOptionsDelInFilter(options.ptr());
    // The four functions have the same type, so they can be listed and called in one loop.
    for (auto has : {ipcServerOptionsHasInStack, ipcServerOptionsHasInsStack, ipcServerOptionsHasInQosStack,
                     ipcServerOptionsHasInFilter})
        EXPECT_FALSE(has(options.get()));
    EXPECT_EQ(ipcServerOptionsInStack(options.get()), nullptr);
    // What remains is exactly what the early plain text describes: the name and nothing else.
    EXPECT_TRUE(ipcServerOptionsEquals(options.get(), restored(plain).get()));
}

/* Member by member in the order of the data model; null and a default flag of false come first. */
TEST(IpcServerOptionsTest, CompareOrder)
{
    // Declared before the table, since some of its edits refer to the objects and run later in the
    // loop.
    Fixed fixed;
    using Edit = std::function<void(ipcServerOptions **)>;
    // Both edits start from fresh options, and the first result must sort before the second. An
    // empty edit stands for untouched defaults. Several rows make a later member or the value
    // point the other way: an explicit port 60000 sorts before the default 12100, because the flag
    // is compared first.
    struct Case {
        const char *what;
        Edit lower;
        Edit higher;
    } cases[] = {
        {"identifier null first", [](ipcServerOptions **) {},
         [](ipcServerOptions **o) { ipcServerOptionsSetIdentifier(o, str("").get()); }},
        {"identifier by text", [](ipcServerOptions **o) { ipcServerOptionsSetIdentifier(o, str("a").get()); },
         [](ipcServerOptions **o) { ipcServerOptionsSetIdentifier(o, str("b").get()); }},
        {"identifier before transport",
         [](ipcServerOptions **o) { ipcServerOptionsSetTransport(o, IPC_TRANSPORT_TCP); },
         [](ipcServerOptions **o) { ipcServerOptionsSetIdentifier(o, str("a").get()); }},
        {"transport flag before value", [](ipcServerOptions **o) { ipcServerOptionsSetTransport(o, IPC_TRANSPORT_TCP); },
         [](ipcServerOptions **) {}},
        {"transport by value", [](ipcServerOptions **o) { ipcServerOptionsSetTransport(o, IPC_TRANSPORT_TLS); },
         [](ipcServerOptions **o) { ipcServerOptionsSetTransport(o, IPC_TRANSPORT_TCP); }},
        {"fixed stack before its name",
         [&](ipcServerOptions **o) { ipcServerOptionsSetInStackName(o, str("z").get()); },
         [&](ipcServerOptions **o) { ipcServerOptionsSetInStack(o, fixed.in.get()); }},
        {"names in order", [](ipcServerOptions **o) { ipcServerOptionsSetInsStackName(o, str("z").get()); },
         [](ipcServerOptions **o) { ipcServerOptionsSetInStackName(o, str("a").get()); }},
        {"fixed filter", [](ipcServerOptions **) {},
         [&](ipcServerOptions **o) { ipcServerOptionsSetInFilter(o, fixed.filter.get()); }},
        {"fixed QoS stack before the filter's name",
         [&](ipcServerOptions **o) { ipcServerOptionsSetInFilterName(o, str("f").get()); },
         [&](ipcServerOptions **o) { ipcServerOptionsSetInQosStack(o, fixed.qos.get()); }},
        {"port flag", [](ipcServerOptions **o) { ipcServerOptionsSetPort(o, 60000); }, [](ipcServerOptions **) {}},
        {"port before maxFrameSize",
         [](ipcServerOptions **o) {
             // Port 1 against 2 has to decide; the frame sizes, 9 against 1, would give the
             // opposite order if they were compared first.
             ipcServerOptionsSetPort(o, 1);
             ipcServerOptionsSetMaxFrameSize(o, 9);
         },
         [](ipcServerOptions **o) {
             ipcServerOptionsSetPort(o, 2);
             ipcServerOptionsSetMaxFrameSize(o, 1);
         }},
        {"no maximum first", [](ipcServerOptions **o) { ipcServerOptionsDelMaxFrameSize(o); },
         [](ipcServerOptions **o) { ipcServerOptionsSetMaxFrameSize(o, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Two separate objects, so that neither edit can influence the other side.
        auto a = created(), b = created();
        c.lower(a.ptr());
        c.higher(b.ptr());
        EXPECT_LT(ipcServerOptionsCompare(a.get(), b.get()), 0);
        // The swapped call must give the opposite sign; a compare that answered "less" both ways
        // would pass the check above alone.
        EXPECT_GT(ipcServerOptionsCompare(b.get(), a.get()), 0);
        // The copy is another object with the same content, so 0 must come from the members and
        // not from the address.
        EXPECT_EQ(ipcServerOptionsCompare(a.get(), pb::adopt(ipcServerOptionsCreateFrom(a.get())).get()), 0);
    }
}

/* A change through one variable leaves every other holder's value as it was. */
TEST(IpcServerOptionsTest, CopyOnWrite)
{
    // The edits that set fixed objects hold a reference to this, so it has to outlive the table.
    Fixed fixed;
    using Edit = std::function<void(ipcServerOptions **)>;
    // Setting, removing and returning to the default are all listed, as each of them changes the
    // options by its own function. A function that is not in this list is not covered by the loop
    // below.
    const Edit edits[] = {
        [](ipcServerOptions **o) { ipcServerOptionsSetIdentifier(o, str("x").get()); },
        [](ipcServerOptions **o) { ipcServerOptionsSetIdentifierRandom(o); },
        [](ipcServerOptions **o) { ipcServerOptionsDelIdentifier(o); },
        [](ipcServerOptions **o) { ipcServerOptionsSetTransport(o, IPC_TRANSPORT_TCP); },
        [](ipcServerOptions **o) { ipcServerOptionsSetTransportDefault(o); },
        [&](ipcServerOptions **o) { ipcServerOptionsSetInStack(o, fixed.in.get()); },
        [](ipcServerOptions **o) { ipcServerOptionsDelInStack(o); },
        [&](ipcServerOptions **o) { ipcServerOptionsSetInsStack(o, fixed.ins.get()); },
        [](ipcServerOptions **o) { ipcServerOptionsDelInsStack(o); },
        [&](ipcServerOptions **o) { ipcServerOptionsSetInQosStack(o, fixed.qos.get()); },
        [](ipcServerOptions **o) { ipcServerOptionsDelInQosStack(o); },
        [&](ipcServerOptions **o) { ipcServerOptionsSetInFilter(o, fixed.filter.get()); },
        [](ipcServerOptions **o) { ipcServerOptionsDelInFilter(o); },
        [](ipcServerOptions **o) { ipcServerOptionsSetInStackName(o, str("n").get()); },
        [](ipcServerOptions **o) { ipcServerOptionsDelInStackName(o); },
        [](ipcServerOptions **o) { ipcServerOptionsSetInsStackName(o, str("n").get()); },
        [](ipcServerOptions **o) { ipcServerOptionsDelInsStackName(o); },
        [](ipcServerOptions **o) { ipcServerOptionsSetInQosStackName(o, str("n").get()); },
        [](ipcServerOptions **o) { ipcServerOptionsDelInQosStackName(o); },
        [](ipcServerOptions **o) { ipcServerOptionsSetInFilterName(o, str("n").get()); },
        [](ipcServerOptions **o) { ipcServerOptionsDelInFilterName(o); },
        [](ipcServerOptions **o) { ipcServerOptionsSetPort(o, 7); },
        [](ipcServerOptions **o) { ipcServerOptionsSetPortDefault(o); },
        [](ipcServerOptions **o) { ipcServerOptionsSetMaxFrameSize(o, 7); },
        [](ipcServerOptions **o) { ipcServerOptionsDelMaxFrameSize(o); },
        [](ipcServerOptions **o) { ipcServerOptionsSetMaxFrameSizeDefault(o); },
    };
    // A value away from every default, so that each edit changes something or is undone by the
    // comparison with a fresh copy.
    auto original = restored("identifier id\ntransport IPC_TRANSPORT_TCP\ninStackName a\ninsStackName b\n"
                             "inQosStackName c\ninFilterName d\nport 9\nmaxFrameSize 5\n");
    // A copy made before the first edit. It keeps the old values even if an edit wrongly wrote
    // into the original, which a second reference to the same object could not show.
    const auto snapshot = pb::adopt(ipcServerOptionsCreateFrom(original.get()));
    // The text is kept as a second witness and shows on failure which member changed; the fixed
    // objects are not part of it, so the comparison with the snapshot is needed as well.
    const std::string stored = textOf(original.get(), true);
    for (size_t i = 0; i < std::size(edits); i++) {
        // The trace gives the index into edits, counted from 0: 4 is the return to the default
        // transport.
        SCOPED_TRACE(i);
        // Starts as a second holder of the same object, which is the state in which a setter must
        // not write in place.
        Options other = original;
        edits[i](other.ptr());
        // The pointer must differ even when the edit changes no value, as when TCP is set on
        // options that have TCP already or a fixed stack is removed where none was set.
        EXPECT_NE(other.get(), original.get());
        // Checked after each edit, while original stays in use for the next round, so the trace
        // points at the edit that did the damage.
        EXPECT_TRUE(ipcServerOptionsEquals(original.get(), snapshot.get()));
        EXPECT_EQ(textOf(original.get(), true), stored);
    }
}

// The suite name ends in DeathTest, which makes googletest run it ahead of the ordinary suites.
TEST(IpcServerOptionsDeathTest, MisuseAborts)
{
    // The source path expected in the abort report, given without its extension.
    const std::string file = "source/ipc/server/ipc_server_options";
    // Shared by the rows that need valid options. EXPECT_DEATH runs each call in a child process,
    // so nothing a call does reaches this object.
    auto options = created();
    // Each row pairs a wrong call with the text of the check that must stop it. The setters abort
    // on values that a restore merely refuses, such as port 0, port 65536 or a name with a blank.
    struct Case {
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {"source", [] { ipcServerOptionsCreateFrom(nullptr); }},
        {"opt", [] { ipcServerOptionsStore(nullptr, PB_TRUE); }},
        {"store", [] { ipcServerOptionsRestore(nullptr); }},
        {"opt", [] { ipcServerOptionsSetPort(nullptr, 1); }},
        {"*opt", [] {
             // Here the address is valid but the variable holds null, so the second check, on
             // *opt, has to catch it and not the one on opt.
             ipcServerOptions *none = nullptr;
             ipcServerOptionsSetTransportDefault(&none);
         }},
        {"opt", [] { ipcServerOptionsDelIdentifier(nullptr); }},
        {"opt", [] { ipcServerOptionsPort(nullptr); }},
        {"opt", [] { ipcServerOptionsInStack(nullptr); }},
        {"opt", [] { ipcServerOptionsHasInFilterName(nullptr); }},
        {"identifier", [&] { ipcServerOptionsSetIdentifier(options.ptr(), nullptr); }},
        {"IPC_TRANSPORT_OK( transport )", [&] { ipcServerOptionsSetTransport(options.ptr(), 2); }},
        {"IPC_TRANSPORT_OK( transport )", [&] { ipcServerOptionsSetTransport(options.ptr(), -1); }},
        {"inStack", [&] { ipcServerOptionsSetInStack(options.ptr(), nullptr); }},
        {"insStack", [&] { ipcServerOptionsSetInsStack(options.ptr(), nullptr); }},
        {"inQosStack", [&] { ipcServerOptionsSetInQosStack(options.ptr(), nullptr); }},
        {"inFilter", [&] { ipcServerOptionsSetInFilter(options.ptr(), nullptr); }},
        {"csObjectRecordNameOk( inStackName )", [&] { ipcServerOptionsSetInStackName(options.ptr(), str(" ").get()); }},
        {"csObjectRecordNameOk( insStackName )", [&] { ipcServerOptionsSetInsStackName(options.ptr(), str("").get()); }},
        {"csObjectRecordNameOk( inQosStackName )",
         [&] { ipcServerOptionsSetInQosStackName(options.ptr(), str("a/b").get()); }},
        {"csObjectRecordNameOk( inFilterName )",
         [&] { ipcServerOptionsSetInFilterName(options.ptr(), str("a b").get()); }},
        {"IN_TCP_PORT_OK( port )", [&] { ipcServerOptionsSetPort(options.ptr(), 0); }},
        {"IN_TCP_PORT_OK( port )", [&] { ipcServerOptionsSetPort(options.ptr(), 65536); }},
        {"maxFrameSize >= 0", [&] { ipcServerOptionsSetMaxFrameSize(options.ptr(), -1); }},
    };
    // The expression is part of the expected report, so a call that dies for another reason does
    // not pass. A maxFrameSize of -1 is a case of its own: a store may hold it, but the setter
    // rejects it, and ipcServerOptionsDelMaxFrameSize is the way to have no maximum.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace ipc_server_options_test
