/* A system command of the account and SSH areas run to its end: an argument vector, never a
   shell, its output taken and dropped. */
#pragma once

#include <string>
#include <vector>

#include "pb/sys/pb_types.h"

namespace zna::admin {

/* Runs argv (argv[0] the program's absolute host path) and waits for its end, without a limit
   unless timeLimitMs >= 0. With input, that one line and a LF go to the standard input, which is
   then closed. trace is the command text its trace shows (no secret). True when every input
   byte was written and the command exited 0. */
bool runCommand(const std::vector<std::string> &argv, const std::string &trace, const std::string *input = nullptr,
                PB_INT timeLimitMs = -1);

}  // namespace zna::admin
