/* TCP addresses: the checks of their own operations; what TCP and UDP addresses share is in
   in_transport_address_private.h. */
#include "in/base/in_address_private.h"
#include "in/tcp/in_tcp_address.h"
#include "in/tcp/in_tcp_address_private.h"

#include "in/base/in_transport_address_private.h"

// Gives the fields shared by transport addresses a type of their own, with TCP's port check in
// front. Creation and the port setter assert the range, while comparison, text, store form and
// sockaddr conversion are passed on to the shared code. Setters work through a pointer to the
// caller's pointer, as a change may put a different object there.
struct inTcpAddress : in::transport::Fields {};

PB_TYPE_DEFINE(in, IN_TCP_ADDRESS, inTcpAddress, inTcpAddress, in::transport::freeFields, in::transport::compare,
               in::transport::toString);

extern "C" {

inTcpAddress *inTcpAddressCreate(inAddress *ina, PB_INT port)
{
    PB_ASSERT(ina);
    // Ports 0 and 65536 both fail here, so an address without a port cannot be built.
    PB_ASSERT(IN_TCP_PORT_OK( port ));
    inTcpAddress *tcpa = inTcpAddressCreateObj();
    tcpa->address = inAddressRetain(ina);
    tcpa->port = port;
    return tcpa;
}

// The copy shares the source's inAddress by reference; the setters use it to get an object they
// may change.
inTcpAddress *inTcpAddressCreateFrom(inTcpAddress *source)
{
    PB_ASSERT(source);
    return inTcpAddressCreate(source->address, source->port);
}

inAddress *inTcpAddressAddress(inTcpAddress *tcpa)
{
    PB_ASSERT(tcpa);
    return inAddressRetain(tcpa->address);
}

PB_INT inTcpAddressPort(inTcpAddress *tcpa)
{
    PB_ASSERT(tcpa);
    return tcpa->port;
}

void inTcpAddressSetAddress(inTcpAddress **tcpa, inAddress *ina)
{
    PB_ASSERT(tcpa);
    PB_ASSERT(*tcpa);
    PB_ASSERT(ina);
    // From the inside out: obtain a private object, drop its text, which the change makes stale,
    // then swap the address.
    pb::replace(&in::transport::dropText(pb::makePrivate(tcpa, inTcpAddressCreateFrom))->address, inAddressRetain(ina));
}

void inTcpAddressSetPort(inTcpAddress **tcpa, PB_INT port)
{
    PB_ASSERT(tcpa);
    PB_ASSERT(*tcpa);
    PB_ASSERT(IN_TCP_PORT_OK( port ));
    in::transport::dropText(pb::makePrivate(tcpa, inTcpAddressCreateFrom))->port = port;
}

pbStore *inTcpAddressStore(inTcpAddress *tcpa)
{
    PB_ASSERT(tcpa);
    return in::transport::store(tcpa);
}

inTcpAddress *inTcpAddressTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    pb::Ref<inAddress> address;
    PB_INT port;
    // The port is read only after a successful restore, which sets it. The new object retains the
    // address itself, so the local reference can go.
    return in::transport::restore(store, &address, &port) ? inTcpAddressCreate(address.get(), port) : nullptr;
}

void in___TcpAddressConvertToSockaddr(inTcpAddress *tcpa, void *dest, PB_INT *length)
{
    PB_ASSERT(tcpa);
    in___AddressConvertToSockaddr(tcpa->address, dest, length, tcpa->port);
}

PB_BOOL in___TcpAddressTryConvertFromSockaddr(inTcpAddress **tcpa, const void *sa, PB_INT salen)
{
    PB_ASSERT(tcpa);
    // Hands the shared conversion this type's own constructor and setters.
    static const in::transport::Ops<inTcpAddress> ops = {inTcpAddressCreate, inTcpAddressSetAddress,
                                                          inTcpAddressSetPort};
    return PB_BOOL_FROM(in::transport::tryConvertFromSockaddr(tcpa, sa, salen, ops));
}

}  // extern "C"
