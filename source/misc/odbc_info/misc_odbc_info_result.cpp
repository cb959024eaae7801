/* The ODBC driver list's value: one vector of strings. */
#include "misc/odbc_info/misc_odbc_info_result.h"

#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds a list of driver names as a reference-counted value that can be written to a store and
// read back. Writers go through editResult, which works on a private copy made by
// miscOdbcInfoResultCreateFrom when the object is shared, so they take the address of the caller's
// pointer and may change it. Readers get a reference of their own to the vector. Both constructors
// fill the vector, and the other functions rely on that.
struct miscOdbcInfoResult {
    pbObj obj;
    pbVector *drivers;
};

namespace {

void odbcInfoResultFree(pbObj *obj) { pb::replace(&((struct miscOdbcInfoResult *)obj)->drivers, nullptr); }

struct miscOdbcInfoResult *editResult(struct miscOdbcInfoResult **result)
{
    PB_ASSERT(result);
    PB_ASSERT(*result);
    return pb::makePrivate(result, miscOdbcInfoResultCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC_ODBC_INFO_RESULT, miscOdbcInfoResult, struct miscOdbcInfoResult, odbcInfoResultFree, nullptr,
               nullptr);

extern "C" {

struct miscOdbcInfoResult *miscOdbcInfoResultCreate(void)
{
    auto *result = miscOdbcInfoResultCreateObj();
    result->drivers = pbVectorCreate();
    return result;
}

struct miscOdbcInfoResult *miscOdbcInfoResultCreateFrom(struct miscOdbcInfoResult *source)
{
    PB_ASSERT(source);
    auto *result = miscOdbcInfoResultCreateObj();
    result->drivers = pbVectorRetain(source->drivers);
    return result;
}

pbStore *miscOdbcInfoResultStore(struct miscOdbcInfoResult *result)
{
    PB_ASSERT(result);
    auto drivers = pb::adopt(pbStoreCreateArray());
    const PB_INT length = pbVectorLength(result->drivers);
    for (PB_INT i = 0; i < length; i++) {
        // The vector hands out a reference of its own here, which the adopted pointer releases at
        // the end of each round.
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(result->drivers, i)));
        auto driver = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(driver.ptr(), "name", -1, name.get());
        pbStoreAppendStore(drivers.ptr(), driver.get());
    }
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(store.ptr(), "odbcDrivers", -1, drivers.get());
    return store.release();
}

struct miscOdbcInfoResult *miscOdbcInfoResultRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto result = pb::adopt(miscOdbcInfoResultCreate());
    auto drivers = pb::adopt(pbStoreStoreCstr(store, "odbcDrivers", -1));
    // A store without the array gives an empty list, not null.
    if (!drivers) return result.release();
    const PB_INT length = pbStoreLength(drivers.get());
    for (PB_INT i = 0; i < length; i++) {
        auto driver = pb::adopt(pbStoreStoreAt(drivers.get(), i));
        if (!driver) continue;
        auto name = pb::adopt(pbStoreValueCstr(driver.get(), "name", -1));
        // Members without a name are passed over and the rest keep their order: three members of
        // which the second has no name give two drivers.
        if (name) miscOdbcInfoResultDriverVectorAppendDriver(result.ptr(), name.get());
    }
    return result.release();
}

pbVector *miscOdbcInfoResultDriverVector(struct miscOdbcInfoResult *result)
{
    PB_ASSERT(result);
    return pbVectorRetain(result->drivers);
}

// An empty list still has a vector, after creation as after a delete, so a true result does not
// mean that there are drivers.
PB_BOOL miscOdbcInfoResultHasDriverVector(struct miscOdbcInfoResult *result)
{
    PB_ASSERT(result);
    return result->drivers != nullptr;
}

void msicOdbcInfoResultSetDriverVector(struct miscOdbcInfoResult **result, pbVector *vec)
{
    PB_ASSERT(vec);
    // miscOdbcInfoResultStore takes each element for a string, so no other object may get in.
    PB_ASSERT(pbVectorContainsOnly( vec, pbStringSort() ));
    pb::replace(&editResult(result)->drivers, pbVectorRetain(vec));
}

void msicOdbcInfoResultDelDriverVector(struct miscOdbcInfoResult **result)
{
    pb::replace(&editResult(result)->drivers, pbVectorCreate());
}

void miscOdbcInfoResultDriverVectorAppendDriver(struct miscOdbcInfoResult **result, pbString *driver)
{
    PB_ASSERT(driver);
    pbVectorAppendObj(&editResult(result)->drivers, pbStringObj(driver));
}

}  // extern "C"
