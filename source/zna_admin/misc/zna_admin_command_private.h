/* A system command of the account and SSH areas: an argument vector, never a shell, with a time
   limit, its output taken and dropped. The command runs as package installation and system update
   run theirs: a process of the module follows it and hands the outcome on, so no caller's process
   waits for it. */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pb/runtime/pb_obj.h"
#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_types.h"

namespace zna::admin {

/* Receives the outcome once: true when every input byte was written and the command exited 0. */
using CommandDone = std::function<void(bool)>;

/* Starts argv (argv[0] the program's absolute host path) and calls done once the command ended,
   on a process of the module's own; done(false) before it returns when the start failed. The
   command is killed once timeLimitMs passes (< 0: the account commands' limit). With input, that
   one line and a LF go to the standard input, which is then closed. trace is the command text its
   trace shows (no secret). A command that did not exit leaves no lock file of the account
   databases behind that names it. */
void startCommand(const std::vector<std::string> &argv, const std::string &trace, const std::string *input,
                  PB_INT timeLimitMs, CommandDone done);

/* Runs a start like startCommand's to its end and gives its outcome: for callers that own their
   thread (the tool, the synchronous functions), never for an IPC session. */
bool waitForCommand(const std::function<void(CommandDone)> &start);

/* startCommand waited for. */
bool runCommand(const std::vector<std::string> &argv, const std::string &trace, const std::string *input = nullptr,
                PB_INT timeLimitMs = -1);

}  // namespace zna::admin

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___CommandJob znaAdmin___CommandJob;

/* The account commands' time limit in milliseconds (tests shorten it); -1 restores the default. */
void znaAdmin___CommandSetTimeLimit(PB_INT timeLimitMs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___COMMAND_JOB, znaAdmin___CommandJob, znaAdmin___CommandJob);
