/* What TCP and UDP addresses share: both are an address and a port 1..65535 with the same order,
   text, store form and socket-address conversions. Each type's file defines its struct with the
   fields below and calls these; its own checks stay in its own functions. */
#pragma once

#include "in/base/in_address.h"
#include "in/base/in_address_private.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"

namespace in::transport {

/* The fields every transport address starts with after its object header. */
struct Fields {
    pbObj obj;
    inAddress *address;
    PB_INT port;
    pbString *text; /* host:port, made at the first toString; traces ask several times per address */
};

/* Each type's struct derives from Fields and adds nothing. */
template <class T>
Fields *fields(T *obj)
{
    static_assert(sizeof(T) == sizeof(Fields), "a transport address is an address and a port");
    return static_cast<Fields *>(obj);
}

/* Before a setter changes a private object in place: its text no longer holds. */
inline Fields *dropText(Fields *f)
{
    if (f->text) pbStringRelease(f->text);
    f->text = nullptr;
    return f;
}

inline void freeFields(pbObj *obj)
{
    auto *f = reinterpret_cast<Fields *>(obj);
    if (f->address) inAddressRelease(f->address);
    f->address = nullptr;
    dropText(f);
}

inline PB_INT compare(pbObj *objA, pbObj *objB)
{
    auto *a = reinterpret_cast<Fields *>(objA), *b = reinterpret_cast<Fields *>(objB);
    if (PB_INT c = inAddressCompare(a->address, b->address)) return c;
    return a->port < b->port ? -1 : a->port > b->port ? 1 : 0;
}

/* host:port, IPv6 in brackets. */
inline pbString *toString(pbObj *obj)
{
    auto *f = reinterpret_cast<Fields *>(obj);
    return pbStringRetain(pb::madeOnce(&f->text, [f] {
        return pbStringCreateFromFormatCstr("%~s:%i", -1, inAddressToHost(f->address), f->port);
    }));
}

inline pbStore *store(Fields *f)
{
    auto result = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(result.ptr(), "address", -1, pb::adopt(inAddressToString(f->address)).get());
    pbStoreSetValueIntCstr(result.ptr(), "port", -1, f->port);
    return result.release();
}

/* The address and port a store holds, when both are valid. */
inline bool restore(pbStore *store, pb::Ref<inAddress> *address, PB_INT *port)
{
    auto text = pb::adopt(pbStoreValueCstr(store, "address", -1));
    if (!text) return false;
    auto parsed = pb::adopt(inAddressTryCreateFromString(text.get()));
    PB_INT value;
    if (!parsed || !pbStoreValueIntCstr(store, &value, "port", -1) || value < 1 || value > 65535) return false;
    *address = parsed;
    *port = value;
    return true;
}

/* The type's own create and setters, which hold its checks. */
template <class T>
struct Ops {
    T *(*create)(inAddress *address, PB_INT port);
    void (*setAddress)(T **obj, inAddress *address);
    void (*setPort)(T **obj, PB_INT port);
};

/* Reads a socket address into the caller's variable; a value that did not change is neither
   copied nor replaced. A family other than IPv4 and IPv6, or port 0 (no transport address has
   it), empties the variable and gives false. */
template <class T>
bool tryConvertFromSockaddr(T **obj, const void *sa, PB_INT salen, const Ops<T> &ops)
{
    auto address = *obj ? pb::retain(fields(*obj)->address) : pb::Ref<inAddress>();
    PB_INT port;
    if (!in___AddressTryConvertFromSockaddr(address.ptr(), sa, salen, &port) || port == 0) {
        pb::replace(obj, nullptr);
        return false;
    }
    if (!*obj) {
        *obj = ops.create(address.get(), port);
        return true;
    }
    if (address.get() != fields(*obj)->address) ops.setAddress(obj, address.get());
    if (port != fields(*obj)->port) ops.setPort(obj, port);
    return true;
}

}  // namespace in::transport
