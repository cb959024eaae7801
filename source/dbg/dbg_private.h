/* What the files of the dbg library share and nothing outside it may bind to: the start-up and
   shutdown hooks of its components. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/runtime/pb_obj.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h): one per operation, each registering its
   client command and then its IPC function under its name. They stop in the same order as they
   start. */
#define DBG___MODULE_COMPONENTS(X)                                                                 \
    X(IpcAbort, SHUTDOWN_IN_ORDER) X(IpcProcesses, SHUTDOWN_IN_ORDER) X(IpcStatistics, SHUTDOWN_IN_ORDER) \
    X(IpcTrace, SHUTDOWN_IN_ORDER)

#define DBG___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(dbg, name, phase)

PB_EXTERN_C_BEGIN

typedef struct dbgStatistics dbgStatistics;
typedef struct ipcClientSession ipcClientSession;
typedef struct pbSignal pbSignal;
typedef struct pbVector pbVector;
typedef struct pbBuffer pbBuffer;
typedef struct pbMessageSink pbMessageSink;
typedef struct pbPath pbPath;
typedef struct pbStore pbStore;
typedef struct pbProcessStatisticsQuery pbProcessStatisticsQuery;
typedef struct pbProcessStatisticsResult pbProcessStatisticsResult;
struct trioFileOptions;

DBG___MODULE_COMPONENTS(DBG___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *dbg___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

/* The store of a payload that is exactly one store (the IPC functions' Store, legacy binary), else
   null: the requests and the answers of the store-carrying functions. */
pbStore *dbg___StoreTryDecode(pbBuffer *payload);

/* The query of a "dbgProcesses" payload: exactly one store in the binary value codec, else null.
   Without "flags" it reads everything and resets nothing. */
pbProcessStatisticsQuery *dbg___ProcessesDecodeQuery(pbBuffer *payload);

/* The options of a "dbgTraceStart" payload: false when it is not one legacy binary store; else
   true, with *options replaced by the options, their file under the trace root, or by null when
   they name a file elsewhere. */
PB_BOOL dbg___TraceStartDecode(pbBuffer *payload, struct trioFileOptions **options);

/* The file formats of the "dbgProcesses" command. */
#define DBG___PROCESSES_FORMAT_STORE ((PB_INT)0)
#define DBG___PROCESSES_FORMAT_JSON ((PB_INT)1)
#define DBG___PROCESSES_FORMAT_CSV ((PB_INT)2)

/* Whether the result has what the CSV tables read: each family's groups since the last reset
   and, with all, each process's interval since the last reset. A result without them is no
   answer of the daemon's and the command takes it as undecodable. */
PB_BOOL dbg___ProcessesResultComplete(pbProcessStatisticsResult *result, PB_BOOL all);

/* Writes the result to the file at path in the format (with all, the CSV has a line per live
   process); failures are reported to out as errors, the file's with its path. A CSV needs a
   complete result. */
PB_BOOL dbg___ProcessesTryWrite(pbProcessStatisticsResult *result, pbPath *path, PB_INT format, PB_BOOL all,
                                pbMessageSink *out);

/* The client commands of the execute tool (dbg_execute.cpp), each over the tool's session with
   the arguments after the command's name. */
PB_BOOL dbg___ExecuteAbort(pbObj *closure, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                           pbSignal *optionalAbort);
PB_BOOL dbg___ExecuteProcesses(pbObj *closure, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                               pbSignal *optionalAbort);
PB_BOOL dbg___ExecuteStatistics(pbObj *closure, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                                pbSignal *optionalAbort);
PB_BOOL dbg___ExecuteTraceStart(pbObj *closure, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                                pbSignal *optionalAbort);
PB_BOOL dbg___ExecuteTraceStop(pbObj *closure, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                               pbSignal *optionalAbort);

/* The statistics as the "dbgStatistics" command prints them: the totals, then a table of the
   modules and one of their sorts, each line a message of its own at the normal level. */
void dbg___StatisticsWriteText(dbgStatistics *st, pbMessageSink *out);

PB_EXTERN_C_END
