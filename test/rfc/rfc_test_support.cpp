/*
 * Carries test data between std::string, the pb objects and hex text, and runs peer programs for
 * comparison. python saves its script in a temporary file and calls run, which saves the input in
 * another one and redirects it to the command, since popen gives a pipe in one direction only.
 * Both remove their files once the command has ended.
 */
#include "rfc_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "pb/sys/pb_mem.h"
#include "support/pb_test_support.h"

namespace rfctest {

pb::Ref<pbBuffer> buffer(const std::string &bytes)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
}

std::string bytes(pbBuffer *buf)
{
    return std::string((const char *)pbBufferBacking(buf), (size_t)pbBufferLength(buf));
}

pb::Ref<pbString> str(const std::string &utf8) { return pb::adopt(pbStringCreateFromUtf8(utf8.data(), (PB_INT)utf8.size())); }

std::string text(pbString *pbs) { return pbtest::utf8(pbs); }

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15; byte 0xa7 gives "a7".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string &hexText)
{
    std::string out;
    // Takes two digits at a time, so "4f0a" gives two bytes and an odd last digit is dropped.
    for (size_t i = 0; i + 1 < hexText.size(); i += 2) out += (char)std::stoi(hexText.substr(i, 2), nullptr, 16);
    return out;
}

std::string randomBytes(std::mt19937_64 &rng, size_t length)
{
    std::string out(length, '\0');
    for (auto &c : out) c = (char)(rng() & 0xFF);
    return out;
}

namespace {

std::string tempFile(const std::string &content)
{
    char name[] = "/tmp/rfc-test-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        size_t done = 0;
        // write may take only part of the data, so the loop goes on from where it stopped.
        while (done < content.size()) {
            const ssize_t n = write(fd, content.data() + done, content.size() - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
        close(fd);
    }
    return name;
}

}  // namespace

std::string run(const std::string &command, const std::string &input)
{
    const std::string inputFile = tempFile(input);
    FILE *pipe = popen((command + " < " + inputFile).c_str(), "r");
    std::string out;
    if (pipe) {
        char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
        // pclose waits for the command and returns its wait status, so a non-zero exit or a signal
        // fails the test.
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    unlink(inputFile.c_str());
    return out;
}

std::string python(const std::string &script, const std::string &input, const char *interpreter)
{
    const std::string scriptFile = tempFile(script);
    std::string out = run(std::string(interpreter) + " " + scriptFile, input);
    unlink(scriptFile.c_str());
    return out;
}

}  // namespace rfctest
