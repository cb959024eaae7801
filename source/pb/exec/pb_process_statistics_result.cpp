/* Statistics query results. */
#include "pb/exec/pb_process_statistics_result.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_keyed_items_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds the families of a query result in one dictionary keyed by family name, with pb::KeyedItems
// doing the lookups, changes, storing and restoring. Readers pass the dictionary itself; setters
// first make the result private and then pass the address of its field, so that the dictionary can
// be replaced. Copies share the dictionary until one of them changes.
struct pbProcessStatisticsResult {
    pbObj obj;
    pbDict *families; /* name -> family */
};

namespace {

/* The families by name. */
struct FamilyTraits {
    using Item = pbProcessStatisticsFamily;
    using Key = pbString;
    // Binds the C functions of the family type to the generic container. The key is taken from the
    // item by keyOf, and itemRestore may fail for a single item, which the Invalid argument of the
    // restore call then deals with.
    static constexpr auto itemFrom = pbProcessStatisticsFamilyFrom;
    static constexpr auto keyFrom = pbStringFrom;
    static constexpr auto keyOf = pbProcessStatisticsFamilyName;
    static constexpr auto itemStore = pbProcessStatisticsFamilyStore;
    static constexpr auto itemRestore = pbProcessStatisticsFamilyTryRestore;
};
using Families = pb::KeyedItems<FamilyTraits>;

void resultFree(pbObj *obj)
{
    pbProcessStatisticsResult *result = (pbProcessStatisticsResult *)obj;
    // Tolerates a result without a dictionary, although both create functions set one.
    if (result->families) pbDictRelease(result->families);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_PROCESS_STATISTICS_RESULT, pbProcessStatisticsResult, pbProcessStatisticsResult, resultFree,
               nullptr, nullptr);

namespace {

// Returns the object to write to, which is also what *result points to afterwards; it is a copy
// when the caller's result was shared.
pbProcessStatisticsResult *makePrivate(pbProcessStatisticsResult **result)
{
    PB_ASSERT(result);
    PB_ASSERT(*result);
    return pb::makePrivate(result, pbProcessStatisticsResultCreateFrom);
}

}  // namespace

extern "C" {

pbProcessStatisticsResult *pbProcessStatisticsResultCreate(void)
{
    pbProcessStatisticsResult *result = pbProcessStatisticsResultCreateObj();
    result->families = pbDictCreate();
    return result;
}

pbProcessStatisticsResult *pbProcessStatisticsResultCreateFrom(pbProcessStatisticsResult *source)
{
    PB_ASSERT(source);
    pbProcessStatisticsResult *result = pbProcessStatisticsResultCreateObj();
    // Takes another reference instead of copying the entries, so making a result private costs the
    // same however many families it holds.
    result->families = pbDictRetain(source->families);
    return result;
}

PB_INT pbProcessStatisticsResultFamiliesLength(pbProcessStatisticsResult *result)
{
    PB_ASSERT(result);
    return Families::length(result->families);
}

pbString *pbProcessStatisticsResultFamilyNameAt(pbProcessStatisticsResult *result, PB_INT idx)
{
    PB_ASSERT(result);
    return Families::keyAt(result->families, idx);
}

pbProcessStatisticsFamily *pbProcessStatisticsResultFamilyAt(pbProcessStatisticsResult *result, PB_INT idx)
{
    PB_ASSERT(result);
    return Families::at(result->families, idx);
}

pbVector *pbProcessStatisticsResultFamiliesVector(pbProcessStatisticsResult *result)
{
    PB_ASSERT(result);
    return Families::vector(result->families);
}

PB_BOOL pbProcessStatisticsResultHasFamily(pbProcessStatisticsResult *result, pbString *name)
{
    PB_ASSERT(result);
    PB_ASSERT(name);
    return Families::has(result->families, name);
}

void pbProcessStatisticsResultSetFamily(pbProcessStatisticsResult **result, pbProcessStatisticsFamily *family)
{
    PB_ASSERT(family);
    // No name is passed: the key is the family's own name, so an entry cannot be filed under a
    // different one.
    Families::set(&makePrivate(result)->families, family);
}

void pbProcessStatisticsResultDelFamily(pbProcessStatisticsResult **result, pbString *name)
{
    PB_ASSERT(name);
    Families::del(&makePrivate(result)->families, name);
}

void pbProcessStatisticsResultClearFamilies(pbProcessStatisticsResult **result)
{
    pbDictClear(&makePrivate(result)->families);
}

void pbProcessStatisticsResultSetFamiliesVector(pbProcessStatisticsResult **result, pbVector *vec)
{
    PB_ASSERT(vec);
    // A vector can hold objects of other types, so its whole content is checked before the result
    // is copied or changed.
    PB_ASSERT(pbVectorContainsOnly( vec, pbProcessStatisticsFamilySort() ));
    Families::setVector(&makePrivate(result)->families, vec);
}

pbStore *pbProcessStatisticsResultStore(pbProcessStatisticsResult *result)
{
    PB_ASSERT(result);
    auto store = pb::adopt(pbStoreCreate());
    Families::store(store.ptr(), "families", result->families);
    return store.release();
}

pbProcessStatisticsResult *pbProcessStatisticsResultRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto result = pb::adopt(pbProcessStatisticsResultCreate());
    // The result is new and has no other holder, so its field is filled directly, without
    // makePrivate.
    Families::restore(&result.get()->families, store, "families", Families::Invalid::kSkip);
    return result.release();
}

}  // extern "C"
