/* The seams between the administration code and its host: system files and programs are named by
   their absolute paths on the host and reached under one system root, "/" unless a test named a
   tree of fixtures and stub programs before the module loaded; and the file-system flush and
   reboot of a shutdown go through one call that tests replace. */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* For tests, before the module loads: the directory that stands for "/" (null: "/" again). */
void znaAdmin___SystemSetRootCstr(const char *root);

/* Flushes the file systems and calls reboot with the command (RB_POWER_OFF, RB_AUTOBOOT); true
   when the call reported success, which on a real host it does not live to return. */
PB_BOOL znaAdmin___SystemReboot(int command);

/* What znaAdmin___SystemReboot calls instead, for tests (null: the real calls again). */
typedef PB_BOOL (*znaAdmin___SystemRebootFunc)(int command);
void znaAdmin___SystemSetRebootFunc(znaAdmin___SystemRebootFunc rebootFunc);

PB_EXTERN_C_END

namespace zna::admin {

/* The host path under the system root; hostPath is absolute ("/etc/hostname", "/bin/sh"). */
std::string systemPath(std::string_view hostPath);
/* The root itself: "" for "/", else the tree's path without a trailing "/". */
std::string systemRoot();
/* A system file's bytes: a regular file of at most maxBytes; none otherwise. */
std::optional<std::string> readSystemFile(const char *hostPath, PB_INT maxBytes);
/* The UTF-8 bytes of a string. */
std::string utf8Bytes(pbString *text);
/* Replaces a system file whole (temporary, sync, rename; mode and owner kept). */
bool writeSystemFile(const char *hostPath, const std::string &content);

}  // namespace zna::admin
