/* The command execution inside the library: the implementation object behind znaAdminExecute and
   the argument-vector form every module command uses, which never runs a shell. */
#pragma once

#include "pb/base/pb_alert.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_vector.h"
#include "zna_admin/execute/zna_admin_execute.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___ExecuteImp znaAdmin___ExecuteImp;

/* The command's standard input is a pipe that Input writes and InputClose ends; else /dev/null. */
#define ZNA_ADMIN___EXECUTE_FLAG_INPUT_PIPE ((PB_INT)1)

/* Runs argv (strings; the first the program's absolute host path, found under the system root)
   with environment's "NAME=value" strings added to the process's, in a process group of its own.
   The options give the output's charset and newlines, and the command text its trace shows (no
   secret goes there). With timeLimitMs >= 0 the group is killed once the limit passes, the child
   reaped and the end result is -1; with outputCap >= 0 bytes beyond it are read and dropped.
   Daemonize (with its log) and replaceParent come from the options as for the shell form. Null
   when the start failed. */
znaAdminExecute *znaAdmin___ExecuteArgvTryCreate(znaAdminExecuteOptions *options, pbVector *argv,
                                                 pbVector *environment, PB_INT flags, PB_INT timeLimitMs,
                                                 PB_INT outputCap, trAnchor *anchor);
/* Closes the standard input, so that a child reading to its end goes on. */
void znaAdmin___ExecuteInputClose(znaAdminExecute *exec);
/* Whether output beyond the cap was dropped, and whether the time limit killed the command. */
PB_BOOL znaAdmin___ExecuteOutputTruncated(znaAdminExecute *exec);
PB_BOOL znaAdmin___ExecuteTimedOut(znaAdminExecute *exec);
/* The id of the process the command started (its group's id), -1 for a daemonized command. */
PB_INT znaAdmin___ExecuteProcessId(znaAdminExecute *exec);

PB_EXTERN_C_END

namespace zna::admin {
struct SpawnRequest;
}  // namespace zna::admin

PB_EXTERN_C_BEGIN

/* Starts the process the request describes and, unless it is daemonized, the reader thread;
   null on failure. */
znaAdmin___ExecuteImp *znaAdmin___ExecuteImpTryCreate(znaAdminExecuteOptions *options, trAnchor *anchor,
                                                      const zna::admin::SpawnRequest *request, PB_INT timeLimitMs,
                                                      PB_INT outputCap);
void znaAdmin___ExecuteImpHalt(znaAdmin___ExecuteImp *imp);
pbSignal *znaAdmin___ExecuteImpEndSignal(znaAdmin___ExecuteImp *imp);
PB_INT znaAdmin___ExecuteImpEndResult(znaAdmin___ExecuteImp *imp);
pbString *znaAdmin___ExecuteImpOutput(znaAdmin___ExecuteImp *imp);
pbAlert *znaAdmin___ExecuteImpOutputAlert(znaAdmin___ExecuteImp *imp);
PB_BOOL znaAdmin___ExecuteImpWrite(znaAdmin___ExecuteImp *imp, pbBuffer *bytes);
void znaAdmin___ExecuteImpInputClose(znaAdmin___ExecuteImp *imp);
void znaAdmin___ExecuteImpTraceCompleteAnchor(znaAdmin___ExecuteImp *imp, trAnchor *anchor);
PB_BOOL znaAdmin___ExecuteImpOutputTruncated(znaAdmin___ExecuteImp *imp);
PB_BOOL znaAdmin___ExecuteImpTimedOut(znaAdmin___ExecuteImp *imp);
/* Sends sig to the command's process group while its child is not collected; false when it was
   (or the signal could not be sent). */
PB_BOOL znaAdmin___ExecuteImpTerminate(znaAdmin___ExecuteImp *imp, int sig);
PB_INT znaAdmin___ExecuteImpProcessId(znaAdmin___ExecuteImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___EXECUTE_IMP, znaAdmin___ExecuteImp, znaAdmin___ExecuteImp);
