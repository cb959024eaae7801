/* Helpers of the administration tests: the system root the module runs under (a tree of
   fixtures and stub programs made before the module loads), and commands run to their end. */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pb/base/pb_tool_switch.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/execute/zna_admin_execute.h"

namespace znatest {

/* The tree that stands for "/": bin/sh is the host's shell, the rest is what tests put there. */
const std::string &systemRoot();
/* A fresh directory below the test temporary directory. */
std::string tempDirectory(const std::string &name);
/* Writes a file (made executable when mode says so), creating its directories. */
void writeFile(const std::string &path, const std::string &content, unsigned mode = 0644);
std::string readFile(const std::string &path);
/* The text's lines, without their newlines. */
std::vector<std::string> lines(const std::string &text);

/* What a command gave: its lines and end result. */
struct Outcome {
    std::vector<std::string> lines;
    PB_INT result = -2;
};

/* Waits for the end and takes every line. */
Outcome finish(znaAdminExecute *exec);
/* Runs a shell command with the options' defaults but for the charset and newline flags. */
Outcome runShell(const std::string &command, PB_INT charset = 0, PB_INT nlfFlags = 1);

pb::Ref<pbString> str(const std::string &text);

/* Runs a tool function of the administration tool in this process: "true" or "false", then each
   message as its level's number and its text. seen, if given, gets each message's line as the
   tool writes it, on the tool's thread. */
std::vector<std::string> runTool(pbToolSwitchToolFunc tool, const std::vector<std::string> &args,
                                 pbSignal *abortSignal = nullptr,
                                 const std::function<void(const std::string &)> &seen = {});

}  // namespace znatest
