/* The files the "dbgProcesses" command writes of a process statistics result: the result store
   as headerless store text or as JSON, or a CSV table per family or per live process. */
#include "dbg/dbg_private.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/charset/pb_charset.h"
#include "pb/exec/pb_process_statistics.h"
#include "pb/exec/pb_process_statistics_family.h"
#include "pb/exec/pb_process_statistics_group.h"
#include "pb/exec/pb_process_statistics_interval.h"
#include "pb/exec/pb_process_statistics_result.h"
#include "pb/io/pb_line_sink.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/json/pb_json_convert.h"
#include "pb/json/pb_json_encode.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

namespace {

/* A failure to open, write or flush the file names the file. */
void fileError(pbMessageSink *out, pbPath *path, const char *text)
{
    // The path travels as the location of the message, so the text only has to say which call
    // failed.
    auto location = pb::adopt(pbLocationCreateWithPath(path));
    pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, location.get(), text, -1);
}

// Shared by the store and JSON writers: each passes its own failure text, so the message tells
// which of them could not write.
bool writeBuffer(pbPath *path, pbBuffer *buffer, pbMessageSink *out, const char *failure)
{
    if (pbPathFileWriteBuffer(path, buffer)) return true;
    fileError(out, path, failure);
    return false;
}

// The encoding has no failure branch here, unlike the one for JSON; the write is the only step
// that can make this return false.
bool dbg___ExecuteProcessesTryWriteStore(pbStore *store, pbPath *path, pbMessageSink *out)
{
    auto text = pb::adopt(pbStoreEncodeHeaderless(store, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    return writeBuffer(path, text.get(), out, "[dbg___ExecuteProcessesTryWriteStore()] pbPathFileWriteBuffer(): false");
}

// Both conversion steps run before the file is touched, so a result that cannot be expressed as
// JSON leaves a file already at the path as it was.
bool dbg___ExecuteProcessesTryWriteJson(pbStore *store, pbPath *path, pbMessageSink *out)
{
    auto value = pb::adopt(pbJsonConvertFromStore(store));
    // A null value skips the encoder and leaves the text null as well, so a failed conversion and
    // a failed encoding end in the same error below.
    auto text = pb::adopt(value ? pbJsonEncode(value.get()) : nullptr);
    if (!text) {
        // No location is given, because the failure lies in the data and not in the file.
        pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr,
                               "[dbg___ExecuteProcessesTryWriteJson()] pbJsonTryEncode(): null", -1);
        return false;
    }
    return writeBuffer(path, text.get(), out, "[dbg___ExecuteProcessesTryWriteJson()] pbPathFileWriteBuffer(): false");
}

/* Appends the group's count, executions, latency max, total, average, run-time max, total, average to the line. */
void groupFields(pbString **line, pbProcessStatisticsGroup *g)
{
    // The text begins with a comma because the line already holds the name or the group before.
    // Two calls on a name give 1 + 8 + 8 = 17 fields, as many as the family header has columns.
    // The order here must stay that of the header.
    auto fields = pb::adopt(pbStringCreateFromFormatCstr(
        ", %i, %i, %i, %i, %i, %i, %i, %i", -1, pbProcessStatisticsGroupCount(g), pbProcessStatisticsGroupExecutions(g),
        pbProcessStatisticsGroupLatencyMax(g), pbProcessStatisticsGroupLatencyTotal(g),
        pbProcessStatisticsGroupLatencyAverage(g), pbProcessStatisticsGroupRuntimeMax(g),
        pbProcessStatisticsGroupRuntimeTotal(g), pbProcessStatisticsGroupRuntimeAverage(g)));
    pbStringAppend(line, fields.get());
}

/* The sink of a CSV file with its header line written; null after reporting the failure. */
pb::Ref<pbLineSink> openCsv(pbPath *path, pbMessageSink *out, const char *failure, const char *header)
{
    // The file is UTF-8 with LF line ends. The sink has to exist before the header can be written,
    // so a failed open is reported and ends the export here.
    auto sink = pb::adopt(pbPathFileOpenLineSink(path, PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF));
    if (!sink) {
        fileError(out, path, failure);
        return nullptr;
    }
    // A failure of this write does not stop the table; it is left for finishCsv to find in the
    // sink's error.
    pbLineSinkWriteCstr(sink.get(), header, -1);
    return sink;
}

/* Flushes, then reads the sink's error: single writes are not looked at. */
bool finishCsv(pbLineSink *sink, pbPath *path, pbMessageSink *out, const char *failure)
{
    // The flush must come before the error is read: text still held back would otherwise fail
    // after the answer was given.
    pbLineSinkFlush(sink);
    if (!pbLineSinkError(sink)) return true;
    fileError(out, path, failure);
    return false;
}

// Writes one line per family, whether or not it has live processes. The P_ columns come from the
// past group and the C_ columns from the current one, both since the last reset. A result without
// families leaves a file with the header alone and still succeeds.
bool dbg___ExecuteProcessesTryWriteCsv(pbProcessStatisticsResult *result, pbPath *path, pbMessageSink *out)
{
    auto sink = openCsv(path, out, "[dbg___ExecuteProcessesTryWriteCsv()] pbFileOpenLineSink(): null",
                        "name, P_count, P_exec, P_lat_max, P_lat_tot, P_lat_avg, P_rt_max, P_rt_tot, P_rt_avg, "
                        "C_count, C_exec, C_lat_max, C_lat_tot, C_lat_avg, C_rt_max, C_rt_tot, C_rt_avg");
    if (!sink) return false;
    for (PB_INT i = 0; i < pbProcessStatisticsResultFamiliesLength(result); i++) {
        auto family = pb::adopt(pbProcessStatisticsResultFamilyAt(result, i));
        // The line starts out as the family's name and grows by the two groups. The past group has
        // to be appended first, as the header puts P_ before C_.
        auto line = pb::adopt(pbProcessStatisticsFamilyName(family.get()));
        groupFields(line.ptr(), pb::adopt(pbProcessStatisticsFamilyGroupPastSinceReset(family.get())).get());
        groupFields(line.ptr(),
                    pb::adopt(pbProcessStatisticsFamilyGroupCurrentSinceReset(family.get())).get());
        pbLineSinkWrite(sink.get(), line.get());
    }
    return finishCsv(sink.get(), path, out, "[dbg___ExecuteProcessesTryWriteCsv()] pbLineSinkError(): true");
}

// Writes one line per live process and repeats the family's name on each. A family without
// processes gets no line at all, unlike in the table per family.
bool dbg___ExecuteProcessesTryWriteCsvAll(pbProcessStatisticsResult *result, pbPath *path, pbMessageSink *out)
{
    auto sink = openCsv(path, out, "[dbg___ExecuteProcessesTryWriteCsvAll()] pbFileOpenLineSink(): null",
                        "name, identifier, domain, thread_hint, interval, exec_tot, exec_sec, lat_max, lat_tot, "
                        "lat_avg, rt_max, rt_tot, rt_avg");
    if (!sink) return false;
    for (PB_INT i = 0; i < pbProcessStatisticsResultFamiliesLength(result); i++) {
        auto family = pb::adopt(pbProcessStatisticsResultFamilyAt(result, i));
        auto name = pb::adopt(pbProcessStatisticsFamilyName(family.get()));
        for (PB_INT j = 0; j < pbProcessStatisticsFamilyProcessesLength(family.get()); j++) {
            auto process = pb::adopt(pbProcessStatisticsFamilyProcessAt(family.get(), j));
            // Taken without asking whether it is there: the caller has asserted that each process
            // has this interval when all is set.
            auto interval = pb::adopt(pbProcessStatisticsIntervalSinceReset(process.get()));
            auto identifier = pb::adopt(pbProcessStatisticsIdentifier(process.get()));
            auto domain = pb::adopt(pbProcessStatisticsDomainName(process.get()));
            // Three strings and ten numbers fill the 13 columns of the header, in its order. The
            // interval column is the end minus the begin timestamp, so 1000 to 4500 gives 3500;
            // the saturating subtraction stops at the limit of the integer range where a plain one
            // would overflow.
            pbLineSinkWriteFormatCstr(
                sink.get(), "%s, %s, %s, %i, %i, %i, %i, %i, %i, %i, %i, %i, %i", -1, name.get(),
                pb::adopt(pbIdentifierString(identifier.get())).get(), domain.get(),
                pbProcessStatisticsThreadHint(process.get()),
                pbIntSubSaturating(pbProcessStatisticsIntervalEndTimestamp(interval.get()),
                                   pbProcessStatisticsIntervalBeginTimestamp(interval.get())),
                pbProcessStatisticsIntervalExecutions(interval.get()),
                pbProcessStatisticsIntervalExecutionsPerSecond(interval.get()),
                pbProcessStatisticsIntervalLatencyMax(interval.get()),
                pbProcessStatisticsIntervalLatencyTotal(interval.get()),
                pbProcessStatisticsIntervalLatencyAverage(interval.get()),
                pbProcessStatisticsIntervalRuntimeMax(interval.get()),
                pbProcessStatisticsIntervalRuntimeTotal(interval.get()),
                pbProcessStatisticsIntervalRuntimeAverage(interval.get()));
        }
    }
    return finishCsv(sink.get(), path, out, "[dbg___ExecuteProcessesTryWriteCsvAll()] pbLineSinkError(): true");
}

}  // namespace

extern "C" {

// Stops at the first gap it meets. A result without families counts as complete, and so does a
// family without processes, since the tables then have nothing to read from them.
PB_BOOL dbg___ProcessesResultComplete(pbProcessStatisticsResult *result, PB_BOOL all)
{
    PB_ASSERT(result);
    for (PB_INT i = 0; i < pbProcessStatisticsResultFamiliesLength(result); i++) {
        auto family = pb::adopt(pbProcessStatisticsResultFamilyAt(result, i));
        if (!pbProcessStatisticsFamilyHasGroupPastSinceReset(family.get()) ||
            !pbProcessStatisticsFamilyHasGroupCurrentSinceReset(family.get()))
            return PB_FALSE;
        // The table per family reads no intervals, so their absence does not matter unless all is
        // set.
        if (!all) continue;
        for (PB_INT j = 0; j < pbProcessStatisticsFamilyProcessesLength(family.get()); j++) {
            auto process = pb::adopt(pbProcessStatisticsFamilyProcessAt(family.get(), j));
            if (!pbProcessStatisticsHasIntervalSinceReset(process.get())) return PB_FALSE;
        }
    }
    return PB_TRUE;
}

// False means that the chosen writer has already sent an error to out, so the caller need not
// report one of its own. An unknown format or an incomplete result for a CSV is a caller's mistake
// and ends in an assertion instead.
PB_BOOL dbg___ProcessesTryWrite(pbProcessStatisticsResult *result, pbPath *path, PB_INT format, PB_BOOL all,
                                pbMessageSink *out)
{
    PB_ASSERT(result);
    PB_ASSERT(path);
    PB_ASSERT(out);
    // One range check is enough because the formats are consecutive: 0 for the store, 1 for JSON,
    // 2 for CSV. A new format needs this bound and the choices below extended.
    PB_ASSERT(format >= DBG___PROCESSES_FORMAT_STORE && format <= DBG___PROCESSES_FORMAT_CSV);
    if (format == DBG___PROCESSES_FORMAT_CSV) {
        // Checked before a file is opened, because the CSV writers fetch groups and intervals
        // without testing for them.
        PB_ASSERT(dbg___ProcessesResultComplete( result, all ));
        return all ? dbg___ExecuteProcessesTryWriteCsvAll(result, path, out)
                   : dbg___ExecuteProcessesTryWriteCsv(result, path, out);
    }
    // The store and JSON forms carry the whole result store, so all has no effect on them and
    // completeness is not required.
    auto store = pb::adopt(pbProcessStatisticsResultStore(result));
    // With CSV handled above and the range asserted, whatever is not JSON here can only be the
    // store format.
    return format == DBG___PROCESSES_FORMAT_JSON ? dbg___ExecuteProcessesTryWriteJson(store.get(), path, out)
                                                 : dbg___ExecuteProcessesTryWriteStore(store.get(), path, out);
}

}  // extern "C"
