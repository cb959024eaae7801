/* Helpers of the rfc tests: byte and text conversions, and running a peer program. */
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace rfctest {

pb::Ref<pbBuffer> buffer(const std::string &bytes);
std::string bytes(pbBuffer *buf);
pb::Ref<pbString> str(const std::string &utf8);
std::string text(pbString *pbs);

std::string hex(const std::string &bytes);
std::string unhex(const std::string &hexText);

std::string randomBytes(std::mt19937_64 &rng, size_t length);

/* Runs a shell command with the given standard input and returns its standard output; the test
   fails when the command fails. */
std::string run(const std::string &command, const std::string &input);

/* Debian's Python, which has the Debian packages (crcmod). */
constexpr const char *DEBIAN_PYTHON = "/usr/bin/python3";

/* Runs a Python script (given as text) with the input on standard input. */
std::string python(const std::string &script, const std::string &input, const char *interpreter = DEBIAN_PYTHON);

}  // namespace rfctest
