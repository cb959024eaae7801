#include <gtest/gtest.h>

#include <regex>

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_line_sink.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_child.h"
#include "pb/runtime/pb_runtime_print.h"
#include "pb/runtime/pb_runtime_print_private.h"
#include "support/pb_test_support.h"

namespace pb_runtime_print_test {

namespace {

TEST(RuntimePrintTest, WithoutPrintFunctionNothingHappens)
{
    // The test main starts the runtime without a print function.
    pb___RuntimePrintCstr("nothing", -1);
    pb___RuntimePrintChars(nullptr, 0);
    pb___RuntimePrintFormatCstr("%i", -1, (PB_INT)1);
    auto lines = pb::adopt(pbVectorCreate());
    pbVectorAppendStringCstr(lines.ptr(), "a", -1);
    pb___RuntimePrintLines(lines.get());
    pb___RuntimePrintStackTrace();
    auto lineSink = pb::adopt(pb___RuntimePrintLineSinkCreate());
    EXPECT_TRUE(pbLineSinkWriteCstr(lineSink.get(), "line", -1));
    EXPECT_TRUE(pbLineSinkFlush(lineSink.get()));
    auto messageSink = pb::adopt(pb___RuntimePrintMessageSinkCreate());
    EXPECT_TRUE(pbMessageSinkWriteCstr(messageSink.get(), 1, nullptr, "message", -1));
    EXPECT_TRUE(pbMessageSinkFlush(messageSink.get()));
}

TEST(RuntimePrintDeathTest, Misuse)
{
    EXPECT_DEATH(pb___RuntimePrintChars(nullptr, -1),
                 pbtest::abortReport("source/pb/runtime/pb_runtime_print", "chsLength >= 0"));
    EXPECT_DEATH(pb___RuntimePrintChars(nullptr, 1),
                 pbtest::abortReport("source/pb/runtime/pb_runtime_print", "chs || chsLength == 0"));
    EXPECT_DEATH(pb___RuntimePrintLines(nullptr), pbtest::abortReport("source/pb/runtime/pb_runtime_print", "lines"));
}

TEST(RuntimePrintTest, LinesOfEightThreadsNeverMix)
{
    // The probe's print function writes one character at a time and yields halfway: only the
    // print lock keeps the lines whole.
    const std::string dir = pbtest::makeTempDir("print");
    auto child = pbtest::runChild({pbtest::binDir() + "/zentrelad-pb-probe", "0", "-1", "lines:50"},
                                  {"QJ_ZENTRELAD_DATA_PATH=" + dir});
    ASSERT_EQ(child.status, 0) << child.out.substr(0, 2000);
    const std::regex line("line ([0-7]) ([0-9]+) ([a-h]{200})");
    int count = 0;
    for (const auto &text : pbtest::lines(child.out)) {
        if (text == "end") continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        const char letter = (char)('a' + std::stoi(m[1]));
        EXPECT_EQ(m[3].str(), std::string(200, letter)) << text;
        count++;
    }
    EXPECT_EQ(count, 400);
}

TEST(RuntimePrintTest, EveryFormPrintsOneLineThroughThePrintFunction)
{
    const std::string dir = pbtest::makeTempDir("sinks");
    auto child = pbtest::runChild({pbtest::binDir() + "/zentrelad-pb-probe", "0", "-1", "sinks"},
                                  {"QJ_ZENTRELAD_DATA_PATH=" + dir});
    ASSERT_EQ(child.status, 0) << child.out;
    EXPECT_EQ(pbtest::lines(child.out), (std::vector<std::string>{
                                            "print", "print cstr", "print wcstr", "ch\xC3\xA4rs", "format 1",
                                            "format cstr 2", "format wcstr 3", "arg list 4", "arg list cstr 5",
                                            "arg list wcstr 6", "lines a", "7", "line sink", "error: message",
                                            "(12): located", "line sink ok", "message sink ok", "end"}));
}

TEST(RuntimePrintTest, StackTracePrintsOneLinePerFrame)
{
    const std::string dir = pbtest::makeTempDir("stack");
    auto child = pbtest::runChild({pbtest::binDir() + "/zentrelad-pb-probe", "0", "-1", "stack"},
                                  {"QJ_ZENTRELAD_DATA_PATH=" + dir});
    ASSERT_EQ(child.status, 0) << child.out.substr(0, 2000);
    const auto lines = pbtest::lines(child.out);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0].rfind("frames ", 0), 0u) << lines[0];
    const size_t frames = std::stoul(lines[0].substr(7));
    ASSERT_GT(frames, 1u);
    ASSERT_GE(lines.size(), frames + 2);
    // The innermost frame is the probe's own code; each frame is one symbolised line.
    EXPECT_NE(lines[1].find("zentrelad-pb-probe"), std::string::npos) << lines[1];
    for (size_t i = 1; i <= frames; i++) EXPECT_NE(lines[i].find("[0x"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[frames + 1], "end");
}

}  // namespace

}  // namespace pb_runtime_print_test
