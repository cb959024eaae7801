/* Helpers of the iri tests: strings from UTF-8 literals, texts of results (null shows as
   "(null)"), code-point arrays for the recognisers, and the seeded cases of the Python peer. */
#pragma once

#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

namespace iritest {

using Str = pb::Ref<pbString>;
using Vec = pb::Ref<pbVector>;

Str str(const std::string &utf8);
/* Takes over a new reference and gives its text; "(null)" for null. */
std::string text(pbString *adopted);
/* The text of a borrowed string; "(null)" for null. */
std::string show(pbString *borrowed);
std::vector<PB_CHAR> chars(const std::string &utf8);
/* A recogniser applied to a UTF-8 text. */
PB_INT skip(PB_INT (*recogniser)(const PB_CHAR *, PB_INT), const std::string &utf8);
/* A vector of string segments, and the segments of a vector. */
Vec segments(const std::vector<std::string> &items);
std::vector<std::string> items(pbVector *vec);

/* Runs test/iri/iri_peer.py with /usr/bin/python3 and returns its cases, fields decoded. */
std::vector<std::vector<std::string>> peerCases(const std::string &mode, int count, int seed);

}  // namespace iritest
