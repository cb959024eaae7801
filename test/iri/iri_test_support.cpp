/*
 * Converts between UTF-8 text and the library's strings, vectors and code-point arrays, so that
 * tests can state input and expected results as plain literals. It also runs the Python peer as a
 * child process and reads its cases from a pipe, one per line, with hex-coded fields between tabs.
 * The hex coding lets a field hold tabs and newlines itself. Trouble with the peer is recorded as
 * a test failure and whatever was read is still returned, so callers check the shape of a case
 * before they use it.
 */
#include "iri_test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <utility>

#include "pb/sys/pb_chars.h"
#include "support/pb_test_support.h"

namespace iritest {

Str str(const std::string &utf8) { return pb::adopt(pbStringCreateFromCstr(utf8.data(), (PB_INT)utf8.size())); }

std::string text(pbString *adopted) { return pbtest::textOf(adopted); }

std::string show(pbString *borrowed) { return borrowed ? pbtest::utf8(borrowed) : "(null)"; }

std::vector<PB_CHAR> chars(const std::string &utf8)
{
    std::vector<PB_CHAR> out(utf8.size());
    out.resize(pbCharsConvertFromUtf8(out.data(), (PB_INT)out.size(), utf8.data(), (PB_INT)utf8.size()));
    return out;
}

PB_INT skip(PB_INT (*recogniser)(const PB_CHAR *, PB_INT), const std::string &utf8)
{
    std::vector<PB_CHAR> cps = chars(utf8);
    return recogniser(cps.data(), (PB_INT)cps.size());
}

Vec segments(const std::vector<std::string> &list)
{
    Vec vec = pb::adopt(pbVectorCreate());
    for (const std::string &item : list) pbVectorAppendStringCstr(vec.ptr(), item.data(), (PB_INT)item.size());
    return vec;
}

std::vector<std::string> items(pbVector *vec)
{
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec); i++) out.push_back(text(pbStringFrom(pbVectorObjAt(vec, i))));
    return out;
}

namespace {

// Setting bit 0x20 turns an upper-case letter into its lower-case form, so 'F' and 'f' both give
// 15. The character must be a hexadecimal digit; nothing here checks it.
int nibble(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

/* The peer writes lower-case pairs: decoded in place, since a string and a stoi per byte were
   most of the time spent reading its cases. */
std::string fromHex(const char *hex, size_t size)
{
    std::string out;
    out.reserve(size / 2);
    // "4a" becomes 4 << 4 | 10, which is 0x4A. An odd digit at the end is dropped.
    for (size_t i = 0; i + 1 < size; i += 2) out += (char)(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> peerCases(const std::string &mode, int count, int seed)
{
    // Without the variable the script is looked for below the current directory, so the test then
    // has to start in the source root.
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    std::string script = std::string(sourceDir ? sourceDir : ".") + "/test/iri/iri_peer.py";
    std::string command = "/usr/bin/python3 " + script + " " + mode + " " + std::to_string(count) + " " +
                          std::to_string(seed);
    std::vector<std::vector<std::string>> cases;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return cases;
    }
    // Whole lines (a line without its newline at the end is no case, as before).
    char *line = nullptr;
    size_t capacity = 0;
    // getline reuses and enlarges one buffer, so the fields are copied out before the next round
    // and the buffer is freed once, after the loop. At the end of the output it returns -1.
    for (ssize_t length; (length = getline(&line, &capacity, pipe)) > 0;) {
        if (line[length - 1] != '\n') break;
        const char *end = line + length - 1;
        std::vector<std::string> fields;
        const char *start = line;
        // Each tab closes a field and the newline closes the last one, so two tabs make three
        // fields, and empty fields are kept.
        for (const char *tab; (tab = (const char *)memchr(start, '\t', (size_t)(end - start))); start = tab + 1)
            fields.push_back(fromHex(start, (size_t)(tab - start)));
        fields.push_back(fromHex(start, (size_t)(end - start)));
        cases.push_back(std::move(fields));
    }
    free(line);
    // pclose waits for the peer and returns its exit status, so a script that broke off is noticed
    // even if it wrote some cases first.
    EXPECT_EQ(pclose(pipe), 0) << command;
    EXPECT_EQ((int)cases.size(), count) << command;
    return cases;
}

}  // namespace iritest
