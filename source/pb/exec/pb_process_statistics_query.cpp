/* Statistics queries: one flags setting with a default marker, driven by pb_options_table.h. */
#include "pb/exec/pb_process_statistics_query.h"

#include "pb/base/pb_options_table.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process_statistics_db.h"
#include "pb/exec/pb_process_statistics_db_private.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Keeps one flags value with a marker saying whether it is still the default, and lets the
// options-table helpers reset, store and restore that pair from the single row below. Both setters
// reach the value through flagsToChange, so a shared query is copied before it is written.
// Executing a query only hands it to the statistics database.
constexpr pb::options::Setting kQuerySettings[] = {
    pb::options::flags("flags", PB_PROCESS_STATISTICS_FLAGS_ALL, pbProcessStatisticsFlagsToString,
                       pbProcessStatisticsFlagsFromString, pbProcessStatisticsFlagsNormalize),
};

}  // namespace

struct pbProcessStatisticsQuery {
    pbObj obj;
    pb::options::Slot flags;
};

PB_TYPE_DEFINE(pb, PB_PROCESS_STATISTICS_QUERY, pbProcessStatisticsQuery, pbProcessStatisticsQuery, nullptr,
               nullptr, nullptr);

namespace {

// May leave *query pointing to a new copy, so callers must go on with *query and not with a
// pointer saved before the call.
pb::options::Slot &flagsToChange(pbProcessStatisticsQuery **query)
{
    PB_ASSERT(query);
    PB_ASSERT(*query);
    return pb::makePrivate(query, pbProcessStatisticsQueryCreateFrom)->flags;
}

}  // namespace

extern "C" {

pbProcessStatisticsQuery *pbProcessStatisticsQueryCreate(void)
{
    pbProcessStatisticsQuery *query = pbProcessStatisticsQueryCreateObj();
    // The slot goes in as a sequence of length 1 to match the one row of kQuerySettings; another
    // row would need another slot here and in the store and restore calls.
    pb::options::reset({&query->flags, 1}, kQuerySettings);
    return query;
}

pbProcessStatisticsQuery *pbProcessStatisticsQueryCreateFrom(pbProcessStatisticsQuery *source)
{
    PB_ASSERT(source);
    pbProcessStatisticsQuery *query = pbProcessStatisticsQueryCreateObj();
    // Copies value and marker together, so the copy of a default query still counts as default.
    query->flags = source->flags;
    return query;
}

PB_INT pbProcessStatisticsQueryFlags(pbProcessStatisticsQuery *query)
{
    PB_ASSERT(query);
    return query->flags.value;
}

void pbProcessStatisticsQuerySetFlags(pbProcessStatisticsQuery **query, PB_INT flags)
{
    // Normalised here because setValue gets only the slot and the number, not the table row that
    // names the normaliser.
    pb::options::setValue(flagsToChange(query), pbProcessStatisticsFlagsNormalize(flags));
}

PB_BOOL pbProcessStatisticsQueryFlagsDefault(pbProcessStatisticsQuery *query)
{
    PB_ASSERT(query);
    return PB_BOOL_FROM(query->flags.isDefault);
}

void pbProcessStatisticsQuerySetFlagsDefault(pbProcessStatisticsQuery **query)
{
    pb::options::setDefault(flagsToChange(query), kQuerySettings[0]);
}

pbStore *pbProcessStatisticsQueryStore(pbProcessStatisticsQuery *query, PB_BOOL full)
{
    PB_ASSERT(query);
    auto store = pb::adopt(pbStoreCreate());
    pb::options::store(store.ptr(), {&query->flags, 1}, kQuerySettings, full);
    return store.release();
}

pbProcessStatisticsQuery *pbProcessStatisticsQueryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto query = pb::adopt(pbProcessStatisticsQueryCreate());
    // The query already holds the defaults, so a store without "flags" leaves them and their
    // marker in place.
    pb::options::restore(store, {&query->flags, 1}, kQuerySettings);
    return query.release();
}

pbProcessStatisticsResult *pbProcessStatisticsQueryExecute(pbProcessStatisticsQuery *query)
{
    PB_ASSERT(query);
    return pb___ProcessStatisticsDbExecuteQuery(query);
}

}  // extern "C"
