/* SANs: creation, store form, order and the match with wildcards. */
#include "cry/x509/cry_x509_san.h"

#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_idna_internal.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

// Holds one name as a type plus the one field that belongs to it, the other staying null; the
// creation functions set both together, and the rest of the code relies on that pairing. Text from
// a host or a store is checked first and then passed to those same functions, so bad input ends as
// null before an object is made. Two relations exist side by side: sanCompare gives the strict
// order that sets are sorted by, while cryX509SanEqualsWildcard compares as domain names and may
// let a wildcard stand for a label.
struct cryX509San {
    pbObj obj;
    PB_INT type;
    pbString *dnsName;
    inAddress *ipAddress;
};

namespace {

// One of the two fields is null in a finished SAN, hence the tests before each release.
void sanFree(pbObj *obj)
{
    auto *san = (cryX509San *)obj;
    if (san->dnsName) pbStringRelease(san->dnsName);
    if (san->ipAddress) inAddressRelease(san->ipAddress);
    san->dnsName = nullptr;
    san->ipAddress = nullptr;
}

template <class T, PB_INT (*compare)(T *, T *)>
PB_INT compareOptional(T *a, T *b)
{
    // An absent value sorts before a present one and two absent ones are equal: with only b set
    // the result is 0 - 1 = -1.
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    return compare(a, b);
}

PB_INT sanCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (cryX509San *)objA, *b = (cryX509San *)objB;
    // The type decides first, so DNS names (0) come before IP addresses (1). Past this line both
    // SANs have the same field set, and the other comparison sees two nulls and gives 0.
    if (a->type != b->type) return a->type < b->type ? -1 : 1;
    // The names are ordered as strings, not by inDnsIdnaDomainNameEquals, so two SANs that match
    // need not compare as 0 here.
    if (PB_INT c = compareOptional<pbString, pbStringCompare>(a->dnsName, b->dnsName)) return c;
    return compareOptional<inAddress, inAddressCompare>(a->ipAddress, b->ipAddress);
}

pbString *sanToString(pbObj *obj)
{
    auto *san = (cryX509San *)obj;
    if (san->dnsName) return pbStringRetain(san->dnsName);
    return inAddressToString(san->ipAddress);
}

bool startsWithWildcard(pbString *name)
{
    // The length test comes first so that both character reads stay inside the string.
    return pbStringLength(name) >= 2 && pbStringCharAt(name, 0) == '*' && pbStringCharAt(name, 1) == '.';
}

// pattern begins with "*.". What follows must be two labels or more: a wildcard over a single
// label (a top-level domain) would stand for every name below it, and an empty rest for none.
bool wildcardMatches(pbString *pattern, pbString *name)
{
    // Dropping the two characters "*." leaves the part that must agree: "*.example.com" gives
    // "example.com", with two labels, while "*.com" gives "com" and fails the test below.
    auto rest = pb::adopt(pbStringCreateFromTrailing(pattern, pbStringLength(pattern) - 2));
    auto restLabels = pb::adopt(in___DnsIdnaLabelsTrySplit(rest.get(), PB_TRUE, PB_FALSE));
    if (!restLabels || pbVectorLength(restLabels.get()) < 2) return false;
    auto labels = pb::adopt(in___DnsIdnaLabelsTrySplit(name, PB_TRUE, PB_FALSE));
    if (!labels || pbVectorLength(labels.get()) < 2) return false;
    pbVectorDelAt(labels.ptr(), 0);
    auto parent = pb::adopt(in___DnsIdnaLabelsCompose(labels.get()));
    return inDnsIdnaDomainNameEquals(parent.get(), rest.get());
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_SAN, cryX509San, cryX509San, sanFree, sanCompare, sanToString);

extern "C" {

cryX509San *cryX509SanCreateDnsName(pbString *idn)
{
    PB_ASSERT(idn);
    // A bad name breaks the contract and is not reported as null, so code with unchecked text has
    // to test it first, as cryX509SanTryCreateFromHost and cryX509SanTryRestore do.
    PB_ASSERT(inDnsIdnaDomainNameOk( idn ));
    cryX509San *san = cryX509SanCreateObj();
    san->type = CRY_X509_SAN_TYPE_DNS_NAME;
    san->dnsName = pbStringRetain(idn);
    return san;
}

cryX509San *cryX509SanCreateIpAddress(inAddress *address)
{
    PB_ASSERT(address);
    cryX509San *san = cryX509SanCreateObj();
    san->type = CRY_X509_SAN_TYPE_IP_ADDRESS;
    san->ipAddress = inAddressRetain(address);
    return san;
}

cryX509San *cryX509SanTryCreateFromHost(pbString *host)
{
    PB_ASSERT(host);
    if (auto address = pb::adopt(inAddressTryCreateFromHost(host))) return cryX509SanCreateIpAddress(address.get());
    return inDnsIdnaDomainNameOk(host) ? cryX509SanCreateDnsName(host) : nullptr;
}

PB_INT cryX509SanType(cryX509San *san)
{
    PB_ASSERT(san);
    return san->type;
}

pbString *cryX509SanDnsName(cryX509San *san)
{
    PB_ASSERT(san);
    return san->dnsName ? pbStringRetain(san->dnsName) : nullptr;
}

inAddress *cryX509SanIpAddress(cryX509San *san)
{
    PB_ASSERT(san);
    return san->ipAddress ? inAddressRetain(san->ipAddress) : nullptr;
}

pbStore *cryX509SanStore(cryX509San *san)
{
    PB_ASSERT(san);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "type", -1, pb::adopt(cryX509SanTypeToString(san->type)).get());
    if (san->dnsName) pbStoreSetValueCstr(store.ptr(), "dnsName", -1, san->dnsName);
    if (san->ipAddress)
        pbStoreSetValueCstr(store.ptr(), "ipAddress", -1, pb::adopt(inAddressToString(san->ipAddress)).get());
    return store.release();
}

cryX509San *cryX509SanTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto typeText = pb::adopt(pbStoreValueCstr(store, "type", -1));
    if (!typeText) return nullptr;
    // An unknown type name reads as -1 and lands in the default case. Only the member that belongs
    // to the type is looked at; a stray one of the other kind is ignored.
    switch (cryX509SanTypeFromString(typeText.get())) {
    case CRY_X509_SAN_TYPE_DNS_NAME: {
        auto name = pb::adopt(pbStoreValueCstr(store, "dnsName", -1));
        return name && inDnsIdnaDomainNameOk(name.get()) ? cryX509SanCreateDnsName(name.get()) : nullptr;
    }
    case CRY_X509_SAN_TYPE_IP_ADDRESS: {
        auto text = pb::adopt(pbStoreValueCstr(store, "ipAddress", -1));
        auto address = pb::adopt(text ? inAddressTryCreateFromString(text.get()) : nullptr);
        return address ? cryX509SanCreateIpAddress(address.get()) : nullptr;
    }
    default:
        return nullptr;
    }
}

PB_BOOL cryX509SanEqualsWildcard(cryX509San *sanA, cryX509San *sanB, PB_BOOL wildcardSwitch)
{
    PB_ASSERT(sanA);
    PB_ASSERT(sanB);
    // A DNS name whose text looks like an address therefore never matches an IP SAN.
    if (sanA->type != sanB->type) return PB_FALSE;
    if (sanA->type == CRY_X509_SAN_TYPE_IP_ADDRESS) return inAddressEquals(sanA->ipAddress, sanB->ipAddress);
    pbString *nameA = sanA->dnsName, *nameB = sanB->dnsName;
    // Plain equality is tried before the switch is looked at, so two identical wildcard names
    // match even with wildcards turned off.
    if (inDnsIdnaDomainNameEquals(nameA, nameB)) return PB_TRUE;
    if (!wildcardSwitch) return PB_FALSE;
    if (startsWithWildcard(nameA)) return wildcardMatches(nameA, nameB);
    // Reached only when nameA is no wildcard; the arguments are swapped because wildcardMatches
    // wants the pattern first.
    if (startsWithWildcard(nameB)) return wildcardMatches(nameB, nameA);
    return PB_FALSE;
}

}  // extern "C"
