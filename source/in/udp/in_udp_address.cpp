/* UDP addresses: the checks of their own operations; what TCP and UDP addresses share is in
   in_transport_address_private.h. */
#include "in/base/in_address_private.h"
#include "in/udp/in_udp_address.h"
#include "in/udp/in_udp_address_internal.h"

#include "in/base/in_transport_address_private.h"

// Pairs a retained IP address with a port from 1 to 65535 and leaves comparison, text and
// conversion to code shared with TCP addresses. Every new object passes through inUdpAddressCreate
// and its checks. Setters first make the caller's object private, then drop its text, then write.
struct inUdpAddress : in::transport::Fields {};

PB_TYPE_DEFINE(in, IN_UDP_ADDRESS, inUdpAddress, inUdpAddress, in::transport::freeFields, in::transport::compare,
               in::transport::toString);

extern "C" {

inUdpAddress *inUdpAddressCreate(inAddress *ina, PB_INT port)
{
    PB_ASSERT(ina);
    PB_ASSERT(IN_UDP_PORT_OK( port ));
    inUdpAddress *udpa = inUdpAddressCreateObj();
    udpa->address = inAddressRetain(ina);
    udpa->port = port;
    return udpa;
}

inUdpAddress *inUdpAddressCreateFrom(inUdpAddress *source)
{
    PB_ASSERT(source);
    // The IP address is shared by reference; only the outer object is new.
    return inUdpAddressCreate(source->address, source->port);
}

inAddress *inUdpAddressAddress(inUdpAddress *udpa)
{
    PB_ASSERT(udpa);
    return inAddressRetain(udpa->address);
}

PB_INT inUdpAddressPort(inUdpAddress *udpa)
{
    PB_ASSERT(udpa);
    return udpa->port;
}

void inUdpAddressSetAddress(inUdpAddress **udpa, inAddress *ina)
{
    PB_ASSERT(udpa);
    PB_ASSERT(*udpa);
    PB_ASSERT(ina);
    // dropText comes before the write because text made for the old address would no longer match.
    pb::replace(&in::transport::dropText(pb::makePrivate(udpa, inUdpAddressCreateFrom))->address, inAddressRetain(ina));
}

void inUdpAddressSetPort(inUdpAddress **udpa, PB_INT port)
{
    PB_ASSERT(udpa);
    PB_ASSERT(*udpa);
    PB_ASSERT(IN_UDP_PORT_OK( port ));
    in::transport::dropText(pb::makePrivate(udpa, inUdpAddressCreateFrom))->port = port;
}

pbStore *inUdpAddressStore(inUdpAddress *udpa)
{
    PB_ASSERT(udpa);
    return in::transport::store(udpa);
}

inUdpAddress *inUdpAddressTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    pb::Ref<inAddress> address;
    // Has no initial value; it is read only when restore has succeeded and filled it.
    PB_INT port;
    return in::transport::restore(store, &address, &port) ? inUdpAddressCreate(address.get(), port) : nullptr;
}

void in___UdpAddressConvertToSockaddr(inUdpAddress *udpa, void *dest, PB_INT *length)
{
    PB_ASSERT(udpa);
    // The IP address writes the whole socket address, and the port is handed along for it to
    // place.
    in___AddressConvertToSockaddr(udpa->address, dest, length, udpa->port);
}

PB_BOOL in___UdpAddressTryConvertFromSockaddr(inUdpAddress **udpa, const void *sa, PB_INT salen)
{
    PB_ASSERT(udpa);
    // The shared conversion creates or changes the object through these three, so the checks and
    // the copy-on-write of this type apply there too.
    static const in::transport::Ops<inUdpAddress> ops = {inUdpAddressCreate, inUdpAddressSetAddress,
                                                          inUdpAddressSetPort};
    return PB_BOOL_FROM(in::transport::tryConvertFromSockaddr(udpa, sa, salen, ops));
}

}  // extern "C"
