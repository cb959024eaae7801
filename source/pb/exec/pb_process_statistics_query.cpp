/* Statistics queries. */
#include "pb/exec/pb_process_statistics_query.h"

#include "pb/base/pb_string.h"
#include "pb/exec/pb_process_statistics_db.h"
#include "pb/exec/pb_process_statistics_db_private.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct pbProcessStatisticsQuery {
    pbObj obj;
    PB_BOOL flagsDefault;
    PB_INT flags;
};

PB_TYPE_DEFINE(pb, PB_PROCESS_STATISTICS_QUERY, pbProcessStatisticsQuery, pbProcessStatisticsQuery, nullptr,
               nullptr, nullptr)

namespace {

pbProcessStatisticsQuery *makePrivate(pbProcessStatisticsQuery **query)
{
    PB_ASSERT(query);
    PB_ASSERT(*query);
    return pb::makePrivate(query, pbProcessStatisticsQueryCreateFrom);
}

}  // namespace

extern "C" {

pbProcessStatisticsQuery *pbProcessStatisticsQueryCreate(void)
{
    pbProcessStatisticsQuery *query = pbProcessStatisticsQueryCreateObj();
    query->flagsDefault = PB_TRUE;
    query->flags = PB_PROCESS_STATISTICS_FLAGS_ALL;
    return query;
}

pbProcessStatisticsQuery *pbProcessStatisticsQueryCreateFrom(pbProcessStatisticsQuery *source)
{
    PB_ASSERT(source);
    pbProcessStatisticsQuery *query = pbProcessStatisticsQueryCreateObj();
    query->flagsDefault = source->flagsDefault;
    query->flags = source->flags;
    return query;
}

PB_INT pbProcessStatisticsQueryFlags(pbProcessStatisticsQuery *query)
{
    PB_ASSERT(query);
    return query->flags;
}

void pbProcessStatisticsQuerySetFlags(pbProcessStatisticsQuery **query, PB_INT flags)
{
    pbProcessStatisticsQuery *q = makePrivate(query);
    q->flagsDefault = PB_FALSE;
    q->flags = pbProcessStatisticsFlagsNormalize(flags);
}

PB_BOOL pbProcessStatisticsQueryFlagsDefault(pbProcessStatisticsQuery *query)
{
    PB_ASSERT(query);
    return query->flagsDefault;
}

void pbProcessStatisticsQuerySetFlagsDefault(pbProcessStatisticsQuery **query)
{
    pbProcessStatisticsQuery *q = makePrivate(query);
    q->flagsDefault = PB_TRUE;
    q->flags = PB_PROCESS_STATISTICS_FLAGS_ALL;
}

pbStore *pbProcessStatisticsQueryStore(pbProcessStatisticsQuery *query, PB_BOOL full)
{
    PB_ASSERT(query);
    auto store = pb::adopt(pbStoreCreate());
    if (full || !query->flagsDefault) {
        auto text = pb::adopt(pbProcessStatisticsFlagsToString(query->flags));
        pbStoreSetValueCstr(store.ptr(), "flags", -1, text.get());
    }
    return store.release();
}

pbProcessStatisticsQuery *pbProcessStatisticsQueryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto query = pb::adopt(pbProcessStatisticsQueryCreate());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "flags", -1)))
        pbProcessStatisticsQuerySetFlags(query.ptr(), pbProcessStatisticsFlagsFromString(text.get()));
    return query.release();
}

pbProcessStatisticsResult *pbProcessStatisticsQueryExecute(pbProcessStatisticsQuery *query)
{
    PB_ASSERT(query);
    return pb___ProcessStatisticsDbExecuteQuery(query);
}

}  // extern "C"
