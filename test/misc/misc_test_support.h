/* Helpers of the misc tests: the zone-record peer script (misc_tz_peer.py) and zone records that
   free themselves. */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "misc/timezone/misc_tz.h"

namespace misctest {

using Zone = std::unique_ptr<tz_zone, void (*)(tz_zone *)>;
inline Zone zone(tz_zone *adopted) { return Zone(adopted, tz_free); }

/* Runs the peer in a mode over the lines given and returns its output lines; empty with a
   failure message in *error when it cannot run. */
std::vector<std::string> peer(const std::string &mode, const std::vector<std::string> &lines, std::string *error);

/* The same, each output line handed over as the peer prints it; false with a failure message in
 *error when it cannot run or fails. */
bool peerEach(const std::string &mode, const std::vector<std::string> &lines,
              const std::function<void(std::string_view)> &each, std::string *error);

/* The nine fields as the peer prints them: "year mon mday hour min sec wday yday". */
std::string fields(const struct tm &tm);

/* Every TZif file under a directory, sorted. */
std::vector<std::string> zoneFiles(const std::string &directory);

/* A fresh directory below the test temporary directory. */
std::string tempDirectory(const std::string &name);

}  // namespace misctest
