/* Store text into every restore function of the library: whatever restores stores and restores
   back equal. The store is read with the store decoder (any encoding it recognises). */
#include "in/nw/in_nw_interface_state.h"
#include "in/tcp/in_tcp_address_pair.h"
#include "in/udp/in_udp_address.h"
#include "in_fuzz_support.h"
#include "pb/base/pb_store_decode.h"

namespace in_store_fuzz {

namespace {

/* A value restored from a store, stored and restored again, compares equal. */
template <class T>
bool roundTrips(pbStore *store, T *(*restore)(pbStore *), pbStore *(*save)(T *), PB_BOOL (*equals)(T *, T *))
{
    auto value = pb::adopt(restore(store));
    if (!value) return true;
    auto back = pb::adopt(restore(pb::adopt(save(value.get())).get()));
    return back && equals(back.get(), value.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto store = pb::adopt(pbStoreTryDecode(buffer.get(), nullptr, nullptr));
    if (!store) return 0;
    PBFUZZ_CHECK(roundTrips(store.get(), inTcpAddressTryRestore, inTcpAddressStore, inTcpAddressEquals));
    PBFUZZ_CHECK(roundTrips(store.get(), inUdpAddressTryRestore, inUdpAddressStore, inUdpAddressEquals));
    PBFUZZ_CHECK(roundTrips(store.get(), inTcpAddressPairTryRestore, inTcpAddressPairStore, inTcpAddressPairEquals));
    PBFUZZ_CHECK(roundTrips(store.get(), inNwAddressTryRestore, inNwAddressStore, inNwAddressEquals));
    PBFUZZ_CHECK(roundTrips(store.get(), inNwInterfaceStateRestore, inNwInterfaceStateStore, inNwInterfaceStateEquals));
    // Each sub-store too, so that nested members meet the restore functions.
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++) {
        auto sub = pb::adopt(pbStoreStoreAt(store.get(), i));
        if (!sub) continue;
        PBFUZZ_CHECK(roundTrips(sub.get(), inTcpAddressTryRestore, inTcpAddressStore, inTcpAddressEquals));
        PBFUZZ_CHECK(roundTrips(sub.get(), inNwAddressTryRestore, inNwAddressStore, inNwAddressEquals));
        PBFUZZ_CHECK(
            roundTrips(sub.get(), inNwInterfaceStateRestore, inNwInterfaceStateStore, inNwInterfaceStateEquals));
    }
    return 0;
}

}  // namespace in_store_fuzz
