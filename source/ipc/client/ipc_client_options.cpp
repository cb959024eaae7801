/* IPC client options: seven members in one settings table (pb_options_table.h), the four fixed
   objects beside it, and the port that follows the transport while it holds its default. */
#include "ipc/client/ipc_client_options_private.h"

#include "cs/object/cs_object_record.h"
#include "in/base/in_address.h"
#include "in/dns/in_dns_idna.h"
#include "in/tcp/in_tcp_address.h"
#include "pb/base/pb_options_table.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Indexes both the slots and kSettings, so the two orders must agree. The four names must stay
// together and in the order of the fixed objects, and host, port and maxFrameSize must stay last
// and adjacent, because clientOptionsCompare relies on both. The transport stands before the port
// for the sake of restoring.
enum : size_t { kTransport, kInStackName, kInsStackName, kInQosStackName, kInFilterName, kHost, kPort, kMaxFrameSize, kCount };

/* The fixed objects, each beside its name (kInStackName + the same index). */
enum : size_t { kInStack, kInsStack, kInQosStack, kInFilter, kFixedCount };

namespace po = pb::options;

// Also the table's default for the port. It matches the table's default transport, TLS, so freshly
// reset options are consistent without followTransport.
constexpr PB_INT kPortTls = 12100;
constexpr PB_INT kPortTcp = 12101;

// Gives the settings table the same host rule that ipcClientOptionsSetHost asserts.
PB_BOOL hostOk(pbString *host) { return ipc___ClientOptionsHostOk(host); }

/* In store order. Texts keep no marker: null is their default, and compares first. */
constexpr po::Setting kSettings[kCount] = {
    po::enumeration("transport", IPC_TRANSPORT_TLS, ipcTransportToString, ipcTransportFromString),
    po::text("inStackName", nullptr, csObjectRecordNameOk).unmarked(),
    po::text("insStackName", nullptr, csObjectRecordNameOk).unmarked(),
    po::text("inQosStackName", nullptr, csObjectRecordNameOk).unmarked(),
    po::text("inFilterName", nullptr, csObjectRecordNameOk).unmarked(),
    po::text("host", nullptr, hostOk).unmarked(),
    po::integer("port", kPortTls, 1, 65535),
    po::integer("maxFrameSize", 40000000, 0).orNone(-1),
};

}  // namespace

struct ipcClientOptions {
    pbObj obj;
    // The values of the table's members, each with its mark for being at the default.
    po::Slot slots[kCount];
    pbObj *fixed[kFixedCount];  // a program's own objects, never stored
};

namespace {

void clientOptionsFree(pbObj *obj)
{
    auto *options = (ipcClientOptions *)obj;
    po::release(options->slots);
    // Iterates by reference, so that the array entries themselves are cleared and not copies of
    // them.
    for (pbObj *&fixed : options->fixed) pb::replace(&fixed, nullptr);
}

// Orders a missing object before a present one: null against an object gives -1, the reverse gives
// 1, and two nulls give 0. Only two real objects reach pbObjCompare.
PB_INT compareFixed(pbObj *a, pbObj *b)
{
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    return pbObjCompare(a, b);
}

/* Member by member in the order of the data model: transport, each fixed object before its
   name, host, port, maxFrameSize. */
PB_INT clientOptionsCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (ipcClientOptions *)objA, *b = (ipcClientOptions *)objB;
    // Compares a run of count slots beginning at from. Splitting the slots into runs lets the
    // fixed objects be compared in between, although they are kept in a separate array.
    auto slots = [&](size_t from, size_t count) {
        return po::compare(std::span(a->slots).subspan(from, count), std::span(b->slots).subspan(from, count));
    };
    if (PB_INT c = slots(kTransport, 1)) return c;
    // Each round compares a fixed object and then the name with the same index. For i = 2 that is
    // the QoS stack object and then kInQosStackName. The first difference decides.
    for (size_t i = 0; i < kFixedCount; i++) {
        if (PB_INT c = compareFixed(a->fixed[i], b->fixed[i])) return c;
        if (PB_INT c = slots(kInStackName + i, 1)) return c;
    }
    // The remaining run of three: host, port and maxFrameSize.
    return slots(kHost, 3);
}

// Returns a reference into the options, not a copy, so it is valid only while the options live.
const po::Slot &slot(ipcClientOptions *opt, size_t member)
{
    PB_ASSERT(opt);
    return opt->slots[member];
}

// The step before each change: makePrivate sees to it that *opt is not shared, copying through
// ipcClientOptionsCreateFrom where needed. The pointer in *opt may therefore change, so setters
// write through the returned one. It is also why a client can tell new options from applied ones
// by identity.
ipcClientOptions *edit(ipcClientOptions **opt)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    return pb::makePrivate(opt, ipcClientOptionsCreateFrom);
}

/* A port at its default follows the transport. */
void followTransport(ipcClientOptions *options)
{
    po::Slot &port = options->slots[kPort];
    // Changes the value but leaves the default mark, so the port goes on following. At its default
    // it moves from 12100 to 12101 when the transport becomes TCP, and back for another transport.
    // An explicit port such as 5000 is left alone.
    if (port.isDefault) port.value = options->slots[kTransport].value == IPC_TRANSPORT_TCP ? kPortTcp : kPortTls;
}

// Serves both setting and deleting: a null text returns the member to its unset state.
void setText(ipcClientOptions **opt, size_t member, pbString *text) { po::setText(edit(opt)->slots[member], text); }

// Returns a reference that the caller must release, or null when the text is not set.
pbString *text(ipcClientOptions *opt, size_t member)
{
    pbString *t = slot(opt, member).text;
    return t ? pbStringRetain(t) : nullptr;
}

PB_BOOL hasText(ipcClientOptions *opt, size_t member) { return PB_BOOL_FROM(slot(opt, member).text); }

// Returns a reference that the caller must release, or null when the program has set no such
// object. The typed getters below convert the result and pass the ownership on.
pbObj *fixed(ipcClientOptions *opt, size_t which)
{
    PB_ASSERT(opt);
    pbObj *obj = opt->fixed[which];
    return obj ? pbObjRetain(obj) : nullptr;
}

PB_BOOL hasFixed(ipcClientOptions *opt, size_t which)
{
    PB_ASSERT(opt);
    return PB_BOOL_FROM(opt->fixed[which]);
}

// The new object is retained before replace drops the old one, so setting the object that is
// already there does not free it. A null object clears the entry.
void setFixed(ipcClientOptions **opt, size_t which, pbObj *obj)
{
    pb::replace(&edit(opt)->fixed[which], obj ? pbObjRetain(obj) : nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_CLIENT_OPTIONS, ipcClientOptions, ipcClientOptions, clientOptionsFree, clientOptionsCompare,
               nullptr);

extern "C" {

// Accepts a domain name or, failing that, a text that parses as an IP address. The address object
// is made just for the test and released at once. A null host is refused, although options without
// any host are allowed.
PB_BOOL ipc___ClientOptionsHostOk(pbString *host)
{
    if (!host) return PB_FALSE;
    if (inDnsIdnaDomainNameOk(host)) return PB_TRUE;
    return PB_BOOL_FROM(pb::adopt(inAddressTryCreateFromString(host)));
}

ipcClientOptions *ipcClientOptionsCreate(void)
{
    ipcClientOptions *options = ipcClientOptionsCreateObj();
    // Puts the table's members at their defaults: transport TLS, port 12100, maxFrameSize 40000000
    // and no texts. No fixed object is set.
    po::reset(options->slots, kSettings);
    return options;
}

// Used by edit to separate shared options. The slots are copied, while the fixed objects are
// shared, with one more reference taken on each.
ipcClientOptions *ipcClientOptionsCreateFrom(ipcClientOptions *source)
{
    PB_ASSERT(source);
    ipcClientOptions *options = ipcClientOptionsCreateObj();
    po::copy(options->slots, source->slots);
    for (size_t i = 0; i < kFixedCount; i++)
        if (source->fixed[i]) options->fixed[i] = pbObjRetain(source->fixed[i]);
    return options;
}

// Writes the table's members only. Options that carry a fixed object do not get it back from
// ipcClientOptionsRestore, and so may compare unequal to their restored form.
pbStore *ipcClientOptionsStore(ipcClientOptions *opt, PB_BOOL full)
{
    PB_ASSERT(opt);
    auto store = pb::adopt(pbStoreCreate());
    po::store(store.ptr(), opt->slots, kSettings, full);
    return store.release();
}

ipcClientOptions *ipcClientOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Starts from the defaults and lets the table read the store over them. The fixed objects stay
    // unset.
    auto options = pb::adopt(ipcClientOptionsCreate());
    po::restore(store, options->slots, kSettings);
    // An explicit port was read after the transport and keeps its value; a default one follows.
    followTransport(options.get());
    return options.release();
}

PB_INT ipcClientOptionsTransport(ipcClientOptions *opt) { return slot(opt, kTransport).value; }
PB_BOOL ipcClientOptionsTransportDefault(ipcClientOptions *opt) { return PB_BOOL_FROM(slot(opt, kTransport).isDefault); }

// A transport outside the known values fails the assertion before anything is copied or changed.
void ipcClientOptionsSetTransport(ipcClientOptions **opt, PB_INT transport)
{
    PB_ASSERT(IPC_TRANSPORT_OK( transport ));
    ipcClientOptions *options = edit(opt);
    po::setValue(options->slots[kTransport], transport);
    // Done in the same call, so a reader cannot find the new transport beside the other
    // transport's default port.
    followTransport(options);
}

// Goes back to TLS, so a port at its default returns to 12100 as well.
void ipcClientOptionsSetTransportDefault(ipcClientOptions **opt)
{
    ipcClientOptions *options = edit(opt);
    po::setDefault(options->slots[kTransport], kSettings[kTransport]);
    followTransport(options);
}

// The caller owns the returned reference. The same holds for the other three fixed objects.
inStack *ipcClientOptionsInStack(ipcClientOptions *opt) { return inStackFrom(fixed(opt, kInStack)); }
PB_BOOL ipcClientOptionsHasInStack(ipcClientOptions *opt) { return hasFixed(opt, kInStack); }

// Null is not a way to clear the object; ipcClientOptionsDelInStack does that. The other setters
// for objects and names draw the same line.
void ipcClientOptionsSetInStack(ipcClientOptions **opt, inStack *inStack)
{
    PB_ASSERT(inStack);
    setFixed(opt, kInStack, inStackObj(inStack));
}

void ipcClientOptionsDelInStack(ipcClientOptions **opt) { setFixed(opt, kInStack, nullptr); }

// Independent of insStackName: setting or deleting one leaves the other as it was, and the client
// passes both to its observer.
insStack *ipcClientOptionsInsStack(ipcClientOptions *opt) { return insStackFrom(fixed(opt, kInsStack)); }
PB_BOOL ipcClientOptionsHasInsStack(ipcClientOptions *opt) { return hasFixed(opt, kInsStack); }

void ipcClientOptionsSetInsStack(ipcClientOptions **opt, insStack *insStack)
{
    PB_ASSERT(insStack);
    setFixed(opt, kInsStack, insStackObj(insStack));
}

void ipcClientOptionsDelInsStack(ipcClientOptions **opt) { setFixed(opt, kInsStack, nullptr); }

inQosStack *ipcClientOptionsInQosStack(ipcClientOptions *opt) { return inQosStackFrom(fixed(opt, kInQosStack)); }
PB_BOOL ipcClientOptionsHasInQosStack(ipcClientOptions *opt) { return hasFixed(opt, kInQosStack); }

void ipcClientOptionsSetInQosStack(ipcClientOptions **opt, inQosStack *inQosStack)
{
    PB_ASSERT(inQosStack);
    setFixed(opt, kInQosStack, inQosStackObj(inQosStack));
}

void ipcClientOptionsDelInQosStack(ipcClientOptions **opt) { setFixed(opt, kInQosStack, nullptr); }

inFilter *ipcClientOptionsInFilter(ipcClientOptions *opt) { return inFilterFrom(fixed(opt, kInFilter)); }
PB_BOOL ipcClientOptionsHasInFilter(ipcClientOptions *opt) { return hasFixed(opt, kInFilter); }

void ipcClientOptionsSetInFilter(ipcClientOptions **opt, inFilter *inFilter)
{
    PB_ASSERT(inFilter);
    setFixed(opt, kInFilter, inFilterObj(inFilter));
}

void ipcClientOptionsDelInFilter(ipcClientOptions **opt) { setFixed(opt, kInFilter, nullptr); }

// Returns the name only, whether or not an object can be found under it. Finding the object is
// left to the client's observer.
pbString *ipcClientOptionsInStackName(ipcClientOptions *opt) { return text(opt, kInStackName); }
PB_BOOL ipcClientOptionsHasInStackName(ipcClientOptions *opt) { return hasText(opt, kInStackName); }

void ipcClientOptionsSetInStackName(ipcClientOptions **opt, pbString *inStackName)
{
    PB_ASSERT(inStackName);
    // The same check that the settings table names for this member, so the setter and the table
    // agree on what a valid name is.
    PB_ASSERT(csObjectRecordNameOk( inStackName ));
    setText(opt, kInStackName, inStackName);
}

void ipcClientOptionsDelInStackName(ipcClientOptions **opt) { setText(opt, kInStackName, nullptr); }

pbString *ipcClientOptionsInsStackName(ipcClientOptions *opt) { return text(opt, kInsStackName); }
PB_BOOL ipcClientOptionsHasInsStackName(ipcClientOptions *opt) { return hasText(opt, kInsStackName); }

void ipcClientOptionsSetInsStackName(ipcClientOptions **opt, pbString *insStackName)
{
    PB_ASSERT(insStackName);
    PB_ASSERT(csObjectRecordNameOk( insStackName ));
    setText(opt, kInsStackName, insStackName);
}

void ipcClientOptionsDelInsStackName(ipcClientOptions **opt) { setText(opt, kInsStackName, nullptr); }

pbString *ipcClientOptionsInQosStackName(ipcClientOptions *opt) { return text(opt, kInQosStackName); }
PB_BOOL ipcClientOptionsHasInQosStackName(ipcClientOptions *opt) { return hasText(opt, kInQosStackName); }

void ipcClientOptionsSetInQosStackName(ipcClientOptions **opt, pbString *inQosStackName)
{
    PB_ASSERT(inQosStackName);
    PB_ASSERT(csObjectRecordNameOk( inQosStackName ));
    setText(opt, kInQosStackName, inQosStackName);
}

void ipcClientOptionsDelInQosStackName(ipcClientOptions **opt) { setText(opt, kInQosStackName, nullptr); }

pbString *ipcClientOptionsInFilterName(ipcClientOptions *opt) { return text(opt, kInFilterName); }
PB_BOOL ipcClientOptionsHasInFilterName(ipcClientOptions *opt) { return hasText(opt, kInFilterName); }

void ipcClientOptionsSetInFilterName(ipcClientOptions **opt, pbString *inFilterName)
{
    PB_ASSERT(inFilterName);
    PB_ASSERT(csObjectRecordNameOk( inFilterName ));
    setText(opt, kInFilterName, inFilterName);
}

void ipcClientOptionsDelInFilterName(ipcClientOptions **opt) { setText(opt, kInFilterName, nullptr); }

pbString *ipcClientOptionsHost(ipcClientOptions *opt) { return text(opt, kHost); }
PB_BOOL ipcClientOptionsHasHost(ipcClientOptions *opt) { return hasText(opt, kHost); }

void ipcClientOptionsSetHost(ipcClientOptions **opt, pbString *host)
{
    PB_ASSERT(host);
    // The shared check takes names and addresses alike, so the caller need not say which of them
    // it passes.
    PB_ASSERT(ipc___ClientOptionsHostOk( host ));
    setText(opt, kHost, host);
}

void ipcClientOptionsDelHost(ipcClientOptions **opt) { setText(opt, kHost, nullptr); }

// Gives the port in effect, also when none was set: 12101 for TCP and 12100 otherwise.
PB_INT ipcClientOptionsPort(ipcClientOptions *opt) { return slot(opt, kPort).value; }
PB_BOOL ipcClientOptionsPortDefault(ipcClientOptions *opt) { return PB_BOOL_FROM(slot(opt, kPort).isDefault); }

void ipcClientOptionsSetPort(ipcClientOptions **opt, PB_INT port)
{
    PB_ASSERT(IN_TCP_PORT_OK( port ));
    // From here on the port is explicit, and changing the transport no longer moves it until
    // ipcClientOptionsSetPortDefault is called.
    po::setValue(edit(opt)->slots[kPort], port);
}

void ipcClientOptionsSetPortDefault(ipcClientOptions **opt)
{
    ipcClientOptions *options = edit(opt);
    po::setDefault(options->slots[kPort], kSettings[kPort]);
    // The table knows one default only, 12100, which the line above has just written. With TCP as
    // the transport this step corrects it to 12101.
    followTransport(options);
}

// Gives -1 when there is no limit, so ask ipcClientOptionsHasMaxFrameSize before using the value
// as a size.
PB_INT ipcClientOptionsMaxFrameSize(ipcClientOptions *opt) { return slot(opt, kMaxFrameSize).value; }
// Compares with -1 and not with 0, because 0 is a valid limit of its own.
PB_BOOL ipcClientOptionsHasMaxFrameSize(ipcClientOptions *opt) { return PB_BOOL_FROM(slot(opt, kMaxFrameSize).value != -1); }

// Being at the default is not the same as having no limit: the default is a limit of 40000000.
PB_BOOL ipcClientOptionsMaxFrameSizeDefault(ipcClientOptions *opt)
{
    return PB_BOOL_FROM(slot(opt, kMaxFrameSize).isDefault);
}

void ipcClientOptionsSetMaxFrameSize(ipcClientOptions **opt, PB_INT maxFrameSize)
{
    // Keeps -1, the marker for no limit, from coming in as a size. Removing the limit goes through
    // ipcClientOptionsDelMaxFrameSize.
    PB_ASSERT(maxFrameSize >= 0);
    po::setValue(edit(opt)->slots[kMaxFrameSize], maxFrameSize);
}

// Stores the marker as an explicit value, so having no limit is a setting of its own and not a
// return to the default.
void ipcClientOptionsDelMaxFrameSize(ipcClientOptions **opt) { po::setValue(edit(opt)->slots[kMaxFrameSize], -1); }

// Brings the limit of 40000000 back, also after it was deleted. Unlike the port, this default does
// not depend on the transport, so no further step follows.
void ipcClientOptionsSetMaxFrameSizeDefault(ipcClientOptions **opt)
{
    po::setDefault(edit(opt)->slots[kMaxFrameSize], kSettings[kMaxFrameSize]);
}

}  // extern "C"
