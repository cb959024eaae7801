/* Address and interface choice: one snapshot of the interface list and states, then candidates,
   filters and scores on those values alone, so no lock is held across interfaces. */
#include "in/nw/in_nw_util_private.h"

#include <vector>

#include "in/in_private.h"
#include "in/nw/in_nw_interfaces_linux.h"
#include "pb/base/pb_dict.h"

namespace {

// Owns its references, so an entry stays valid even if the interface leaves the list meanwhile.
struct Listed {
    pb::Ref<inNwInterface> nwi;
    pb::Ref<pbString> identifier;
    pb::Ref<inNwInterfaceState> state;
};

// Each state is fetched once, so later steps that look at the same interface agree with each
// other.
std::vector<Listed> snapshot()
{
    auto vec = pb::adopt(inNwInterfacesVector());
    std::vector<Listed> listed;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++) {
        auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(vec.get(), i)));
        auto identifier = pb::adopt(inNwInterfaceIdentifier(nwi.get()));
        auto state = pb::adopt(inNwInterfaceGetState(nwi.get()));
        listed.push_back({std::move(nwi), std::move(identifier), std::move(state)});
    }
    return listed;
}

/* Adds a state's unicast addresses to a set (a dictionary of address keys). */
void addAddresses(pbDict **set, inNwInterfaceState *state)
{
    for (PB_INT i = 0; i < inNwInterfaceStateLayer3UnicastAddressesLength(state); i++) {
        auto ina = pb::adopt(inNwInterfaceStateLayer3UnicastAddressAt(state, i));
        // Keyed by the address, so one that sits on two interfaces becomes a single candidate.
        pbDictSetObjKey(set, inAddressObj(ina.get()), inAddressObj(ina.get()));
    }
}

// Every filter that is set must hold; one that is unset lets the address through.
bool passes(inOptions *options, inAddress *ina)
{
    if (inOptionsHasAddressVersion(options) && inAddressVersion(ina) != inOptionsAddressVersion(options))
        return false;
    if (auto network = pb::adopt(inOptionsNetwork(options)))
        if (!inNetworkContainsAddress(network.get(), ina)) return false;
    if (auto fixed = pb::adopt(inOptionsAddress(options)))
        if (!inAddressEquals(fixed.get(), ina)) return false;
    if ((inOptionsFlags(options) & IN_FLAG_LOOPBACK_ONLY) && !inAddressIsLoopback(ina)) return false;
    return true;
}

// Loopback gives 2, link-local 4 and the rest 8. The extra 1 for the current address settles ties
// within a class but never outweighs a better class: a current link-local address gets 5 and still
// loses to 8.
PB_INT score(inAddress *ina, inAddress *current)
{
    PB_INT s = inAddressIsLoopback(ina) ? 2 : inAddressIsLinkLocalUnicast(ina) ? 4 : 8;
    if (current && inAddressEquals(ina, current)) s += 1;
    return s;
}

}  // namespace

extern "C" {

void in___NwUtilInterfacesUpdateAddSignalable(pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    // The list comes first, so an interface added after the vector was read is still signalled
    // through the list.
    inNwInterfacesUpdateAddSignalable(sigb);
    auto vec = pb::adopt(inNwInterfacesVector());
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        inNwInterfaceUpdateAddSignalable(pb::adopt(inNwInterfaceFrom(pbVectorObjAt(vec.get(), i))).get(), sigb);
}

void in___NwUtilInterfacesUpdateDelSignalable(pbSignalable *sigb)
{
    PB_ASSERT(sigb);
    inNwInterfacesUpdateDelSignalable(sigb);
    auto vec = pb::adopt(inNwInterfacesVector());
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        inNwInterfaceUpdateDelSignalable(pb::adopt(inNwInterfaceFrom(pbVectorObjAt(vec.get(), i))).get(), sigb);
}

// Picks the best address first, then the interfaces that carry it, then the primary among them.
// The outputs receive references the caller owns, and their old contents are replaced, so they
// must be null or valid on entry.
void in___NwUtilFindAddressAndInterface(inOptions *opt, inAddress *currentAddress,
                                        inNwInterface *currentPrimaryInterface, inAddress **address,
                                        inNwInterface **primaryInterface, pbVector **interfaces)
{
    PB_ASSERT(opt);
    PB_ASSERT(address);
    PB_ASSERT(primaryInterface);
    PB_ASSERT(interfaces);
    const std::vector<Listed> listed = snapshot();
    auto named = pb::adopt(inOptionsInterface(opt));
    // Points into listed, which is const and outlives it. If a name is given but not found, there
    // are no candidates: address and primary become null and the vector is empty.
    const Listed *namedListed = nullptr;
    for (const Listed &l : listed)
        if (named && pbStringEquals(named.get(), l.identifier.get())) namedListed = &l;

    auto candidates = pb::adopt(pbDictCreate());
    if (named) {
        if (namedListed) addAddresses(candidates.ptr(), namedListed->state.get());
    } else {
        for (const Listed &l : listed) addAddresses(candidates.ptr(), l.state.get());
    }
    pb::Ref<inAddress> chosen;
    PB_INT best = 0;
    for (PB_INT i = 0; i < pbDictLength(candidates.get()); i++) {
        auto ina = pb::adopt(inAddressFrom(pbDictKeyAt(candidates.get(), i)));
        if (!passes(opt, ina.get())) continue;
        const PB_INT s = score(ina.get(), currentAddress);
        // Scores start at 2, so any address that passes beats the initial 0. On equal scores the
        // first in dictionary order stays.
        if (s > best) {
            best = s;
            chosen = std::move(ina);
        }
    }

    auto chosenInterfaces = pb::adopt(pbDictCreate());
    // All interfaces with the address are collected, even when the options name one.
    if (chosen)
        for (const Listed &l : listed)
            if (inNwInterfaceStateLayer3HasUnicastAddress(l.state.get(), chosen.get()))
                pbDictSetStringKey(chosenInterfaces.ptr(), l.identifier.get(), inNwInterfaceObj(l.nwi.get()));

    pb::Ref<inNwInterface> primary;
    // A named interface is primary even if no address was chosen, and is added to the result in
    // that case too.
    if (namedListed) {
        primary = pb::retain(namedListed->nwi.get());
        pbDictSetStringKey(chosenInterfaces.ptr(), namedListed->identifier.get(), inNwInterfaceObj(primary.get()));
    } else if (currentPrimaryInterface &&
               pbDictHasStringKey(chosenInterfaces.get(),
                                  pb::adopt(inNwInterfaceIdentifier(currentPrimaryInterface)).get())) {
        // Keeps the current primary as long as it still carries the chosen address, so the choice
        // does not jump between equal interfaces.
        primary = pb::retain(currentPrimaryInterface);
    } else if (pbDictLength(chosenInterfaces.get()) > 0) {
        primary = pb::adopt(inNwInterfaceFrom(pbDictValueAt(chosenInterfaces.get(), 0)));
    }

    // Written only now, so the current address and interface passed in may be the very objects the
    // outputs held.
    pb::replace(address, chosen.release());
    pb::replace(primaryInterface, primary.release());
    pb::replace(interfaces, pbDictValuesVector(chosenInterfaces.get()));
}

// An address found on several interfaces appears once; the caller owns the vector.
pbVector *in___NwUtilGatherLayer3UnicastAddressesVector(void)
{
    auto set = pb::adopt(pbDictCreate());
    for (const Listed &l : snapshot()) addAddresses(set.ptr(), l.state.get());
    return pbDictKeysVector(set.get());
}

}  // extern "C"
