/* Host name and domain on the test's system root: one table of the two files before, the
   operation and the files after; the reads; and names the checks refuse, which leave both files
   as they were. */
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "zna_admin/misc/zna_admin_hostname.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_hostname_test {
namespace {

using znatest::str;

const char kSame[] = "\x01same";  // the file after the operation is the one before
const char kNone[] = "\x01none";  // no such file

std::string etc(const std::string &file) { return znatest::systemRoot() + "/etc/" + file; }

void place(const std::string &file, const std::string &content)
{
    std::remove(etc(file).c_str());
    if (content != kNone) znatest::writeFile(etc(file), content);
}

std::string valueOf(pbString *adopted) { return adopted ? pbtest::textOf(adopted) : std::string(kNone); }

const std::string kHosts = "127.0.0.1 localhost\n127.0.1.1 old.example.com old\n";

TEST(ZnaAdminHostnameTest, SetsRewriteBothFilesOrNeither)
{
    const struct {
        const char *what;
        std::string hostname, hosts;
        char op;  // 'H' host name, 'D' domain
        std::string arg;
        bool result, flag;
        std::string hostnameAfter, hostsAfter;
    } cases[] = {
        {"host name", "old\n", kHosts, 'H', "new", true, true, "new\n",
         "127.0.0.1 localhost\n127.0.1.1\tnew.example.com\tnew\n"},
        {"the current name in other letters: nothing written", "old\n", kHosts, 'H', "OLD", true, false, kSame, kSame},
        {"trimmed", "old\n", kHosts, 'H', " new\t", true, true, "new\n",
         "127.0.0.1 localhost\n127.0.1.1\tnew.example.com\tnew\n"},
        {"an IDN: its ASCII form in both files", "old\n", kHosts, 'H', "b\xc3\xbc" "cher", true, true,
         "xn--bcher-kva\n", "127.0.0.1 localhost\n127.0.1.1\txn--bcher-kva.example.com\txn--bcher-kva\n"},
        {"every alias of the name, the others kept", "old\n", "127.0.1.1 old.example.com old OLD other\n", 'H', "new",
         true, true, "new\n", "127.0.1.1\tnew.example.com\tnew\tnew\tother\n"},
        {"a comment line is rewritten alike", "old\n", "#127.0.1.1 old.example.com old\n", 'H', "new", true, true,
         "new\n", "#127.0.1.1\tnew.example.com\tnew\n"},
        {"each qualifying line with its own domain", "old\n",
         "127.0.1.1 old.example.com old\n10.0.0.1 old.lan old\n", 'H', "new", true, true, "new\n",
         "127.0.1.1\tnew.example.com\tnew\n10.0.0.1\tnew.lan\tnew\n"},
        {"lines not rewritten go back byte for byte, terminators as LF", "old\n",
         "10.0.0.2 caf\xc3\xa9  x\r\n127.0.1.1 old.example.com old\r\n10.0.0.3\tlast", 'H', "new", true, true, "new\n",
         "10.0.0.2 caf\xc3\xa9  x\n127.0.1.1\tnew.example.com\tnew\n10.0.0.3\tlast\n"},
        {"a line of two fields is never rewritten", "old\n", "127.0.1.1 old\n", 'H', "new", true, true, "new\n",
         "127.0.1.1 old\n"},
        {"no hosts file: nothing written", "old\n", kNone, 'H', "new", false, false, kSame, kNone},
        {"no host name file", kNone, kHosts, 'H', "new", false, false, kNone, kSame},
        {"a host name not ASCII", "ol\xe9\n", kHosts, 'H', "new", false, false, kSame, kSame},
        {"domain: its aliases stay in order", "old\n", "127.0.1.1 old.example.com old old-alias\n", 'D',
         "example.org", true, true, kSame, "127.0.1.1\told.example.org\told\told-alias\n"},
        {"domain: only the first qualifying line", "old\n",
         "127.0.1.1 old.example.com old\n10.0.0.1 old.lan old\n", 'D', "example.org", true, true, kSame,
         "127.0.1.1\told.example.org\told\n10.0.0.1 old.lan old\n"},
        {"domain: the current one in other letters", "old\n", kHosts, 'D', "EXAMPLE.com", true, false, kSame, kSame},
        {"domain: an IDN", "old\n", kHosts, 'D', "b\xc3\xbc" "cher.example", true, true, kSame,
         "127.0.0.1 localhost\n127.0.1.1\told.xn--bcher-kva.example\told\n"},
        {"domain: no line names the host", "old\n", "127.0.1.1 old\n", 'D', "example.org", false, false, kSame, kSame},
        {"domain: field 1 must begin with the name exactly", "old\n", "127.0.1.1 Old.example.com old\n", 'D',
         "example.org", false, false, kSame, kSame},
    };
    for (const auto &c : cases) {
        place("hostname", c.hostname);
        place("hosts", c.hosts);
        PB_BOOL flag = PB_TRUE;
        const PB_BOOL result = c.op == 'H' ? znaAdminSetHostname(str(c.arg).get(), &flag)
                                           : znaAdminSetDomain(str(c.arg).get(), &flag);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(flag, c.flag) << c.what;
        const std::string hostname = c.hostnameAfter == kSame ? c.hostname : c.hostnameAfter;
        const std::string hosts = c.hostsAfter == kSame ? c.hosts : c.hostsAfter;
        EXPECT_EQ(access(etc("hostname").c_str(), F_OK) == 0 ? znatest::readFile(etc("hostname")) : kNone, hostname)
            << c.what;
        EXPECT_EQ(access(etc("hosts").c_str(), F_OK) == 0 ? znatest::readFile(etc("hosts")) : kNone, hosts) << c.what;
    }
}

TEST(ZnaAdminHostnameTest, Reads)
{
    const struct {
        const char *what;
        std::string hostname, hosts, name, domain;
    } cases[] = {
        {"both", "old\n", kHosts, "old", "example.com"},
        {"trimmed", " \told \n\n", kHosts, "old", "example.com"},
        {"blank", " \n", kHosts, kNone, kNone},
        {"not ASCII", "ol\xe9\n", kHosts, kNone, kNone},
        {"no host name file", kNone, kHosts, kNone, kNone},
        {"no hosts file", "old\n", kNone, "old", kNone},
        {"two fields only", "old\n", "127.0.1.1 old\n", "old", kNone},
        {"the alias in other letters", "old\n", "127.0.1.1 old.example.com OLD\n", "old", "example.com"},
        {"field 1 in other letters", "old\n", "127.0.1.1 Old.example.com old\n", "old", kNone},
        {"the first line that qualifies", "old\n", "127.0.1.1 old\n10.0.0.1 old.lan old\n127.0.1.1 old.x.y old\n",
         "old", "lan"},
    };
    for (const auto &c : cases) {
        place("hostname", c.hostname);
        place("hosts", c.hosts);
        EXPECT_EQ(valueOf(znaAdminHostname()), c.name) << c.what;
        EXPECT_EQ(valueOf(znaAdminDomain()), c.domain) << c.what;
    }
}

/* Names a resolver would misread, or that are no host name at all: refused, both files as they
   were, whatever the function is called from. */
TEST(ZnaAdminHostnameTest, RefusedNamesWriteNothing)
{
    const std::vector<std::string> hostnames = {"a b", "x\ny", "#", "a:b", std::string(64, 'a'), "", " ", "a.b",
                                                "-a", "a_b", "a\"b"};
    const std::vector<std::string> domains = {"a..b", "", "a b.c", "x\ny.z", "a:b", "#.c", ".", "a/b"};
    place("hostname", "old\n");
    place("hosts", kHosts);
    for (const std::string &name : hostnames) {
        PB_BOOL flag = PB_TRUE;
        EXPECT_FALSE(znaAdminSetHostname(str(name).get(), &flag)) << name;
        EXPECT_FALSE(flag) << name;
    }
    for (const std::string &domain : domains) EXPECT_FALSE(znaAdminSetDomain(str(domain).get(), nullptr)) << domain;
    EXPECT_EQ(znatest::readFile(etc("hostname")), "old\n");
    EXPECT_EQ(znatest::readFile(etc("hosts")), kHosts);
    // 63 letters is the longest label.
    EXPECT_TRUE(znaAdminSetHostname(str(std::string(63, 'a')).get(), nullptr));
}

}  // namespace
}  // namespace zna_admin_hostname_test
