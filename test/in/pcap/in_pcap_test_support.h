/* Helpers of the capture tests: a writer into a buffer, the records read back from its bytes,
   and the capture file handed to tshark or capinfos (argument vectors, reading files only). */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "in/pcap/in_pcap_writer.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

extern char **environ;

namespace inpcaptest {

using Bytes = std::vector<uint8_t>;

inline uint32_t be16(const uint8_t *at) { return (uint32_t)at[0] << 8 | at[1]; }
inline uint32_t be32(const uint8_t *at) { return be16(at) << 16 | be16(at + 2); }

/* A writer into a buffer byte sink, and what it wrote so far. */
struct BufferCapture {
    pb::Ref<pbBufferByteSink> buffer = pb::adopt(pbBufferByteSinkCreate());
    pb::Ref<inPcapWriter> writer;

    explicit BufferCapture(PB_INT sizeLimit = -1, PB_INT syncTimestamp = 0, pbTime *syncTime = nullptr)
    {
        auto sink = pb::adopt(pbBufferByteSinkByteSink(buffer.get()));
        auto time = syncTime ? pb::retain(syncTime) : pb::adopt(pbTimeTryCreateFromSystemTime(1970, 1, 1, 0, 0, 0));
        writer = pb::adopt(inPcapWriterCreate(sink.get(), syncTimestamp, time.get(), sizeLimit));
    }

    Bytes bytes() const
    {
        auto buf = pb::adopt(pbBufferByteSinkBuffer(buffer.get()));
        const uint8_t *at = pbBufferBacking(buf.get());
        return Bytes(at, at + pbBufferLength(buf.get()));
    }
};

/* One record: its two time fields and the packet (IP header onwards). */
struct Record {
    uint32_t seconds;
    uint32_t microseconds;
    Bytes packet;

    bool v4() const { return packet[0] >> 4 == 4; }
    size_t ipHeaderLength() const { return v4() ? 20 : 40; }
    uint8_t protocol() const { return v4() ? packet[9] : packet[6]; }
    const uint8_t *transport() const { return packet.data() + ipHeaderLength(); }
    /* What follows the TCP (20) or UDP (8) header. */
    Bytes payload() const
    {
        const size_t skip = ipHeaderLength() + (protocol() == 6 ? 20 : 8);
        return Bytes(packet.begin() + (long)skip, packet.end());
    }
    uint32_t sequenceNumber() const { return be32(transport() + 4); }
};

/* The records after the 24-byte file header; a record whose lengths disagree or run past the end
   fails the test. */
inline std::vector<Record> records(const Bytes &file)
{
    std::vector<Record> out;
    size_t at = 24;
    while (at < file.size()) {
        if (file.size() - at < 16) {
            ADD_FAILURE() << "a record header is cut at " << at;
            break;
        }
        const uint32_t captured = be32(&file[at + 8]);
        EXPECT_EQ(captured, be32(&file[at + 12])) << "at " << at;
        if (file.size() - at - 16 < captured) {
            ADD_FAILURE() << "a record is cut at " << at;
            break;
        }
        out.push_back({be32(&file[at]), be32(&file[at + 4]),
                       Bytes(file.begin() + (long)at + 16, file.begin() + (long)(at + 16 + captured))});
        at += 16 + captured;
    }
    return out;
}

/* Writes bytes to a new file below the test temporary directory; its path. */
inline std::string saveCapture(const Bytes &bytes, const std::string &name)
{
    const std::string path = ::testing::TempDir() + "/" + name + ".pcap";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write((const char *)bytes.data(), (long)bytes.size());
    return path;
}

/* Path of a Wireshark tool when it is installed. */
inline std::optional<std::string> tool(const std::string &name)
{
    const std::string path = "/usr/bin/" + name;
    if (access(path.c_str(), X_OK) != 0) return std::nullopt;
    return path;
}

/* Runs a program as an argument vector (standard error to /dev/null); its standard output, or
   nothing when it could not start or failed. */
inline std::optional<std::string> run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }
    std::string out;
    const int status = pbtest::collectChild(pipeFds[0], pid, &out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

/* tshark's fields of every packet of a capture file, one line each, separated by '|'. */
inline std::vector<std::string> tsharkFields(const std::string &tshark, const std::string &path,
                                             const std::vector<std::string> &fields)
{
    std::vector<std::string> args = {tshark, "-n", "-r", path, "-T", "fields", "-E", "separator=|"};
    for (const std::string &f : fields) {
        args.push_back("-e");
        args.push_back(f);
    }
    std::vector<std::string> lines;
    const std::optional<std::string> out = run(args);
    if (!out) {
        ADD_FAILURE() << "tshark failed on " << path;
        return lines;
    }
    std::istringstream in(*out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace inpcaptest
