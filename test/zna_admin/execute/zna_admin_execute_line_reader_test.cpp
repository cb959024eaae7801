/* The line reader against the whole output decoded at once by the character set's own source
   and cut by the newline line source: however the bytes are split into reads (one cut anywhere,
   or byte by byte), the same lines come out. And a read that ends mid-line holds the line back
   while the lines before it are queued at once. */
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_buffer.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_line_source.h"
#include "pb/io/pb_nlf_line_source.h"
#include "support/pb_test_support.h"
#include "zna_admin/execute/zna_admin_execute_line_queue_private.h"
#include "zna_admin/execute/zna_admin_execute_line_reader_private.h"

namespace zna_admin_execute_line_reader_test {
namespace {

// Drives one reader through the cycle it needs: ask for room, copy bytes into it, report how many
// were copied, and finish once the input ends. Lines leave through the queue, which drain()
// empties between reads or after them. The table test takes the same bytes along two routes,
// whole() for the expected lines and inPieces() for the reader's own. The later tests look at when
// a line comes out, at lines too long for one read, at long runs of short lines, and at a decode
// that is aborted.
struct Case {
    const char *name;
    pbCharset charset;
    pbCharsetFlags charsetFlags;
    pbNlfFlags nlfFlags;
    // A std::string and not a char pointer, because UTF-16 and UTF-32 text holds NUL bytes; the
    // cuts go by its size().
    std::string bytes;
};

// Some literals are split in two because a hex escape takes every hex digit that follows: "\xff"
// "b" written as one would be read as the single escape \xffb. Several rows end on purpose inside
// a character or a line end, such as UTF-32BE, whose 14 bytes are a, U+2028, U+1F600 and two bytes
// left over.
const Case kCases[] = {
    {"ASCII, invalid byte, no last LF", PB_CHARSET_ASCII, 0, PB_NLF_FLAG_LF, "ab\ncd\x80\n\nlast"},
    {"ASCII, invalid dropped", PB_CHARSET_ASCII, PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS, PB_NLF_FLAG_LF,
     "a\xff" "b\n\x80\n"},
    {"CRLF", PB_CHARSET_ASCII, 0, PB_NLF_FLAG_CRLF, "a\r\nb\r\rc\r\n\r"},
    {"CR and CRLF", PB_CHARSET_ASCII, 0, PB_NLF_FLAG_CR | PB_NLF_FLAG_CRLF, "a\r\nb\rc\r\r\nd\r"},
    {"VT, FF", PB_CHARSET_ASCII, 0, PB_NLF_FLAG_VT | PB_NLF_FLAG_FF, "a\vb\fc\n"},
    {"ISO-8859-1 NEL", PB_CHARSET_ISO_8859_1, 0, PB_NLF_FLAG_NEL | PB_NLF_FLAG_LF, "caf\xe9\x85\xff\n"},
    {"cp037", PB_CHARSET_MSFT_CP037, 0, PB_NLF_FLAG_LF | PB_NLF_FLAG_NEL, "\xc1\xc2\x25\xc3\x15\xc4"},
    {"UTF-8 characters", PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF, "h\xc3\xa9llo \xe2\x82\xac\xf0\x9d\x84\x9e\n\xc3\xa9"},
    {"UTF-8 NEL, LS, PS", PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_NEL | PB_NLF_FLAG_LS | PB_NLF_FLAG_PS,
     "a\xe2\x80\xa8" "b\xc2\x85" "c\xe2\x80\xa9\xe2\x80\xa9"},
    {"UTF-8 invalid stretches", PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF,
     "\xc0\x80\x80x\xe2\x80\n\x80\x80\x80\x80y\xe0\x80\x80\xed\xa0\x80\n\xf0\x9f\x98"},
    {"UTF-8 invalid dropped", PB_CHARSET_UTF_8, PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS, PB_NLF_FLAG_LF,
     "a\xe2\x80\nb\xff\x80\n"},
    {"UTF-8 byte order mark", PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF, "\xef\xbb\xbf" "a\n\xef\xbb\xbf" "b"},
    {"UTF-8 mark after ASCII lines", PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF, "a\nb\n\xef\xbb\xbf" "c\n"},
    {"UTF-8 ASCII around characters", PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_CRLF,
     "ab\r\ncd\xc3\xa9x\r\nplain\r\n\r\nmore\xe2\x82\xac\ttab\r\nend\r"},
    {"UTF-16LE pair", PB_CHARSET_UTF_16_LE, 0, PB_NLF_FLAG_LF,
     std::string("a\0\n\0\x3d\xd8\x00\xde\n\0\x3d\xd8x\0\x00\xdc", 18)},
    {"UTF-16 mark, odd end", PB_CHARSET_UTF_16, 0, PB_NLF_FLAG_LF, std::string("\xfe\xff\0a\0\n\xd8\x3d\xde\x00\0", 11)},
    {"UTF-32BE", PB_CHARSET_UTF_32_BE, 0, PB_NLF_FLAG_LS, std::string("\0\0\0a\0\0\x20\x28\0\x01\xf6\x00\0\0", 14)},
};

// Takes lines until the queue gives null, so a second call returns just what was queued since the
// first.
std::vector<std::string> drain(znaAdmin___ExecuteLineQueue *queue)
{
    std::vector<std::string> lines;
    while (auto line = pb::adopt(znaAdmin___ExecuteLineQueueTake(queue))) lines.push_back(pbtest::utf8(line.get()));
    return lines;
}

std::vector<std::string> whole(const Case &c)
{
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(c.bytes.data(), (PB_INT)c.bytes.size()));
    auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(c.charset, buffer.get(), c.charsetFlags));
    EXPECT_TRUE(text);
    // EXPECT_TRUE records the failure but lets the function run on, so a failed conversion has to
    // leave here before the text is used.
    if (!text) return {};
    auto nlf = pb::adopt(pbNlfLineSourceCreateFromString(text.get(), c.nlfFlags));
    auto source = pb::adopt(pbNlfLineSourceLineSource(nlf.get()));
    std::vector<std::string> lines;
    while (auto line = pb::adopt(pbLineSourceRead(source.get()))) lines.push_back(pbtest::utf8(line.get()));
    return lines;
}

// One read: the bytes must fit into a single room, so larger inputs are fed by loops of their own
// that go by the room they get. The result is the reader's own, false once it will take no more.
bool feed(znaAdmin___ExecuteLineReader *reader, const std::string &bytes, znaAdmin___ExecuteLineQueue *queue)
{
    PB_INT room = 0;
    uint8_t *at = znaAdmin___ExecuteLineReaderRoom(reader, queue, &room);
    EXPECT_GE(room, (PB_INT)bytes.size());
    memcpy(at, bytes.data(), bytes.size());
    return znaAdmin___ExecuteLineReaderFeed(reader, (PB_INT)bytes.size(), queue);
}

/* The lines of the bytes read in pieces that end at the given offsets. */
std::vector<std::string> inPieces(const Case &c, const std::vector<size_t> &ends)
{
    auto queue = pb::adopt(znaAdmin___ExecuteLineQueueCreate());
    auto reader = pb::adopt(znaAdmin___ExecuteLineReaderCreate(c.charset, c.charsetFlags, c.nlfFlags));
    size_t at = 0;
    // The ends must ascend and the last must be the size of the bytes: a smaller end would make
    // end - at wrap around, and bytes after the last end would never be fed.
    for (size_t end : ends) {
        EXPECT_TRUE(feed(reader.get(), c.bytes.substr(at, end - at), queue.get()));
        at = end;
    }
    // A line without a line end, such as "last" in the first case, is still held by the reader
    // after the final read; finishing hands it to the queue, so this comes before the drain.
    znaAdmin___ExecuteLineReaderFinish(reader.get(), queue.get());
    return drain(queue.get());
}

TEST(ZnaAdminExecuteLineReaderTest, EveryCutGivesTheLinesOfTheWholeOutput)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> expected = whole(c);
        const size_t n = c.bytes.size();
        // Cuts 0 and n make one of the two reads empty, which must change nothing. In the CRLF
        // case a cut at 2 gives "a\r" and then "\nb...", so the reader has to remember the CR
        // across reads.
        for (size_t cut = 0; cut <= n; cut++) EXPECT_EQ(inPieces(c, {cut, n}), expected) << "cut at " << cut;
        std::vector<size_t> each;
        // Ends 1, 2, ... n make every read one byte long, so a character of several bytes is
        // spread over as many reads.
        for (size_t i = 1; i <= n; i++) each.push_back(i);
        EXPECT_EQ(inPieces(c, each), expected) << "byte by byte";
    }
}

TEST(ZnaAdminExecuteLineReaderTest, CompleteLinesGoOutAtOnce)
{
    auto queue = pb::adopt(znaAdmin___ExecuteLineQueueCreate());
    auto reader = pb::adopt(znaAdmin___ExecuteLineReaderCreate(PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF | PB_NLF_FLAG_LS));
    // The bytes e2 80 a8 are LS, which the flags make a line end beside LF, so "thr" is the one
    // piece without an end.
    ASSERT_TRUE(feed(reader.get(), "one\ntwo\xe2\x80\xa8thr", queue.get()));
    EXPECT_EQ(drain(queue.get()), (std::vector<std::string>{"one", "two"}));
    ASSERT_TRUE(feed(reader.get(), "ee\n", queue.get()));
    EXPECT_EQ(drain(queue.get()), std::vector<std::string>{"three"});
    znaAdmin___ExecuteLineReaderFinish(reader.get(), queue.get());
    // The last LF already ended "three", so finishing must not add an empty line.
    EXPECT_TRUE(drain(queue.get()).empty());
}

/* A line longer than the reader's buffer, ASCII or not, comes out whole; reads take what the
   room holds, as the reader thread's do. */
TEST(ZnaAdminExecuteLineReaderTest, ALineLongerThanTheBufferComesOutWhole)
{
    struct Case {
        pbCharset charset;
        std::string unit;
    } cases[] = {{PB_CHARSET_ASCII, "x"}, {PB_CHARSET_UTF_8, "x"}, {PB_CHARSET_UTF_8, "\xc3\xa9"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        auto queue = pb::adopt(znaAdmin___ExecuteLineQueueCreate());
        auto reader = pb::adopt(znaAdmin___ExecuteLineReaderCreate(c.charset, 0, PB_NLF_FLAG_LF));
        // With "head" in front, both the one-byte and the two-byte unit bring the line to exactly
        // 600000 bytes: 4 + 599996, or 4 + 2 * 299998.
        std::string line = "head";
        while (line.size() < 600000) line += c.unit;
        const std::string bytes = "first\n" + line + "\nlast\n";
        for (size_t at = 0; at < bytes.size();) {
            PB_INT room = 0;
            uint8_t *to = znaAdmin___ExecuteLineReaderRoom(reader.get(), queue.get(), &room);
            // A room of zero would make n zero and the loop endless, so the test stops here
            // instead.
            ASSERT_GT(room, 0);
            // The odd size cuts characters in two. In the two-byte case the characters start at
            // offset 10, after "first\n" and "head", so each starts at an even offset; a first
            // read of 70001 bytes ends between c3 and a9.
            const size_t n = std::min((size_t)room, std::min<size_t>(bytes.size() - at, 70001));
            memcpy(to, bytes.data() + at, n);
            ASSERT_TRUE(znaAdmin___ExecuteLineReaderFeed(reader.get(), (PB_INT)n, queue.get()));
            at += n;
        }
        // No finish is needed before this, as the input ends with LF and all three lines are
        // complete.
        const std::vector<std::string> lines = drain(queue.get());
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "first");
        // Compared with == inside EXPECT_TRUE so that a failure prints two lengths and not two
        // lines of 600000 bytes.
        EXPECT_TRUE(lines[1] == line) << "length " << lines[1].size() << " of " << line.size();
        EXPECT_EQ(lines[2], "last");
    }
}

/* Reads of odd sizes over a megabyte of short lines: lines cut where the queue moves on to a new
   block, CRLFs cut between two reads, and now and then a line that is not ASCII (a read ends
   with it, so the next lines are cut on the bytes again) all come out whole and in order. */
TEST(ZnaAdminExecuteLineReaderTest, ManyLinesReadInPiecesComeOutInOrder)
{
    for (const size_t piece : {4093u, 65536u}) {
        SCOPED_TRACE(piece);
        auto queue = pb::adopt(znaAdmin___ExecuteLineQueueCreate());
        auto reader = pb::adopt(znaAdmin___ExecuteLineReaderCreate(PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_CRLF));
        std::vector<std::string> expected;
        std::string bytes;
        std::vector<size_t> readEnds;
        for (int i = 0; bytes.size() < 1000000; i++) {
            // The length and the letter change from line to line: 100 gives "100" and three times
            // w, since 100 % 97 is 3 and 100 % 26 is 22.
            std::string line = std::to_string(i) + std::string(i % 97, 'a' + i % 26);
            if (i % 501 == 0) line += "\xc3\xa9";
            expected.push_back(line);
            bytes += line + "\r\n";
            if (i % 501 == 0) readEnds.push_back(bytes.size());
        }
        // The end of the input closes the list, so readEnd points at a valid entry for as long as
        // bytes are left.
        readEnds.push_back(bytes.size());
        std::vector<std::string> lines;
        auto readEnd = readEnds.begin();
        for (size_t at = 0; at < bytes.size();) {
            PB_INT room = 0;
            uint8_t *to = znaAdmin___ExecuteLineReaderRoom(reader.get(), queue.get(), &room);
            // A read stops at the room, at the next forced end or at the piece size, whichever
            // comes first; the forced ends lie just after the lines that are not ASCII.
            const size_t n = std::min({(size_t)room, *readEnd - at, piece});
            memcpy(to, bytes.data() + at, n);
            ASSERT_TRUE(znaAdmin___ExecuteLineReaderFeed(reader.get(), (PB_INT)n, queue.get()));
            at += n;
            if (at == *readEnd) readEnd++;
            // Draining at irregular moments lets the queue be emptied after some reads and grow
            // over others; the order must hold either way.
            if (at % 7 == 0) {
                const std::vector<std::string> some = drain(queue.get());
                lines.insert(lines.end(), some.begin(), some.end());
            }
        }
        znaAdmin___ExecuteLineReaderFinish(reader.get(), queue.get());
        const std::vector<std::string> rest = drain(queue.get());
        lines.insert(lines.end(), rest.begin(), rest.end());
        ASSERT_EQ(lines.size(), expected.size());
        // std::mismatch reads as many expected lines as there are lines, which the size check
        // above makes valid. It also keeps a failure down to the first wrong line.
        const auto wrong = std::mismatch(lines.begin(), lines.end(), expected.begin());
        if (wrong.first != lines.end())
            EXPECT_EQ(*wrong.first, *wrong.second) << "line " << wrong.first - lines.begin();
    }
}

/* Under the abort flag the lines before the invalid byte come out, the one it cuts too, and the
   reader takes nothing more. */
TEST(ZnaAdminExecuteLineReaderTest, InvalidInputUnderAbortEndsTheLines)
{
    for (const pbCharset charset : {PB_CHARSET_ASCII, PB_CHARSET_UTF_8}) {
        SCOPED_TRACE(charset);
        auto queue = pb::adopt(znaAdmin___ExecuteLineQueueCreate());
        auto reader =
            pb::adopt(znaAdmin___ExecuteLineReaderCreate(charset, PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER, PB_NLF_FLAG_LF));
        // The bytes after ff are part of the same read, yet neither "rest" nor "more" may come
        // out. "bad" is queued without an LF and without a call to finish.
        EXPECT_FALSE(feed(reader.get(), "ok\nbad\xff" "rest\nmore\n", queue.get()));
        EXPECT_EQ(drain(queue.get()), (std::vector<std::string>{"ok", "bad"}));
    }
}

}  // namespace
}  // namespace zna_admin_execute_line_reader_test
