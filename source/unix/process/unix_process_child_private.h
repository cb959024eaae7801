/* The implementation of a child process: the child's pid, its three pipe files until handed out,
   and a process that looks at the child whenever any child has ended. */
#pragma once

#include "pb/base/pb_environment.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "unix/file/unix_file.h"
#include "unix/process/unix_process_child.h"

PB_EXTERN_C_BEGIN

typedef struct unix___ProcessChildImp unix___ProcessChildImp;

unix___ProcessChildImp *unix___ProcessChildImpTryCreate(pbPath *executable, pbVector *arguments,
                                                        pbEnvironment *environment, PB_INT flags);
pbPath *unix___ProcessChildImpExecutable(unix___ProcessChildImp *imp);
pbVector *unix___ProcessChildImpArguments(unix___ProcessChildImp *imp);
pbEnvironment *unix___ProcessChildImpEnvironment(unix___ProcessChildImp *imp);
PB_INT unix___ProcessChildImpFlags(unix___ProcessChildImp *imp);
PB_BOOL unix___ProcessChildImpEnd(unix___ProcessChildImp *imp);
void unix___ProcessChildImpEndAddSignalable(unix___ProcessChildImp *imp, pbSignalable *signalable);
void unix___ProcessChildImpEndDelSignalable(unix___ProcessChildImp *imp, pbSignalable *signalable);
PB_INT unix___ProcessChildImpExitCode(unix___ProcessChildImp *imp);
/* 0, 1 or 2: the file of that standard descriptor's pipe, once; null afterwards. */
unixFile *unix___ProcessChildImpUnlatchFile(unix___ProcessChildImp *imp, int which);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX___PROCESS_CHILD_IMP, unix___ProcessChildImp, unix___ProcessChildImp);

PB_EXTERN_C_BEGIN

/* The parent's pipe ends, each handed over once (the caller owns it); null afterwards. Ends not handed
   out close when the child object is released. */
unixFile *unix___ProcessChildUnlatchStdin(unixProcessChild *child);
unixFile *unix___ProcessChildUnlatchStdout(unixProcessChild *child);
unixFile *unix___ProcessChildUnlatchStderr(unixProcessChild *child);

PB_EXTERN_C_END
