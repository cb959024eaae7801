/* The TLS probe's options: three nested stack options, each stored and restored by its own type,
   and the server, whose host is taken only in one of its two valid forms. */
#include "misc/probe_tls/misc_probe_tls_options.h"
#include "misc/probe_tls/misc_probe_tls_private.h"

#include "in/dns/in_dns_idna.h"
#include "in/tcp/in_tcp_address.h"
#include "ipc/function/ipc_function_payload_internal.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds a probe's settings as one reference-counted object that owns a reference to each member
// object. Create fills in defaults, Restore starts from those defaults and overlays what a store
// holds, and the payload decoder feeds Restore from a request. Setters and deleters take the
// address of the caller's pointer and go through editOptions, so the pointer may afterwards name a
// different object. Getters of objects hand out a new reference that the caller must release.
struct miscProbeTlsOptions {
    pbObj obj;
    inOptions *inOpts;
    struct insStackOptions *insOpts;
    struct cryX509StackOptions *cryOpts;
    // Null when absent. Address and host are independent: setting one does not clear the other, so
    // both may be present.
    inAddress *remoteInAddress;
    pbString *remoteHost;
    // Either -1 for absent or a port that passed IN_TCP_PORT_OK.
    PB_INT remotePort;
};

namespace {

// Drops the references the object owns; the address and the host may already be null here.
void probeTlsOptionsFree(pbObj *obj)
{
    auto *options = (struct miscProbeTlsOptions *)obj;
    pb::replace(&options->inOpts, nullptr);
    pb::replace(&options->insOpts, nullptr);
    pb::replace(&options->cryOpts, nullptr);
    pb::replace(&options->remoteInAddress, nullptr);
    pb::replace(&options->remoteHost, nullptr);
}

// Gives the caller an object it may write to. If the current one is shared, CreateFrom supplies
// the copy and *options is updated to it, so other holders keep seeing the old values. Every write
// to existing options must go through here.
struct miscProbeTlsOptions *editOptions(struct miscProbeTlsOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, miscProbeTlsOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC_PROBE_TLS_OPTIONS, miscProbeTlsOptions, struct miscProbeTlsOptions, probeTlsOptionsFree,
               nullptr, nullptr);

extern "C" {

PB_BOOL misc___ProbeTlsOptionsRemoteHostOk(pbString *host)
{
    PB_ASSERT(host);
    if (pb::adopt(inAddressTryCreateFromHost(host))) return PB_TRUE;
    return inDnsIdnaDomainNameOk(host);
}

// Null comes only from a payload that does not decode as a store. A store that decodes but holds
// unusable server members still gives options, with those members absent.
struct miscProbeTlsOptions *misc___ProbeTlsOptionsTryDecodePayload(pbBuffer *payload)
{
    PB_ASSERT(payload);
    ipc___FunctionPayload decoded = {};
    if (!ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_STORE, payload, &decoded)) return nullptr;
    // Restore must run before the clear below, because the store it reads belongs to the decoded
    // payload.
    struct miscProbeTlsOptions *options = miscProbeTlsOptionsRestore(decoded.store);
    ipc___FunctionPayloadClear(&decoded);
    return options;
}

struct miscProbeTlsOptions *miscProbeTlsOptionsCreate(void)
{
    auto options = pb::adopt(miscProbeTlsOptionsCreateObj());
    options->inOpts = inOptionsCreate();
    options->insOpts = insStackOptionsCreate();
    options->cryOpts = cryX509StackOptionsCreate();
    // Needs setting explicitly: a port of 0 would count as present in HasRemotePort, which
    // compares with -1 only.
    options->remotePort = -1;
    return options.release();
}

// A shallow copy: both objects refer to the same members. This is enough for copy-on-write, since
// a setter swaps a member's pointer in its own object and leaves the shared member untouched.
struct miscProbeTlsOptions *miscProbeTlsOptionsCreateFrom(struct miscProbeTlsOptions *source)
{
    PB_ASSERT(source);
    auto options = pb::adopt(miscProbeTlsOptionsCreateObj());
    // The stack options are retained without a null check, unlike the address and host below:
    // Create fills them and their setters refuse null.
    options->inOpts = inOptionsRetain(source->inOpts);
    options->insOpts = insStackOptionsRetain(source->insOpts);
    options->cryOpts = cryX509StackOptionsRetain(source->cryOpts);
    if (source->remoteInAddress) options->remoteInAddress = inAddressRetain(source->remoteInAddress);
    if (source->remoteHost) options->remoteHost = pbStringRetain(source->remoteHost);
    options->remotePort = source->remotePort;
    return options.release();
}

pbStore *miscProbeTlsOptionsStore(struct miscProbeTlsOptions *options, PB_BOOL full, PB_BOOL includePrivate)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(store.ptr(), "inOptions", -1, pb::adopt(inOptionsStore(options->inOpts, full)).get());
    pbStoreSetStoreCstr(store.ptr(), "insStackOptions", -1,
                        pb::adopt(insStackOptionsStore(options->insOpts, full)).get());
    // Only this member is given includePrivate; the other two stack options receive just full.
    pbStoreSetStoreCstr(store.ptr(), "cryX509StackOptions", -1,
                        pb::adopt(cryX509StackOptionsStore(options->cryOpts, full, includePrivate)).get());
    if (options->remoteInAddress)
        pbStoreSetValueCstr(store.ptr(), "remoteInAddress", -1,
                            pb::adopt(inAddressToString(options->remoteInAddress)).get());
    if (options->remoteHost) pbStoreSetValueCstr(store.ptr(), "remoteHost", -1, options->remoteHost);
    // An absent port, -1, fails the range check and so leaves no entry, which Restore reads back
    // as absent.
    if (IN_TCP_PORT_OK(options->remotePort)) pbStoreSetValueIntCstr(store.ptr(), "remotePort", -1, options->remotePort);
    return store.release();
}

struct miscProbeTlsOptions *miscProbeTlsOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Starting from the defaults means that a stack option whose sub-store is missing keeps its
    // default.
    auto options = pb::adopt(miscProbeTlsOptionsCreate());
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "inOptions", -1)))
        pb::replace(&options->inOpts, inOptionsRestore(sub.get()));
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "insStackOptions", -1)))
        pb::replace(&options->insOpts, insStackOptionsRestore(sub.get()));
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "cryX509StackOptions", -1)))
        pb::replace(&options->cryOpts, cryX509StackOptionsRestore(sub.get()));
    // Text that does not parse as an address gives null, so the result is the same as with no
    // entry.
    if (auto text = pb::adopt(pbStoreValueCstr(store, "remoteInAddress", -1)))
        pb::replace(&options->remoteInAddress, inAddressTryCreateFromString(text.get()));
    // A host that fails the check is dropped silently, whereas the setter asserts on it. A valid
    // one is moved in: release() hands over the reference already held, so no retain is needed.
    if (auto host = pb::adopt(pbStoreValueCstr(store, "remoteHost", -1)))
        if (misc___ProbeTlsOptionsRemoteHostOk(host.get())) pb::replace(&options->remoteHost, host.release());
    PB_INT port = -1;
    // With an entry of 70000 the range check fails and the port stays -1; with 443 it is taken.
    if (pbStoreValueIntCstr(store, &port, "remotePort", -1) && IN_TCP_PORT_OK(port)) options->remotePort = port;
    return options.release();
}

inOptions *miscProbeTlsOptionsInOptions(struct miscProbeTlsOptions *options)
{
    PB_ASSERT(options);
    return inOptionsRetain(options->inOpts);
}

struct insStackOptions *miscProbeTlsOptionsInsStackOptions(struct miscProbeTlsOptions *options)
{
    PB_ASSERT(options);
    return insStackOptionsRetain(options->insOpts);
}

struct cryX509StackOptions *miscProbeTlsOptionsCryX509StackOptions(struct miscProbeTlsOptions *options)
{
    PB_ASSERT(options);
    return cryX509StackOptionsRetain(options->cryOpts);
}

void miscProbeTlsOptionsSetInOptions(struct miscProbeTlsOptions **options, inOptions *inOptions)
{
    PB_ASSERT(inOptions);
    // The new reference is taken before replace drops the old one, so passing the object already
    // held is harmless. The other setters of objects follow the same pattern.
    pb::replace(&editOptions(options)->inOpts, inOptionsRetain(inOptions));
}

void miscProbeTlsOptionsSetInsStackOptions(struct miscProbeTlsOptions **options,
                                           struct insStackOptions *insStackOptions)
{
    PB_ASSERT(insStackOptions);
    pb::replace(&editOptions(options)->insOpts, insStackOptionsRetain(insStackOptions));
}

void miscProbeTlsOptionsSetCryX509StackOptions(struct miscProbeTlsOptions **options,
                                               struct cryX509StackOptions *cryOptions)
{
    PB_ASSERT(cryOptions);
    pb::replace(&editOptions(options)->cryOpts, cryX509StackOptionsRetain(cryOptions));
}

inAddress *miscProbeTlsOptionsRemoteInAddress(struct miscProbeTlsOptions *options)
{
    PB_ASSERT(options);
    return options->remoteInAddress ? inAddressRetain(options->remoteInAddress) : nullptr;
}

PB_BOOL miscProbeTlsOptionsHasRemoteInAddress(struct miscProbeTlsOptions *options)
{
    PB_ASSERT(options);
    return options->remoteInAddress ? PB_TRUE : PB_FALSE;
}

void miscProbeTlsOptionsSetRemoteInAddress(struct miscProbeTlsOptions **options, inAddress *ina)
{
    PB_ASSERT(ina);
    pb::replace(&editOptions(options)->remoteInAddress, inAddressRetain(ina));
}

// Deleting an address that is already absent is allowed, but still goes through editOptions and
// may therefore copy a shared object.
void miscProbeTlsOptionsDelRemoteInAddress(struct miscProbeTlsOptions **options)
{
    pb::replace(&editOptions(options)->remoteInAddress, nullptr);
}

pbString *miscProbeTlsOptionsRemoteHost(struct miscProbeTlsOptions *options)
{
    PB_ASSERT(options);
    return options->remoteHost ? pbStringRetain(options->remoteHost) : nullptr;
}

PB_BOOL miscProbeTlsOptionsHasRemoteHost(struct miscProbeTlsOptions *options)
{
    PB_ASSERT(options);
    return options->remoteHost ? PB_TRUE : PB_FALSE;
}

void miscProbeTlsOptionsSetRemoteHost(struct miscProbeTlsOptions **options, pbString *host)
{
    // Checked before editOptions, so that a host in neither form never reaches the object.
    PB_ASSERT(misc___ProbeTlsOptionsRemoteHostOk( host ));
    pb::replace(&editOptions(options)->remoteHost, pbStringRetain(host));
}

void miscProbeTlsOptionsDelRemoteHost(struct miscProbeTlsOptions **options)
{
    pb::replace(&editOptions(options)->remoteHost, nullptr);
}

PB_INT miscProbeTlsOptionsRemotePort(struct miscProbeTlsOptions *options)
{
    PB_ASSERT(options);
    return options->remotePort;
}

PB_BOOL miscProbeTlsOptionsHasRemotePort(struct miscProbeTlsOptions *options)
{
    PB_ASSERT(options);
    // Comparing with -1 suffices because Restore and the setter admit only ports in range.
    return options->remotePort != -1 ? PB_TRUE : PB_FALSE;
}

void miscProbeTlsOptionsSetRemotePort(struct miscProbeTlsOptions **options, PB_INT port)
{
    PB_ASSERT(IN_TCP_PORT_OK( port ));
    editOptions(options)->remotePort = port;
}

void miscProbeTlsOptionsDelRemotePort(struct miscProbeTlsOptions **options) { editOptions(options)->remotePort = -1; }

}  // extern "C"
