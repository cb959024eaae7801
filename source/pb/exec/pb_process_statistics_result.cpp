/* Statistics query results. */
#include "pb/exec/pb_process_statistics_result.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct pbProcessStatisticsResult {
    pbObj obj;
    pbDict *families; /* name -> family */
};

namespace {

void resultFree(pbObj *obj)
{
    pbProcessStatisticsResult *result = (pbProcessStatisticsResult *)obj;
    if (result->families) pbDictRelease(result->families);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_PROCESS_STATISTICS_RESULT, pbProcessStatisticsResult, pbProcessStatisticsResult, resultFree,
               nullptr, nullptr)

namespace {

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
    result->families = pbDictRetain(source->families);
    return result;
}

PB_INT pbProcessStatisticsResultFamiliesLength(pbProcessStatisticsResult *result)
{
    PB_ASSERT(result);
    return pbDictLength(result->families);
}

pbString *pbProcessStatisticsResultFamilyNameAt(pbProcessStatisticsResult *result, PB_INT idx)
{
    PB_ASSERT(result);
    return pbStringFrom(pbDictKeyAt(result->families, idx));
}

pbProcessStatisticsFamily *pbProcessStatisticsResultFamilyAt(pbProcessStatisticsResult *result, PB_INT idx)
{
    PB_ASSERT(result);
    return pbProcessStatisticsFamilyFrom(pbDictValueAt(result->families, idx));
}

pbVector *pbProcessStatisticsResultFamiliesVector(pbProcessStatisticsResult *result)
{
    PB_ASSERT(result);
    return pbDictValuesVector(result->families);
}

PB_BOOL pbProcessStatisticsResultHasFamily(pbProcessStatisticsResult *result, pbString *name)
{
    PB_ASSERT(result);
    PB_ASSERT(name);
    return pbDictHasStringKey(result->families, name);
}

void pbProcessStatisticsResultSetFamily(pbProcessStatisticsResult **result, pbProcessStatisticsFamily *family)
{
    PB_ASSERT(family);
    pbProcessStatisticsResult *r = makePrivate(result);
    auto name = pb::adopt(pbProcessStatisticsFamilyName(family));
    pbDictSetStringKey(&r->families, name.get(), pbProcessStatisticsFamilyObj(family));
}

void pbProcessStatisticsResultDelFamily(pbProcessStatisticsResult **result, pbString *name)
{
    PB_ASSERT(name);
    pbProcessStatisticsResult *r = makePrivate(result);
    pbDictDelStringKey(&r->families, name);
}

void pbProcessStatisticsResultClearFamilies(pbProcessStatisticsResult **result)
{
    pbProcessStatisticsResult *r = makePrivate(result);
    pbDictClear(&r->families);
}

void pbProcessStatisticsResultSetFamiliesVector(pbProcessStatisticsResult **result, pbVector *vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(pbVectorContainsOnly( vec, pbProcessStatisticsFamilySort() ));
    pbProcessStatisticsResultClearFamilies(result);
    const PB_INT length = pbVectorLength(vec);
    for (PB_INT i = 0; i < length; i++) {
        auto family = pb::adopt(pbProcessStatisticsFamilyFrom(pbVectorObjAt(vec, i)));
        pbProcessStatisticsResultSetFamily(result, family.get());
    }
}

pbStore *pbProcessStatisticsResultStore(pbProcessStatisticsResult *result)
{
    PB_ASSERT(result);
    auto store = pb::adopt(pbStoreCreate());
    const PB_INT length = pbDictLength(result->families);
    if (length > 0) {
        auto array = pb::adopt(pbStoreCreateArray());
        for (PB_INT i = 0; i < length; i++) {
            auto family = pb::adopt(pbProcessStatisticsFamilyFrom(pbDictValueAt(result->families, i)));
            auto sub = pb::adopt(pbProcessStatisticsFamilyStore(family.get()));
            pbStoreAppendStore(array.ptr(), sub.get());
        }
        pbStoreSetStoreCstr(store.ptr(), "families", -1, array.get());
    }
    return store.release();
}

pbProcessStatisticsResult *pbProcessStatisticsResultRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto result = pb::adopt(pbProcessStatisticsResultCreate());
    auto array = pb::adopt(pbStoreStoreCstr(store, "families", -1));
    if (!array) return result.release();
    const PB_INT length = pbStoreLength(array.get());
    for (PB_INT i = 0; i < length; i++) {
        if (!pbStoreHasStoreAt(array.get(), i)) continue;
        auto sub = pb::adopt(pbStoreStoreAt(array.get(), i));
        if (auto family = pb::adopt(pbProcessStatisticsFamilyTryRestore(sub.get())))
            pbProcessStatisticsResultSetFamily(result.ptr(), family.get());
    }
    return result.release();
}

}  // extern "C"
