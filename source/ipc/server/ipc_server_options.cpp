/* IPC server options: eight members in one settings table (pb_options_table.h), the four fixed
   objects beside it, and the port that follows the transport while it holds its default. */
#include "ipc/server/ipc_server_options.h"

#include "cs/object/cs_object_record.h"
#include "in/tcp/in_tcp_address.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_options_table.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Index into both kSettings and the slots, so its order must match the table's. Other code relies
// on the order too: optionsCompare() takes identifier with transport and port with maxFrameSize as
// neighbouring pairs, and the four names must stand in the same sequence as the fixed objects
// below.
enum : size_t {
    kIdentifier,
    kTransport,
    kInStackName,
    kInsStackName,
    kInQosStackName,
    kInFilterName,
    kPort,
    kMaxFrameSize,
    kCount
};

/* The fixed objects, each beside its name (kInStackName + the same index). */
enum : size_t { kInStack, kInsStack, kInQosStack, kInFilter, kFixedCount };

namespace po = pb::options;

// The default port depends on the transport. The table can hold only one default and has the TLS
// port, matching its default transport; followTransport() puts in the TCP port where needed.
constexpr PB_INT kPortTls = 12100;
constexpr PB_INT kPortTcp = 12101;

/* In store order. Texts keep no marker: null is their default, and compares first. */
constexpr po::Setting kSettings[kCount] = {
    po::text("identifier").unmarked(),
    po::enumeration("transport", IPC_TRANSPORT_TLS, ipcTransportToString, ipcTransportFromString),
    po::text("inStackName", nullptr, csObjectRecordNameOk).unmarked(),
    po::text("insStackName", nullptr, csObjectRecordNameOk).unmarked(),
    po::text("inQosStackName", nullptr, csObjectRecordNameOk).unmarked(),
    po::text("inFilterName", nullptr, csObjectRecordNameOk).unmarked(),
    po::integer("port", kPortTls, 1, 65535),
    po::integer("maxFrameSize", 40000000, 0).orNone(-1),
};

}  // namespace

// While the port slot is marked default, its value is the one that fits the transport slot. Each
// function that changes the transport or resets the port calls followTransport() to keep this
// true.
struct ipcServerOptions {
    pbObj obj;
    po::Slot slots[kCount];
    pbObj *fixed[kFixedCount];  // a program's own objects, never stored
};

namespace {

void optionsFree(pbObj *obj)
{
    auto *options = (ipcServerOptions *)obj;
    po::release(options->slots);
    // The loop variable is a reference to the array element, so the element itself is released and
    // cleared.
    for (pbObj *&fixed : options->fixed) pb::replace(&fixed, nullptr);
}

PB_INT compareObj(pbObj *a, pbObj *b)
{
    // A missing object sorts before a present one, and two missing ones are equal: null against an
    // object gives -1, the reverse gives 1.
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    return pbObjCompare(a, b);
}

/* Member by member in the order of the data model: identifier, transport, each fixed object
   before its name, port, maxFrameSize. */
PB_INT optionsCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (ipcServerOptions *)objA, *b = (ipcServerOptions *)objB;
    auto slots = [&](size_t from, size_t count) {
        return po::compare(std::span(a->slots).subspan(from, count), std::span(b->slots).subspan(from, count));
    };
    // The first difference decides; a result of zero moves on to the next members.
    if (PB_INT c = slots(kIdentifier, 2)) return c;
    for (size_t i = 0; i < kFixedCount; i++) {
        if (PB_INT c = compareObj(a->fixed[i], b->fixed[i])) return c;
        // For i = 1 this pairs the kInsStack object with slot 2 + 1 = 3, which is kInsStackName.
        if (PB_INT c = slots(kInStackName + i, 1)) return c;
    }
    return slots(kPort, 2);
}

// The reference points into the options object, so it must not outlive it.
const po::Slot &slot(ipcServerOptions *opt, size_t member)
{
    PB_ASSERT(opt);
    return opt->slots[member];
}

// The setters pass through here. If the object is shared, *opt is replaced by a private copy, so
// other holders, such as a server that was given these options, do not see the edit. Callers must
// therefore go on with *opt and not with an older pointer.
ipcServerOptions *edit(ipcServerOptions **opt)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    return pb::makePrivate(opt, ipcServerOptionsCreateFrom);
}

/* A port at its default follows the transport. */
void followTransport(ipcServerOptions *options)
{
    po::Slot &port = options->slots[kPort];
    // Only the value changes and the default mark stays, so the port keeps following later
    // changes. At its default it goes from 12100 to 12101 when TCP is chosen, while an explicit
    // 5000 is left alone.
    if (port.isDefault) port.value = options->slots[kTransport].value == IPC_TRANSPORT_TCP ? kPortTcp : kPortTls;
}

void setText(ipcServerOptions **opt, size_t member, pbString *text) { po::setText(edit(opt)->slots[member], text); }

// Returns a new reference that the caller must release, or null when the text is not set.
pbString *text(ipcServerOptions *opt, size_t member)
{
    pbString *t = slot(opt, member).text;
    return t ? pbStringRetain(t) : nullptr;
}

// As with text(), the caller owns the returned reference; the typed getters below only convert it.
pbObj *fixed(ipcServerOptions *opt, size_t which)
{
    PB_ASSERT(opt);
    pbObj *obj = opt->fixed[which];
    return obj ? pbObjRetain(obj) : nullptr;
}

PB_BOOL hasFixed(ipcServerOptions *opt, size_t which)
{
    PB_ASSERT(opt);
    return PB_BOOL_FROM(opt->fixed[which]);
}

// Takes a reference of its own, so the caller keeps the one it passed; null removes the object.
// The name beside it is not touched.
void setFixed(ipcServerOptions **opt, size_t which, pbObj *obj)
{
    pb::replace(&edit(opt)->fixed[which], obj ? pbObjRetain(obj) : nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_SERVER_OPTIONS, ipcServerOptions, ipcServerOptions, optionsFree, optionsCompare, nullptr);

extern "C" {

ipcServerOptions *ipcServerOptionsCreate(void)
{
    ipcServerOptions *options = ipcServerOptionsCreateObj();
    // The defaults already agree with each other, TLS with port 12100, so followTransport() is not
    // needed here.
    po::reset(options->slots, kSettings);
    return options;
}

// The copy shares the fixed objects with its source by taking references; they are not duplicated.
// The port needs no adjustment, as it is copied together with the transport it fits.
ipcServerOptions *ipcServerOptionsCreateFrom(ipcServerOptions *source)
{
    PB_ASSERT(source);
    ipcServerOptions *options = ipcServerOptionsCreateObj();
    po::copy(options->slots, source->slots);
    for (size_t i = 0; i < kFixedCount; i++)
        if (source->fixed[i]) options->fixed[i] = pbObjRetain(source->fixed[i]);
    return options;
}

// Only the slots are written. A fixed object leaves no trace in the store, so options restored
// from it have names at most.
pbStore *ipcServerOptionsStore(ipcServerOptions *opt, PB_BOOL full)
{
    PB_ASSERT(opt);
    auto store = pb::adopt(pbStoreCreate());
    po::store(store.ptr(), opt->slots, kSettings, full);
    return store.release();
}

ipcServerOptions *ipcServerOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(ipcServerOptionsCreate());
    po::restore(store, options->slots, kSettings);
    // An explicit port was read after the transport and keeps its value; a default one follows.
    followTransport(options.get());
    return options.release();
}

pbString *ipcServerOptionsIdentifier(ipcServerOptions *opt) { return text(opt, kIdentifier); }
PB_BOOL ipcServerOptionsHasIdentifier(ipcServerOptions *opt) { return PB_BOOL_FROM(slot(opt, kIdentifier).text); }

// Null is refused here; ipcServerOptionsDelIdentifier() is the way to remove the text.
void ipcServerOptionsSetIdentifier(ipcServerOptions **opt, pbString *identifier)
{
    PB_ASSERT(identifier);
    setText(opt, kIdentifier, identifier);
}

void ipcServerOptionsSetIdentifierRandom(ipcServerOptions **opt)
{
    auto identifier = pb::adopt(pbIdentifierCreate());
    setText(opt, kIdentifier, pb::adopt(pbIdentifierString(identifier.get())).get());
}

void ipcServerOptionsDelIdentifier(ipcServerOptions **opt) { setText(opt, kIdentifier, nullptr); }

PB_INT ipcServerOptionsTransport(ipcServerOptions *opt) { return slot(opt, kTransport).value; }
PB_BOOL ipcServerOptionsTransportDefault(ipcServerOptions *opt) { return PB_BOOL_FROM(slot(opt, kTransport).isDefault); }

void ipcServerOptionsSetTransport(ipcServerOptions **opt, PB_INT transport)
{
    PB_ASSERT(IPC_TRANSPORT_OK( transport ));
    ipcServerOptions *options = edit(opt);
    po::setValue(options->slots[kTransport], transport);
    // Must come after the transport is stored, because the port is derived from the slot's new
    // value.
    followTransport(options);
}

void ipcServerOptionsSetTransportDefault(ipcServerOptions **opt)
{
    ipcServerOptions *options = edit(opt);
    po::setDefault(options->slots[kTransport], kSettings[kTransport]);
    // A default port returns to the TLS value together with the transport; an explicit one stays.
    followTransport(options);
}

inStack *ipcServerOptionsInStack(ipcServerOptions *opt) { return inStackFrom(fixed(opt, kInStack)); }
PB_BOOL ipcServerOptionsHasInStack(ipcServerOptions *opt) { return hasFixed(opt, kInStack); }

// Object and name are separate members: setting or deleting one leaves the other, and the server
// passes both to its observer. The same holds for the TLS stack, QoS stack and filter below.
void ipcServerOptionsSetInStack(ipcServerOptions **opt, inStack *inStack)
{
    PB_ASSERT(inStack);
    setFixed(opt, kInStack, inStackObj(inStack));
}

// Deleting is an edit as well, so a shared options object is made private first.
void ipcServerOptionsDelInStack(ipcServerOptions **opt) { setFixed(opt, kInStack, nullptr); }

insStack *ipcServerOptionsInsStack(ipcServerOptions *opt) { return insStackFrom(fixed(opt, kInsStack)); }
PB_BOOL ipcServerOptionsHasInsStack(ipcServerOptions *opt) { return hasFixed(opt, kInsStack); }

void ipcServerOptionsSetInsStack(ipcServerOptions **opt, insStack *insStack)
{
    PB_ASSERT(insStack);
    setFixed(opt, kInsStack, insStackObj(insStack));
}

void ipcServerOptionsDelInsStack(ipcServerOptions **opt) { setFixed(opt, kInsStack, nullptr); }

inQosStack *ipcServerOptionsInQosStack(ipcServerOptions *opt) { return inQosStackFrom(fixed(opt, kInQosStack)); }
PB_BOOL ipcServerOptionsHasInQosStack(ipcServerOptions *opt) { return hasFixed(opt, kInQosStack); }

void ipcServerOptionsSetInQosStack(ipcServerOptions **opt, inQosStack *inQosStack)
{
    PB_ASSERT(inQosStack);
    setFixed(opt, kInQosStack, inQosStackObj(inQosStack));
}

void ipcServerOptionsDelInQosStack(ipcServerOptions **opt) { setFixed(opt, kInQosStack, nullptr); }

inFilter *ipcServerOptionsInFilter(ipcServerOptions *opt) { return inFilterFrom(fixed(opt, kInFilter)); }
PB_BOOL ipcServerOptionsHasInFilter(ipcServerOptions *opt) { return hasFixed(opt, kInFilter); }

void ipcServerOptionsSetInFilter(ipcServerOptions **opt, inFilter *inFilter)
{
    PB_ASSERT(inFilter);
    setFixed(opt, kInFilter, inFilterObj(inFilter));
}

void ipcServerOptionsDelInFilter(ipcServerOptions **opt) { setFixed(opt, kInFilter, nullptr); }

pbString *ipcServerOptionsInStackName(ipcServerOptions *opt) { return text(opt, kInStackName); }
PB_BOOL ipcServerOptionsHasInStackName(ipcServerOptions *opt) { return PB_BOOL_FROM(slot(opt, kInStackName).text); }

// The name must pass the same check that the settings table names for this member, so a bad one
// stops at the assertion and never reaches the slot.
void ipcServerOptionsSetInStackName(ipcServerOptions **opt, pbString *inStackName)
{
    PB_ASSERT(inStackName);
    PB_ASSERT(csObjectRecordNameOk( inStackName ));
    setText(opt, kInStackName, inStackName);
}

void ipcServerOptionsDelInStackName(ipcServerOptions **opt) { setText(opt, kInStackName, nullptr); }

pbString *ipcServerOptionsInsStackName(ipcServerOptions *opt) { return text(opt, kInsStackName); }
PB_BOOL ipcServerOptionsHasInsStackName(ipcServerOptions *opt) { return PB_BOOL_FROM(slot(opt, kInsStackName).text); }

void ipcServerOptionsSetInsStackName(ipcServerOptions **opt, pbString *insStackName)
{
    PB_ASSERT(insStackName);
    PB_ASSERT(csObjectRecordNameOk( insStackName ));
    setText(opt, kInsStackName, insStackName);
}

void ipcServerOptionsDelInsStackName(ipcServerOptions **opt) { setText(opt, kInsStackName, nullptr); }

pbString *ipcServerOptionsInQosStackName(ipcServerOptions *opt) { return text(opt, kInQosStackName); }

PB_BOOL ipcServerOptionsHasInQosStackName(ipcServerOptions *opt)
{
    return PB_BOOL_FROM(slot(opt, kInQosStackName).text);
}

void ipcServerOptionsSetInQosStackName(ipcServerOptions **opt, pbString *inQosStackName)
{
    PB_ASSERT(inQosStackName);
    PB_ASSERT(csObjectRecordNameOk( inQosStackName ));
    setText(opt, kInQosStackName, inQosStackName);
}

void ipcServerOptionsDelInQosStackName(ipcServerOptions **opt) { setText(opt, kInQosStackName, nullptr); }

pbString *ipcServerOptionsInFilterName(ipcServerOptions *opt) { return text(opt, kInFilterName); }
PB_BOOL ipcServerOptionsHasInFilterName(ipcServerOptions *opt) { return PB_BOOL_FROM(slot(opt, kInFilterName).text); }

void ipcServerOptionsSetInFilterName(ipcServerOptions **opt, pbString *inFilterName)
{
    PB_ASSERT(inFilterName);
    PB_ASSERT(csObjectRecordNameOk( inFilterName ));
    setText(opt, kInFilterName, inFilterName);
}

void ipcServerOptionsDelInFilterName(ipcServerOptions **opt) { setText(opt, kInFilterName, nullptr); }

// The effective port: at its default it already reflects the transport, so callers need not work
// it out.
PB_INT ipcServerOptionsPort(ipcServerOptions *opt) { return slot(opt, kPort).value; }
PB_BOOL ipcServerOptionsPortDefault(ipcServerOptions *opt) { return PB_BOOL_FROM(slot(opt, kPort).isDefault); }

// An explicit port stops following the transport, so followTransport() is not called here.
void ipcServerOptionsSetPort(ipcServerOptions **opt, PB_INT port)
{
    PB_ASSERT(IN_TCP_PORT_OK( port ));
    po::setValue(edit(opt)->slots[kPort], port);
}

void ipcServerOptionsSetPortDefault(ipcServerOptions **opt)
{
    ipcServerOptions *options = edit(opt);
    po::setDefault(options->slots[kPort], kSettings[kPort]);
    // The table's default is the TLS port. With TCP chosen, the line above leaves 12100 and this
    // call corrects it to 12101.
    followTransport(options);
}

PB_INT ipcServerOptionsMaxFrameSize(ipcServerOptions *opt) { return slot(opt, kMaxFrameSize).value; }
// Only -1 means no maximum; 0 is a valid setting and counts as having one.
PB_BOOL ipcServerOptionsHasMaxFrameSize(ipcServerOptions *opt) { return PB_BOOL_FROM(slot(opt, kMaxFrameSize).value != -1); }

PB_BOOL ipcServerOptionsMaxFrameSizeDefault(ipcServerOptions *opt)
{
    return PB_BOOL_FROM(slot(opt, kMaxFrameSize).isDefault);
}

void ipcServerOptionsSetMaxFrameSize(ipcServerOptions **opt, PB_INT maxFrameSize)
{
    // This keeps -1 out, so the setter cannot remove the maximum by accident;
    // ipcServerOptionsDelMaxFrameSize() does that.
    PB_ASSERT(maxFrameSize >= 0);
    po::setValue(edit(opt)->slots[kMaxFrameSize], maxFrameSize);
}

// Removing the maximum is not the same as resetting it: this stores -1, while
// ipcServerOptionsSetMaxFrameSizeDefault() brings back 40000000.
void ipcServerOptionsDelMaxFrameSize(ipcServerOptions **opt) { po::setValue(edit(opt)->slots[kMaxFrameSize], -1); }

void ipcServerOptionsSetMaxFrameSizeDefault(ipcServerOptions **opt)
{
    po::setDefault(edit(opt)->slots[kMaxFrameSize], kSettings[kMaxFrameSize]);
}

}  // extern "C"
