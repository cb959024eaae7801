/* Helpers shared by the test programs. */
#pragma once

#include <string>

#include "pb/base/pb_string.h"

namespace pbtest {

/* A string's text as UTF-8 (the string is borrowed). */
std::string utf8(pbString *pbs);

/* Regex that matches a crash report's ABORT lines for a file and an expression. */
std::string abortReport(const std::string &file, const std::string &expression);
std::string abortMessage(const std::string &message);

/* Escapes regex metacharacters for use in EXPECT_DEATH patterns. */
std::string escape(const std::string &text);

}  // namespace pbtest
