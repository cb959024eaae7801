/* Helpers of the main module's tests. */
#pragma once

#include <sys/types.h>

#include <string>

#include "pb/sys/pb_types.h"

typedef struct pbStore pbStore;

namespace maintest {

/* The source tree (ZN_SOURCE_DIR, else the working directory). */
std::string sourceDir();

/* A new directory below the test temporary directory. */
std::string newDirectory(const std::string &stem);

/* The configuration file in the data directory, or its backup. */
std::string configFile(bool backup);

/* Sets a text member of a store. */
void setText(pbStore **store, const char *key, const std::string &value);

/* The file's text, or "(missing)". */
std::string fileText(const std::string &path);

/* A loopback TCP port free a moment ago. */
PB_INT freePort();

/* A TCP socket bound to a loopback port of its own, listening unless told otherwise; its port in
   *port. */
int loopbackSocket(PB_INT *port, bool listening = true);

/* Whether a connection to the loopback port is taken. */
bool accepting(PB_INT port);

/* Who listens on the TCP port in the network namespace of process pid: no one yet, pid itself,
   or another program (which took the port between freePort() and pid's bind: a client would
   then reach a stranger). */
enum class PortListener { None, Ours, Other };
PortListener portListener(PB_INT port, pid_t pid);

}  // namespace maintest
