/* Helpers of the resources tests: strings and names from UTF-8, and a fixture whose three roots
   are fresh directories below the test temporary directory. */
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "res/res_name.h"

typedef struct pb___RuntimePaths pb___RuntimePaths;

namespace restest {

pb::Ref<pbString> str(const std::string &utf8);
/* The name a text decodes to, or null. */
pb::Ref<resName> decode(const std::string &text);
/* A name's text form, or "(null)" for null. */
std::string encode(resName *name);

/* Bytes as lower-case hexadecimal digits and back ("-" stands for no bytes), as the Python peers
   hand texts over. */
std::string hexOf(const std::string &bytes);
std::string unhex(const std::string &hex);

/* A table of runtime paths whose three root kinds are the given directories ("" leaves a kind out). */
pb::Ref<pb___RuntimePaths> rootPaths(const std::string &res, const std::string &storage, const std::string &trace);

/* Names resolve below dir + "/res/", "/storage/" and "/trace/", made fresh for each test; the
   runtime's own paths are back after it. */
class RootsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    /* The three roots made fresh below base (which must exist), in place of the test's. */
    void makeRoots(const std::string &base);
    /* The directory of a root, with its trailing "/". */
    std::string rootDir(PB_INT root) const;
    /* Writes a file (parents must exist) with the content given. */
    void writeFile(const std::string &path, const std::string &content) const;

    std::string dir;
};

}  // namespace restest
