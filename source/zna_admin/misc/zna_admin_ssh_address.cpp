/* The SSH listen address value and its line in sshd_config. Values without an address sort
   first: their "Port" lines must come before the "ListenAddress" lines without a port. */
#include <utility>

#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_ssh.h"
#include "zna_admin/misc/zna_admin_ssh_private.h"

// Holds one listen endpoint as a copy-on-write value and converts it to and from a store and a
// configuration line. Setters first obtain a private copy through privateSshAddress, so other
// holders of the value see no change. A missing address is null and a missing port is -1, and both
// may be missing at once. Restoring from a store drops bad fields without a word, while
// znaAdmin___SshAddressStoreOk judges the same store strictly, so code that wants to refuse bad
// input has to ask it first.
struct znaAdminSshAddress {
    pbObj obj;
    inAddress *address;
    PB_INT port;
};

namespace {

// Also serves as the test for a port being set, since -1 fails it.
bool sshPortOk(PB_INT port) { return port >= 1 && port <= 65535; }

void freeSshAddress(pbObj *obj)
{
    auto *value = znaAdminSshAddressFrom(obj);
    if (value->address) inAddressRelease(value->address);
    value->address = nullptr;
}

PB_INT compareSshAddress(pbObj *objA, pbObj *objB)
{
    auto *a = znaAdminSshAddressFrom(objA), *b = znaAdminSshAddressFrom(objB);
    if (!a->address != !b->address) return a->address ? 1 : -1;
    if (a->address) {
        const PB_INT order = pbObjCompare(inAddressObj(a->address), inAddressObj(b->address));
        if (order) return order;
    }
    return a->port < b->port ? -1 : a->port > b->port ? 1 : 0;
}

pbString *sshAddressText(pbObj *obj)
{
    auto *value = znaAdminSshAddressFrom(obj);
    if (!value->address) return pbStringCreateFromFormatCstr(":%i", -1, value->port);
    return pbStringCreateFromFormatCstr("%~s:%i", -1, inAddressToHost(value->address), value->port);
}

// May put a copy in the caller's pointer, so edits must go through the returned pointer and not
// one fetched earlier.
znaAdminSshAddress *privateSshAddress(znaAdminSshAddress **value)
{
    PB_ASSERT(value);
    PB_ASSERT(*value);
    return pb::makePrivate(value, znaAdminSshAddressCreateFrom);
}

/* The port a text begins with (white space and a sign allowed), when it is 1..65535. */
PB_INT sshLeadingPort(pbString *text)
{
    PB_INT port = -1;
    if (!pbStringScanInt(text, 0, -1, 10, &port, nullptr) || !sshPortOk(port)) return -1;
    return port;
}

// The caller owns the result and must pass a range that lies within the text.
pbString *sshTrimmed(pbString *text, PB_INT offset, PB_INT count)
{
    pbString *part = pbStringCreateFromInner(text, offset, count);
    pbStringTrim(&part);
    return part;
}

/* The trimmed text between a leading "[" and a trailing "]", or null. */
pbString *sshBracketed(pbString *text)
{
    if (pbStringLength(text) < 2 || !pbStringBeginsWithChar(text, '[') || !pbStringEndsWithChar(text, ']'))
        return nullptr;
    return sshTrimmed(text, 1, pbStringLength(text) - 2);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_SSH_ADDRESS, znaAdminSshAddress, znaAdminSshAddress, freeSshAddress,
               compareSshAddress, sshAddressText);

extern "C" {

znaAdminSshAddress *znaAdminSshAddressCreate(inAddress *address, PB_INT port)
{
    PB_ASSERT(port == -1 || sshPortOk(port));
    auto *value = znaAdminSshAddressCreateObj();
    value->address = address ? inAddressRetain(address) : nullptr;
    value->port = port;
    return value;
}

// Shares the address by reference instead of copying it; that works because the setters swap the
// pointer and do not edit the address itself.
znaAdminSshAddress *znaAdminSshAddressCreateFrom(znaAdminSshAddress *source)
{
    PB_ASSERT(source);
    return znaAdminSshAddressCreate(source->address, source->port);
}

pbStore *znaAdminSshAddressStore(znaAdminSshAddress *value)
{
    PB_ASSERT(value);
    auto store = pb::adopt(pbStoreCreate());
    if (value->address)
        pbStoreSetValueCstr(store.ptr(), "address", -1, pb::adopt(inAddressToString(value->address)).get());
    if (sshPortOk(value->port)) pbStoreSetValueIntCstr(store.ptr(), "port", -1, value->port);
    return store.release();
}

znaAdminSshAddress *znaAdminSshAddressRestore(pbStore *store)
{
    PB_ASSERT(store);
    pb::Ref<inAddress> address;
    if (auto text = pb::adopt(pbStoreValueCstr(store, "address", -1)))
        address = pb::adopt(inAddressTryCreateFromString(text.get()));
    PB_INT port = -1;
    // A number out of range, such as 70000, may already stand in port, so it is reset to -1 before
    // the create function asserts on it.
    if (!pbStoreValueIntCstr(store, &port, "port", -1) || !sshPortOk(port)) port = -1;
    return znaAdminSshAddressCreate(address.get(), port);
}

// The strict counterpart of znaAdminSshAddressRestore: a key that is present must hold a good
// value, and at least one of the two must be present. A lone port of 70000 is refused here, where
// the restore yields a value with neither part.
PB_BOOL znaAdmin___SshAddressStoreOk(pbStore *store)
{
    PB_ASSERT(store);
    // Presence is asked separately so that an absent key, which is allowed, differs from one whose
    // value cannot be read.
    const bool hasAddress = pbStoreHasAddressCstr(store, "address", -1);
    const bool hasPort = pbStoreHasAddressCstr(store, "port", -1);
    if (hasAddress) {
        auto text = pb::adopt(pbStoreValueCstr(store, "address", -1));
        if (!text || !pb::adopt(inAddressTryCreateFromString(text.get()))) return PB_FALSE;
    }
    PB_INT port = -1;
    if (hasPort && (!pbStoreValueIntCstr(store, &port, "port", -1) || !sshPortOk(port))) return PB_FALSE;
    return PB_BOOL_FROM(hasAddress || hasPort);
}

// Returns a reference of its own, which the caller releases, or null when no address is set.
inAddress *znaAdminSshAddressAddress(znaAdminSshAddress *value)
{
    PB_ASSERT(value);
    return value->address ? inAddressRetain(value->address) : nullptr;
}

PB_BOOL znaAdminSshAddressHasAddress(znaAdminSshAddress *value)
{
    PB_ASSERT(value);
    return PB_BOOL_FROM(value->address != nullptr);
}

void znaAdminSshAddressSetAddress(znaAdminSshAddress **value, inAddress *address)
{
    PB_ASSERT(address);
    auto *own = privateSshAddress(value);
    inAddress *old = own->address;
    // The new address is retained before the old one is released, so setting the address already
    // held cannot free it in between.
    own->address = inAddressRetain(address);
    if (old) inAddressRelease(old);
}

void znaAdminSshAddressDelAddress(znaAdminSshAddress **value)
{
    auto *own = privateSshAddress(value);
    if (own->address) inAddressRelease(own->address);
    own->address = nullptr;
}

PB_INT znaAdminSshAddressPort(znaAdminSshAddress *value)
{
    PB_ASSERT(value);
    return value->port;
}

PB_BOOL znaAdminSshAddressHasPort(znaAdminSshAddress *value)
{
    PB_ASSERT(value);
    return PB_BOOL_FROM(sshPortOk(value->port));
}

void znaAdminSshAddressSetPort(znaAdminSshAddress **value, PB_INT port)
{
    PB_ASSERT(sshPortOk(port));
    privateSshAddress(value)->port = port;
}

void znaAdminSshAddressDelPort(znaAdminSshAddress **value) { privateSshAddress(value)->port = -1; }

pbString *znaAdminSshAddressToConfig(znaAdminSshAddress *value)
{
    PB_ASSERT(value);
    if (value->address && sshPortOk(value->port))
        return pbStringCreateFromFormatCstr("ListenAddress %~s:%i", -1, inAddressToHost(value->address), value->port);
    if (value->address) return pbStringCreateFromFormatCstr("ListenAddress %~s", -1, inAddressToHost(value->address));
    if (sshPortOk(value->port)) return pbStringCreateFromFormatCstr("Port %i", -1, value->port);
    return pbStringCreate();
}

znaAdminSshAddress *znaAdminSshAddressFromConfig(pbString *line)
{
    PB_ASSERT(line);
    const PB_INT length = pbStringLength(line);
    if (pbStringBeginsWithCstr(line, "ListenAddress", -1)) {
        if (length < 14) return nullptr;
        // 14 is the 13 letters of the keyword and one separator; the length test above keeps the
        // count from going negative.
        auto rest = pb::adopt(sshTrimmed(line, 14, length - 14));
        // The whole text is tried before any split at a colon: 2001:db8::1:22 is an address in
        // itself and would otherwise be read as 2001:db8::1 with port 22.
        if (auto whole = pb::adopt(inAddressTryCreateFromString(rest.get())))
            return znaAdminSshAddressCreate(whole.get(), -1);
        // An IPv6 address without port as this module writes it: in brackets.
        if (auto bracketed = pb::adopt(sshBracketed(rest.get())))
            if (auto inner = pb::adopt(inAddressTryCreateFromString(bracketed.get())))
                return znaAdminSshAddressCreate(inner.get(), -1);
        // With a port, the last colon separates it: "[::1]:22" gives "[::1]" and "22", and the
        // brackets come off before the address is parsed.
        const PB_INT colon = pbStringFindCharFromRight(rest.get(), -1, ':');
        if (colon < 0) return nullptr;
        auto host = pb::adopt(sshTrimmed(rest.get(), 0, colon));
        auto portText = pb::adopt(sshTrimmed(rest.get(), colon + 1, pbStringLength(rest.get()) - colon - 1));
        if (auto bracketed = pb::adopt(sshBracketed(host.get()))) host = std::move(bracketed);
        auto address = pb::adopt(inAddressTryCreateFromString(host.get()));
        const PB_INT port = sshLeadingPort(portText.get());
        // Both parts are required here; a host name in place of an IP address gives null.
        return address && port > 0 ? znaAdminSshAddressCreate(address.get(), port) : nullptr;
    }
    if (pbStringBeginsWithCstr(line, "Port", -1)) {
        if (length < 5) return nullptr;
        // Skips the four letters and one separator, so "Port 22" leaves "22".
        auto rest = pb::adopt(pbStringCreateFromInner(line, 5, length - 5));
        const PB_INT port = sshLeadingPort(rest.get());
        return port > 0 ? znaAdminSshAddressCreate(nullptr, port) : nullptr;
    }
    return nullptr;
}

}  // extern "C"
