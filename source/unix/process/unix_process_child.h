/* A child process running a program with its standard input, output and error on three pipes whose
   parent ends are handed out once as non-blocking Unix files; it ends when the child has been reaped,
   with the exit status of a normal exit, else 1. */
#pragma once

#include "pb/base/pb_environment.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "unix/file/unix_file.h"
#include "unix/process/unix_process_flags.h"

PB_EXTERN_C_BEGIN

typedef struct unixProcessChild unixProcessChild;

/* Null for a directory path, a path without Unix text, or when a pipe or fork fails. A program that
   cannot run makes a child that ends with 1. */
unixProcessChild *unixProcessChildTryCreate(pbPath *executable, pbVector *arguments, pbEnvironment *environment,
                                            PB_INT flags);
pbPath *unixProcessChildExecutable(unixProcessChild *child);
pbVector *unixProcessChildArguments(unixProcessChild *child);
pbEnvironment *unixProcessChildEnvironment(unixProcessChild *child);
PB_INT unixProcessChildFlags(unixProcessChild *child);

PB_BOOL unixProcessChildEnd(unixProcessChild *child);
void unixProcessChildEndAddSignalable(unixProcessChild *child, pbSignalable *signalable);
void unixProcessChildEndDelSignalable(unixProcessChild *child, pbSignalable *signalable);
PB_INT unixProcessChildExitCode(unixProcessChild *child);

/* Replaces the calling process; returns only on failure, with the exec's errno (0 for an unusable path). */
PB_BOOL unixProcessExec(pbPath *executable, pbVector *arguments, pbEnvironment *environment, PB_INT flags,
                        int *error);
/* Runs the program with the caller's standard descriptors and waits for its end: true with its exit
   status (1 when killed by a signal); false when the path is unusable (errno 0) or fork fails. */
PB_BOOL unixProcessForkExecWait(pbPath *executable, pbVector *arguments, pbEnvironment *environment, PB_INT flags,
                                int *error, PB_INT *exitCode);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX_PROCESS_CHILD, unixProcessChild, unixProcessChild);
