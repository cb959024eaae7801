/* Error names (against the C library's own names), the string vector to C array conversion and the
   socket helper's descriptor flags. */
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "support/pb_test_support.h"
#include "unix/base/unix_error.h"
#include "unix/base/unix_socket_create.h"
#include "unix/base/unix_string_vector_private.h"

namespace unix_base_test {

namespace {

// The names the module is expected to know. EWOULDBLOCK, EDEADLOCK and EOPNOTSUPP are left out,
// because they share their numbers with EAGAIN, EDEADLK and ENOTSUP.
const char *const kNamed[] = {
    "E2BIG", "EACCES", "EADDRINUSE", "EADDRNOTAVAIL", "EAFNOSUPPORT", "EAGAIN", "EALREADY", "EBADF", "EBADMSG",
    "EBUSY", "ECANCELED", "ECHILD", "ECONNABORTED", "ECONNREFUSED", "ECONNRESET", "EDEADLK", "EDESTADDRREQ",
    "EDOM", "EDQUOT", "EEXIST", "EFAULT", "EFBIG", "EHOSTUNREACH", "EIDRM", "EILSEQ", "EINPROGRESS", "EINTR",
    "EINVAL", "EIO", "EISCONN", "EISDIR", "ELOOP", "EMFILE", "EMLINK", "EMSGSIZE", "EMULTIHOP", "ENAMETOOLONG",
    "ENETDOWN", "ENETRESET", "ENETUNREACH", "ENFILE", "ENOBUFS", "ENODATA", "ENODEV", "ENOENT", "ENOEXEC",
    "ENOLCK", "ENOLINK", "ENOMEM", "ENOMSG", "ENOPROTOOPT", "ENOSPC", "ENOSR", "ENOSTR", "ENOSYS", "ENOTCONN",
    "ENOTDIR", "ENOTEMPTY", "ENOTSOCK", "ENOTSUP", "ENOTTY", "ENXIO", "EOVERFLOW", "EPERM", "EPIPE", "EPROTO",
    "EPROTONOSUPPORT", "EPROTOTYPE", "EROFS", "ESPIPE", "ESRCH", "ESTALE", "ETIME", "ETIMEDOUT", "ETXTBSY",
    "EXDEV",
};

std::string hex(PB_INT value) { return pbtest::textOf(pbStringCreateFromFormatCstr("%^X", -1, value)); }

// Every value in -200..200: a listed name where the C library names the value so, else "%X"; the
// one value the C library names differently is 95, which the system reads as ENOTSUP.
TEST(UnixError, NamesMatchTheCLibrary)
{
    std::set<std::string> listed(std::begin(kNamed), std::end(kNamed));
    // The set drops duplicates, so the size also shows that no name is listed twice.
    EXPECT_EQ(listed.size(), 76u);
    std::set<std::string> seen;
    for (int value = -200; value <= 200; value++) {
        SCOPED_TRACE(value);
        const std::string name = pbtest::textOf(unixErrorToString(value));
        // strerrorname_np gives null for a number without a name, which sends the value to the
        // hexadecimal branch.
        const char *glibc = value > 0 ? strerrorname_np(value) : nullptr;
        // Must come before the lookup: EOPNOTSUPP is not in the list, so 95 would otherwise be
        // expected as "5F".
        if (value == EOPNOTSUPP) {
            EXPECT_STREQ(glibc, "EOPNOTSUPP");
            EXPECT_EQ(name, "ENOTSUP");
        } else if (glibc && listed.count(glibc)) {
            EXPECT_EQ(name, glibc);
        } else {
            EXPECT_EQ(name, hex(value));
        }
        // In this range a leading E marks a name: the plain number E would be 14, which is EFAULT,
        // and E0 is 224, past the end.
        if (name[0] == 'E') seen.insert(name);
    }
    // The loop checks each value's text; this checks the other direction, that every listed name
    // was given to some value.
    EXPECT_EQ(seen, listed);
}

TEST(UnixError, EdgeCases)
{
    EXPECT_EQ(pbtest::textOf(unixErrorToString(11)), "EAGAIN");
    EXPECT_EQ(pbtest::textOf(unixErrorToString(EWOULDBLOCK)), "EAGAIN");
    EXPECT_EQ(pbtest::textOf(unixErrorToString(EDEADLOCK)), "EDEADLK");
    EXPECT_EQ(pbtest::textOf(unixErrorToString(95)), "ENOTSUP");
    // The C library has a name for 15, ENOTBLK, but the list does not, so the number comes out in
    // hexadecimal.
    EXPECT_EQ(pbtest::textOf(unixErrorToString(15)), "F");
    EXPECT_EQ(pbtest::textOf(unixErrorToString(0)), "0");
    errno = EPIPE;
    EXPECT_EQ(pbtest::textOf(unixErrorErrnoToString()), "EPIPE");
}

TEST(UnixError, GetaddrinfoCodes)
{
    const struct {
        int code;
        const char *name;
    } kCodes[] = {
        {EAI_BADFLAGS, "EAI_BADFLAGS"},     {EAI_NONAME, "EAI_NONAME"},         {EAI_AGAIN, "EAI_AGAIN"},
        {EAI_FAIL, "EAI_FAIL"},             {EAI_NODATA, "EAI_NODATA"},         {EAI_FAMILY, "EAI_FAMILY"},
        {EAI_SOCKTYPE, "EAI_SOCKTYPE"},     {EAI_SERVICE, "EAI_SERVICE"},       {EAI_ADDRFAMILY, "EAI_ADDRFAMILY"},
        {EAI_MEMORY, "EAI_MEMORY"},         {EAI_SYSTEM, "EAI_SYSTEM"},         {EAI_OVERFLOW, "EAI_OVERFLOW"},
        {EAI_INPROGRESS, "EAI_INPROGRESS"}, {EAI_CANCELED, "EAI_CANCELED"},     {EAI_NOTCANCELED, "EAI_NOTCANCELED"},
        {EAI_ALLDONE, "EAI_ALLDONE"},       {EAI_INTR, "EAI_INTR"},             {EAI_IDN_ENCODE, "EAI_IDN_ENCODE"},
    };
    std::map<int, std::string> known;
    for (const auto &c : kCodes) known[c.code] = c.name;
    // Eighteen entries in the map mean that no two of the codes share a number.
    EXPECT_EQ(known.size(), 18u);
    for (int code = -200; code <= 200; code++) {
        SCOPED_TRACE(code);
        // The count check keeps operator[] from adding an empty name for an unknown code.
        const std::string expected = known.count(code) ? known[code] : hex(code);
        EXPECT_EQ(pbtest::textOf(unixErrorGetaddrinfoToString(code)), expected);
    }
    EXPECT_EQ(pbtest::textOf(unixErrorGetaddrinfoToString(-13)), hex(-13));
    EXPECT_EQ(pbtest::textOf(unixErrorGetaddrinfoToString(0)), "0");
}

// Passes each length explicitly, so empty items are appended as such.
pb::Ref<pbVector> strings(const std::vector<std::string> &items)
{
    auto vec = pb::adopt(pbVectorCreate());
    for (const auto &item : items)
        pbVectorAppendString(vec.ptr(), pb::adopt(pbStringCreateFromCstr(item.data(), (PB_INT)item.size())).get());
    return vec;
}

// Takes over the caller's reference and copies the texts out, since the elements are borrowed from
// the vector, which is released on return.
std::vector<std::string> texts(pbVector *adopted)
{
    auto vec = pb::adopt(adopted);
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        out.push_back(pbtest::utf8(pbStringFrom(pbVectorBacking(vec.get())[i])));
    return out;
}

TEST(UnixStringVector, ToCArrayLayout)
{
    char **empty = unix___StringVectorConvertToCArray(pb::adopt(pbVectorCreate()).get());
    EXPECT_EQ(empty[0], nullptr);
    pbMemFree(empty);

    char **two = unix___StringVectorConvertToCArray(strings({"a", ""}).get());
    // Two pointers and the closing null fill three slots, and the text follows in the same block:
    // "a" with its terminator at 0 and 1, the empty string's terminator at 2. One pbMemFree
    // therefore releases everything.
    const char *bytes = (const char *)(two + 3);
    EXPECT_EQ(two[0], bytes);
    EXPECT_EQ(two[1], bytes + 2);
    EXPECT_EQ(two[2], nullptr);
    EXPECT_EQ(std::string(bytes, 3), std::string("a\0\0", 3));
    pbMemFree(two);
}

TEST(UnixStringVector, RoundTrip)
{
    // The empty item in the middle must not end the list, and the multi-byte characters must come
    // back unchanged.
    const std::vector<std::string> items = {"/bin/sh", "-c", "", "\xC3\xA4\xE2\x82\xAC", "PATH=/usr/bin"};
    char **array = unix___StringVectorConvertToCArray(strings(items).get());
    EXPECT_EQ(texts(unix___StringVectorConvertFromCArray(array)), items);
    pbMemFree(array);

    EXPECT_TRUE(texts(unix___StringVectorConvertFromCArray(nullptr)).empty());
    // Reading stops at the first null pointer, so the entry after it is not taken.
    char *none[] = {nullptr, (char *)"ignored"};
    EXPECT_TRUE(texts(unix___StringVectorConvertFromCArray(none)).empty());
}

TEST(UnixStringVectorDeathTest, ElementNotAString)
{
    auto vec = strings({"a"});
    // The first element is a proper string and the second a vector, so a check of the first
    // element alone would not be enough.
    pbVectorAppendObj(vec.ptr(), pbVectorObj(pb::adopt(pbVectorCreate()).get()));
    EXPECT_DEATH(unix___StringVectorConvertToCArray(vec.get()),
                 pbtest::abortReport("source/unix/base/unix_string_vector",
                                     "pbVectorContainsOnly( vec, pbStringSort() )"));
}

using unix_base::Blocking;

// Creating a socket sends nothing, so an IPv4 one is harmless here.
TEST(UnixSocketCreate, CloseOnExecFromTheStart)
{
    struct Case {
        const char *name;
        int domain, type;
        Blocking blocking;
    } cases[] = {
        {"Unix stream", AF_UNIX, SOCK_STREAM, Blocking::yes},
        {"Unix datagram, non-blocking", AF_UNIX, SOCK_DGRAM, Blocking::no},
        {"IPv4 stream, non-blocking", AF_INET, SOCK_STREAM, Blocking::no},
        {"IPv4 datagram", AF_INET, SOCK_DGRAM, Blocking::yes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = unix_base::createSocket(c.domain, c.type, 0, c.blocking);
        ASSERT_GE(fd, 0) << strerror(errno);
        // Close-on-exec is a flag of the descriptor, read with F_GETFD; non-blocking mode is a
        // status flag of the open socket, read with F_GETFL.
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_EQ((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, c.blocking == Blocking::no);
        close(fd);
    }
}

// The replaced call is a plain function and cannot capture anything, so it leaves the type it was
// given here.
int seenType;

int refusingSocket(int, int type, int)
{
    seenType = type;
    errno = ENOSYS;
    return -1;
}

// A table's call (a test's fake kernel) is given the flags in the type; its failure comes back as is.
TEST(UnixSocketCreate, ReplacedCallGetsTheFlags)
{
    // Nothing reaches the kernel, so the result depends only on what createSocket passes on and
    // returns.
    EXPECT_EQ(unix_base::createSocket(AF_NETLINK, SOCK_DGRAM, 0, Blocking::yes, refusingSocket), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(seenType, SOCK_DGRAM | SOCK_CLOEXEC);
    unix_base::createSocket(AF_INET, SOCK_RAW, 0, Blocking::no, refusingSocket);
    EXPECT_EQ(seenType, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK);
    // Without a replacement the real call runs, and the system refuses the address family -1.
    EXPECT_EQ(unix_base::createSocket(-1, SOCK_STREAM, 0), -1);
    EXPECT_EQ(errno, EAFNOSUPPORT);
}

}  // namespace

}  // namespace unix_base_test
