/* A command run as a child process through "/bin/sh" "-c": its merged standard output and error
   handed out as lines decoded in the options' character set, its standard input written with
   Input, and its exit status once it has ended. Daemonized commands run detached and are not
   followed. Abort never signals the child: stopping a package manager half-way breaks it. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "zna_admin/execute/zna_admin_execute_options.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminExecute znaAdminExecute;
typedef struct trAnchor trAnchor;

/* Starts the command; null when it could not be started. */
znaAdminExecute *znaAdminExecuteTryCreate(znaAdminExecuteOptions *options, trAnchor *anchor);
void znaAdminExecuteTraceCompleteAnchor(znaAdminExecute *exec, trAnchor *anchor);

/* True once the output has ended and the child was reaped (a daemonized command: at once). */
PB_BOOL znaAdminExecuteEnd(znaAdminExecute *exec);
/* The exit status 0..255 once ended normally; -1 before, after a signal or for a daemonized one. */
PB_INT znaAdminExecuteEndResult(znaAdminExecute *exec);
void znaAdminExecuteEndAddSignalable(znaAdminExecute *exec, pbSignalable *signalable);
void znaAdminExecuteEndDelSignalable(znaAdminExecute *exec, pbSignalable *signalable);

/* The oldest line not yet taken (new reference), or null. */
pbString *znaAdminExecuteOutput(znaAdminExecute *exec);
void znaAdminExecuteOutputAddAlertable(znaAdminExecute *exec, pbAlertable *alertable);
void znaAdminExecuteOutputDelAlertable(znaAdminExecute *exec, pbAlertable *alertable);

/* Writes the text (and the options' newline) to the standard input in one write; true when every
   byte was written. False for no bytes and for a command without an input pipe. */
PB_BOOL znaAdminExecuteInput(znaAdminExecute *exec, pbString *text, PB_BOOL appendNewline);

/* Stops following a daemonized command; sends the child nothing. */
void znaAdminExecuteAbort(znaAdminExecute *exec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_EXECUTE, znaAdminExecute, znaAdminExecute);
