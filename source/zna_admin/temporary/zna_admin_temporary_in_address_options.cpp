/* The options of a temporary address. One rule for the prefix length everywhere (creation,
   setters, restore): what the one byte of the kernel's request can carry for the version. */
#include "zna_admin/temporary/zna_admin_temporary_in_address_options.h"

#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds the interface, address and prefix length that describe a temporary address, and converts
// them to and from a store. The prefix length must fit the address at all times: creation and the
// setters assert it, while restoring answers null for bad input. Setters take a pointer to the
// caller's pointer and write to a private object, so other holders of shared options do not see
// the change. Getters for the interface and address return new references.
struct znaAdminTemporaryInAddressOptions {
    pbObj obj;
    pbString *interfaceName;
    inAddress *address;
    PB_INT matchingBits;
};

PB_TYPE_CREATE_DECLARE(znaAdminTemporaryInAddressOptions, znaAdminTemporaryInAddressOptions);

namespace {

void optionsFree(pbObj *obj)
{
    auto *options = znaAdminTemporaryInAddressOptionsFrom(obj);
    if (options->interfaceName) pbStringRelease(options->interfaceName);
    if (options->address) inAddressRelease(options->address);
}

/* Absent before present; the prefix length does not count. */
PB_INT optionsCompare(pbObj *objA, pbObj *objB)
{
    auto *a = znaAdminTemporaryInAddressOptionsFrom(objA);
    auto *b = znaAdminTemporaryInAddressOptionsFrom(objB);
    const auto part = [](pbObj *x, pbObj *y) -> PB_INT {
        // An absent part gives 0 - 1 = -1 against a present one, and two absent parts give 0.
        if (!x || !y) return (x != nullptr) - (y != nullptr);
        return pbObjCompare(x, y);
    };
    // The address decides only between options whose interface names compare equal.
    if (const PB_INT byInterface = part(pbStringObj(a->interfaceName), pbStringObj(b->interfaceName)))
        return byInterface;
    return part(inAddressObj(a->address), inAddressObj(b->address));
}

znaAdminTemporaryInAddressOptions *makePrivate(znaAdminTemporaryInAddressOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    // May exchange the caller's object for a copy, so setters must write through the returned
    // pointer and not through one read earlier.
    return pb::makePrivate(options, znaAdminTemporaryInAddressOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_TEMPORARY_IN_ADDRESS_OPTIONS, znaAdminTemporaryInAddressOptions,
               znaAdminTemporaryInAddressOptions, optionsFree, optionsCompare, nullptr);

extern "C" {

PB_BOOL znaAdminTemporaryInAddressOptionsMatchingBitsOk(inAddress *address, PB_INT addressMatchingBits)
{
    PB_ASSERT(address);
    // Both ends are allowed. An IPv4 address has 4 bytes, so 0 to 32 pass and 33 does not; an IPv6
    // address has 16 bytes and allows up to 128.
    return PB_BOOL_FROM(addressMatchingBits >= 0 && addressMatchingBits <= inAddressLength(address) * 8);
}

znaAdminTemporaryInAddressOptions *znaAdminTemporaryInAddressOptionsCreate(pbString *interfaceName, inAddress *address,
                                                                           PB_INT addressMatchingBits)
{
    PB_ASSERT(interfaceName);
    PB_ASSERT(address);
    PB_ASSERT(znaAdminTemporaryInAddressOptionsMatchingBitsOk( address, addressMatchingBits ));
    auto options = pb::adopt(znaAdminTemporaryInAddressOptionsCreateObj());
    options->interfaceName = pbStringRetain(interfaceName);
    options->address = inAddressRetain(address);
    options->matchingBits = addressMatchingBits;
    return options.release();
}

znaAdminTemporaryInAddressOptions *znaAdminTemporaryInAddressOptionsCreateFrom(
    znaAdminTemporaryInAddressOptions *source)
{
    PB_ASSERT(source);
    // The copy shares the name and the address by reference; setters replace these pointers and
    // leave the objects behind them alone.
    return znaAdminTemporaryInAddressOptionsCreate(source->interfaceName, source->address, source->matchingBits);
}

pbStore *znaAdminTemporaryInAddressOptionsStore(znaAdminTemporaryInAddressOptions *options)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    // These three keys are the ones znaAdminTemporaryInAddressOptionsTryRestore reads, so they
    // must change together.
    pbStoreSetValueCstr(store.ptr(), "interface", -1, options->interfaceName);
    pbStoreSetValueCstr(store.ptr(), "address", -1, pb::adopt(inAddressToString(options->address)).get());
    pbStoreSetValueIntCstr(store.ptr(), "addressMatchingBits", -1, options->matchingBits);
    return store.release();
}

znaAdminTemporaryInAddressOptions *znaAdminTemporaryInAddressOptionsTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto text = pb::adopt(pbStoreValueCstr(store, "address", -1));
    if (!text) return nullptr;
    // The address is parsed first because the limit for the prefix length depends on its version.
    auto address = pb::adopt(inAddressTryCreateFromString(text.get()));
    if (!address) return nullptr;
    auto interfaceName = pb::adopt(pbStoreValueCstr(store, "interface", -1));
    if (!interfaceName) return nullptr;
    PB_INT bits = -1;
    // Checks here what creation would assert, so bad stored data gives null instead of an abort: a
    // length of 64 with an IPv4 address is refused.
    if (!pbStoreValueIntCstr(store, &bits, "addressMatchingBits", -1) ||
        !znaAdminTemporaryInAddressOptionsMatchingBitsOk(address.get(), bits))
        return nullptr;
    return znaAdminTemporaryInAddressOptionsCreate(interfaceName.get(), address.get(), bits);
}

pbString *znaAdminTemporaryInAddressOptionsInterface(znaAdminTemporaryInAddressOptions *options)
{
    PB_ASSERT(options);
    return pbStringRetain(options->interfaceName);
}

void znaAdminTemporaryInAddressOptionsSetInterface(znaAdminTemporaryInAddressOptions **options,
                                                   pbString *interfaceName)
{
    PB_ASSERT(interfaceName);
    // The new reference is taken before the old one is dropped, so setting the name already held
    // works.
    pb::replace(&makePrivate(options)->interfaceName, pbStringRetain(interfaceName));
}

inAddress *znaAdminTemporaryInAddressOptionsAddress(znaAdminTemporaryInAddressOptions *options)
{
    PB_ASSERT(options);
    return inAddressRetain(options->address);
}

void znaAdminTemporaryInAddressOptionsSetAddress(znaAdminTemporaryInAddressOptions **options, inAddress *address)
{
    PB_ASSERT(address);
    PB_ASSERT(options && *options);
    // The new address is checked against the present prefix length, so the order of setters
    // matters. Going from IPv6 with 64 to IPv4 with 24, set the length first, as 64 exceeds 32; in
    // the other direction, set the address first.
    PB_ASSERT(znaAdminTemporaryInAddressOptionsMatchingBitsOk( address, (*options)->matchingBits ));
    pb::replace(&makePrivate(options)->address, inAddressRetain(address));
}

PB_INT znaAdminTemporaryInAddressOptionsMatchingBits(znaAdminTemporaryInAddressOptions *options)
{
    PB_ASSERT(options);
    return options->matchingBits;
}

void znaAdminTemporaryInAddressOptionsSetMatchingBits(znaAdminTemporaryInAddressOptions **options,
                                                      PB_INT addressMatchingBits)
{
    PB_ASSERT(options && *options);
    // Checked against the present address, before any private copy is made.
    PB_ASSERT(znaAdminTemporaryInAddressOptionsMatchingBitsOk( (*options)->address, addressMatchingBits ));
    makePrivate(options)->matchingBits = addressMatchingBits;
}

}  // extern "C"
