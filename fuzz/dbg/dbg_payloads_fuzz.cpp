/* Any bytes as the payload of a dbg IPC function or an answer the commands decode (the first byte
   picks which): no abort, no leak; a start's options name no file outside the trace root, a query
   decodes to flags its own store form gives back. */
#include "dbg/dbg_private.h"
#include "dbg/dbg_statistics.h"
#include "dbg_fuzz_support.h"
#include "pb/base/pb_store_address.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/exec/pb_process_statistics_query.h"
#include "pb/exec/pb_process_statistics_result.h"
#include "res/res_name.h"
#include "res/res_root.h"
#include "trio/file/trio_file_options.h"

namespace dbg_payloads_fuzz {

namespace {

void traceStart(pbBuffer *payload)
{
    pb::Ref<struct trioFileOptions> options;
    if (!dbg___TraceStartDecode(payload, options.ptr()) || !options) return;
    PBFUZZ_CHECK(!trioFileOptionsHasFilename(options.get()));
    if (auto name = pb::adopt(trioFileOptionsResName(options.get()))) PBFUZZ_CHECK(resNameRoot(name.get()) == RES_ROOT_TRACE);
}

void processesQuery(pbBuffer *payload)
{
    auto query = pb::adopt(dbg___ProcessesDecodeQuery(payload));
    if (!query) return;
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(encoder.get(), pb::adopt(pbProcessStatisticsQueryStore(query.get(), PB_TRUE)).get());
    auto again = pb::adopt(dbg___ProcessesDecodeQuery(pb::adopt(pbEncoderBuffer(encoder.get())).get()));
    PBFUZZ_CHECK(again);
    PBFUZZ_CHECK(pbProcessStatisticsQueryFlags(again.get()) == pbProcessStatisticsQueryFlags(query.get()));
}

/* The answer of "dbgProcesses" as the command reads it. */
void processesResult(pbBuffer *payload)
{
    auto store = pb::adopt(dbg___StoreTryDecode(payload));
    if (!store) return;
    auto result = pb::adopt(pbProcessStatisticsResultRestore(store.get()));
    PBFUZZ_CHECK(result);
}

/* The answer of "dbgStatistics" as the command reads and prints it. */
void statisticsAnswer(pbBuffer *payload)
{
    auto store = pb::adopt(dbg___StoreTryDecode(payload));
    if (!store) return;
    auto st = pb::adopt(dbgStatisticsRestore(store.get()));
    PBFUZZ_CHECK(dbgStatisticsObjects(st.get()) >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    dbgfuzz::start(data, size);
    const unsigned which = pbfuzz::take(data, size) % 4;
    auto payload = dbgfuzz::bufferOf(data, size);
    switch (which) {
    case 0: traceStart(payload.get()); break;
    case 1: processesQuery(payload.get()); break;
    case 2: processesResult(payload.get()); break;
    default: statisticsAnswer(payload.get()); break;
    }
    return 0;
}

}  // namespace dbg_payloads_fuzz
