/* The proxy fragment on the test's system root: the value parser, the reader over whole files,
   the writer's lines and modes, the store forms, hosts that would break out of the quotes (the
   file stays as it was), and seeded endpoints that apt-config, urllib and our reader read alike. */
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "in/base/in_address.h"
#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"
#include "zna_admin/misc/zna_admin_repository_proxy_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_repository_proxy_test {
namespace {

using znatest::str;

// Reader and writer are both tried on this one file under the test's system root, so the host's
// own apt settings play no part. Tests share the path, and each test that uses it writes or
// removes the file before it relies on what stands there.
std::string fragment() { return znatest::systemRoot() + "/etc/apt/apt.conf.d/02proxy"; }

// The reference goes on to textOf, so a getter's result can be passed straight in. A null string
// gives "-", so a missing host would read "-:1" in a failure message.
std::string text(pbString *adopted) { return adopted ? pbtest::textOf(adopted) : std::string("-"); }

/* "host:port user=U pass=P" (each credential only when set); "null" for none. */
std::string describe(znaAdminProxyData *adopted)
{
    // A refused value becomes plain text, so the tables can expect "null" in the same column as an
    // endpoint.
    if (!adopted) return "null";
    // From here the reference belongs to this function and is released on return. A caller that
    // still needs the object must not pass its own reference, which is why the seeded test hands
    // over expectedProxy.release().
    auto proxy = pb::adopt(adopted);
    std::string out = text(znaAdminProxyDataHostname(proxy.get())) + ":" + std::to_string(znaAdminProxyDataPort(proxy.get()));
    if (znaAdminProxyDataHasUsername(proxy.get())) out += " user=" + text(znaAdminProxyDataUsername(proxy.get()));
    if (znaAdminProxyDataHasPassword(proxy.get())) out += " pass=" + text(znaAdminProxyDataPassword(proxy.get()));
    return out;
}

std::string describe(ZNA_ADMIN_REPOSITORY_PROXY_DATA *adopted)
{
    if (!adopted) return "null";
    auto value = pb::adopt(adopted);
    // Each side is described on its own, so one missing endpoint reads "null" while the other
    // still shows. The whole value being null is a different text, "null" alone.
    return "http " + describe(znaAdminRepositoryProxyDataHttp(value.get())) + ", https " +
           describe(znaAdminRepositoryProxyDataHttps(value.get()));
}

// A null user or pass leaves that credential unset, which is not the same as setting an empty one.
// The port is passed on unchecked by this helper.
pb::Ref<znaAdminProxyData> endpoint(const std::string &host, PB_INT port, const char *user = nullptr,
                                    const char *pass = nullptr)
{
    auto proxy = pb::adopt(znaAdminProxyDataCreate(str(host).get(), port));
    // Setters get ptr(), the place of the reference and not the object, because they may put a
    // copy there when the value is shared.
    if (user) znaAdminProxyDataSetUsername(proxy.ptr(), str(user).get());
    if (pass) znaAdminProxyDataSetPassword(proxy.ptr(), str(pass).get());
    return proxy;
}

TEST(ZnaAdminRepositoryProxyTest, ParsesOneValue)
{
    // Each text is what follows the key on a line, so the quotes and the semicolon belong to it:
    // blanks around them are accepted, a missing semicolon or text behind it is not. Ports run
    // from 1 to 65535, with 0 and 65536 refused. Credentials need their colon, so "u:@h:1" parses
    // and "u@h:1" does not. They are split first and decoded after: "%3A%40%25" gives the user
    // name ":@%" without its colon or at sign acting as a separator.
    const struct {
        std::string text, expected;
    } cases[] = {
        {" \"http://10.1.2.3:3128/\";", "10.1.2.3:3128"},
        {"\"https://proxy.example:8080\";\t", "proxy.example:8080"},
        {"\"http://[2001:db8::1]:3128\";", "2001:db8::1:3128"},
        {"\"http://u:p@h:1\";", "h:1 user=u pass=p"},
        {"\"http://:p@h:1\";", "h:1 pass=p"},
        {"\"http://u:@h:1\";", "h:1 user=u"},
        {"\"http://%3A%40%25:%C3%A9@h:65535\";", "h:65535 user=:@% pass=\xc3\xa9"},
        {"\"http://u@h:1\";", "null"},
        {"\"http://h\";", "null"},
        {"\"http://h:0\";", "null"},
        {"\"http://h:65536\";", "null"},
        {"\"http://h:x\";", "null"},
        {"\"ftp://h:1\";", "null"},
        {"\"http://h:1\"", "null"},
        {"\"http://h:1\"; x", "null"},
        {"\"http://:1\";", "null"},
        // Hosts that are no plain name: apt would read options out of them.
        {"\"http://x:1\";APT::Update::Pre-Invoke {\"touch /x\";};Foo \"x:1\";", "null"},
        {"\"http://a b:1\";", "null"},
        {"\"http://a;b:1\";", "null"},
        {"\"http://a{b:1\";", "null"},
        {"\"http://b\xc3\xbc" "cher.example:1\";", "xn--bcher-kva.example:1"},
    };
    // The parser's result is handed over to describe unheld, and the input text is printed because
    // all rows fail at this same statement.
    for (const auto &c : cases)
        EXPECT_EQ(describe(znaAdmin___RepositoryProxyDataFromString(str(c.text).get())), c.expected) << c.text;
}

TEST(ZnaAdminRepositoryProxyTest, ReadsTheFragment)
{
    // The two lines differ in host and in port, so a reader that mixed up the http and https sides
    // would give a different text.
    const std::string http = "Acquire::http::Proxy \"http://a:1\";";
    const std::string https = "Acquire::https::Proxy \"https://b:2\";";
    const struct {
        const char *what;
        std::string content, expected;
    } cases[] = {
        {"both", http + "\n" + https + "\n", "http a:1, https b:2"},
        {"either order, any line end", https + "\r\n" + http + "\xe2\x80\xa8", "http a:1, https b:2"},
        {"http alone", http + "\n", "http a:1, https null"},
        {"https alone", https, "http null, https b:2"},
        {"empty", "", "http null, https null"},
        {"the first that parses", "Acquire::http::Proxy \"http://bad\";\n" + http + "\nAcquire::http::Proxy \"http://c:3\";\n",
         "http a:1, https null"},
        {"nothing trimmed before the key", " " + http + "\n// x\n", "http null, https null"},
        {"bytes outside UTF-8 in other lines", "\xff\xfe\n" + http + "\n", "http a:1, https null"},
    };
    for (const auto &c : cases) {
        znatest::writeFile(fragment(), c.content);
        // A file that exists gives a value even when it has no usable line, so both sides are null
        // inside a value that is not null.
        EXPECT_EQ(describe(znaAdminRepositoryProxyData()), c.expected) << c.what;
    }
    // Without the file the reader gives no value at all. This is the one case that tells "no
    // fragment" from "an empty fragment".
    std::remove(fragment().c_str());
    EXPECT_EQ(describe(znaAdminRepositoryProxyData()), "null");
}

TEST(ZnaAdminRepositoryProxyTest, WritesLinesAndModes)
{
    // An empty Ref means that side is not set. The expected mode follows the credentials in the
    // value, not the text written: a password without a user name leaves no trace in the line, yet
    // the file is still 0600. The user name alone is written "u:@" because the parser refuses a
    // user part without a colon.
    const struct {
        const char *what;
        pb::Ref<znaAdminProxyData> http, https;
        std::string content;
        unsigned mode;
    } cases[] = {
        {"neither: an empty file", {}, {}, "", 0644},
        {"both, IPv6 in brackets", endpoint("10.0.0.1", 3128), endpoint("2001:db8::1", 8080),
         "Acquire::http::Proxy \"http://10.0.0.1:3128\";\nAcquire::https::Proxy \"https://[2001:DB8::1]:8080\";\n", 0644},
        {"credentials encoded, owner only", endpoint("h", 1, "a:b@c", "p%\xc3\xa9"), {},
         "Acquire::http::Proxy \"http://a%3Ab%40c:p%25%C3%A9@h:1\";\n", 0600},
        {"a user name keeps its colon", {}, endpoint("h", 2, "u"), "Acquire::https::Proxy \"https://u:@h:2\";\n", 0600},
        {"a password alone is not written", endpoint("h", 3, nullptr, "p"), {}, "Acquire::http::Proxy \"http://h:3\";\n",
         0600},
        {"an IDN in its ASCII form", endpoint("b\xc3\xbc" "cher", 4), {}, "Acquire::http::Proxy \"http://xn--bcher-kva:4\";\n",
         0644},
    };
    for (const auto &c : cases) {
        // Starting without a file means that content and mode come from this write and not from
        // the case before.
        std::remove(fragment().c_str());
        auto value = pb::adopt(znaAdminRepositoryProxyDataCreate());
        // Only the sides that the row names are set, so "neither" passes a value with no endpoint,
        // which is expected to leave an empty file rather than none.
        if (c.http) znaAdminRepositoryProxyDataSetHttp(value.ptr(), c.http.get());
        if (c.https) znaAdminRepositoryProxyDataSetHttps(value.ptr(), c.https.get());
        ASSERT_TRUE(znaAdminSetRepositoryProxyData(value.get())) << c.what;
        EXPECT_EQ(znatest::readFile(fragment()), c.content) << c.what;
        struct stat st;
        ASSERT_EQ(stat(fragment().c_str(), &st), 0);
        // The mask drops the file type from st_mode and keeps the permission bits with set-id and
        // sticky, so an extra bit of those would fail too.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    }
    // Credentials removed: the file is readable again.
    auto value = pb::adopt(znaAdminRepositoryProxyDataCreate());
    // The endpoint is a temporary that is released at the end of the statement, so the value has
    // to hold a reference of its own.
    znaAdminRepositoryProxyDataSetHttp(value.ptr(), endpoint("h", 1, "u", "p").get());
    ASSERT_TRUE(znaAdminSetRepositoryProxyData(value.get()));
    // The same side is replaced by an endpoint without credentials and the file is not removed in
    // between. The mode therefore has to be settled at each write; one given only when the file is
    // made would stay 0600.
    znaAdminRepositoryProxyDataSetHttp(value.ptr(), endpoint("h", 1).get());
    ASSERT_TRUE(znaAdminSetRepositoryProxyData(value.get()));
    struct stat st;
    ASSERT_EQ(stat(fragment().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(ZnaAdminRepositoryProxyTest, RefusedHostsLeaveTheFileAlone)
{
    // The file starts with a valid line for the http side while the test sets https, so
    // truncating, appending or rewriting would all change these bytes.
    const std::string before = "Acquire::http::Proxy \"http://keep:1\";\n";
    // Put between the quotes as it stands, a host with a quote would end the value early. With
    // port 1 the first one would even leave a line ending in Foo "x:1"; so that apt would read
    // several complete settings. The strings are spelled out as std::string so that the braced
    // list has one element type; its array lives as long as the loop.
    for (const std::string &host : {std::string("x:1\";APT::Update::Pre-Invoke {\"touch /x\";};Foo \"x"),
                                    std::string("a\"b"), std::string("a;b"), std::string("a{b"), std::string("a b"),
                                    std::string("a\nb")}) {
        // Written anew for each host, so a failure with one host does not carry over to the next.
        znatest::writeFile(fragment(), before);
        auto value = pb::adopt(znaAdminRepositoryProxyDataCreate());
        // Creating the endpoint takes the host as it is; the refusal is expected from the set,
        // before it touches the file.
        znaAdminRepositoryProxyDataSetHttps(value.ptr(), endpoint(host, 1).get());
        EXPECT_FALSE(znaAdminSetRepositoryProxyData(value.get())) << host;
        EXPECT_EQ(znatest::readFile(fragment()), before) << host;
        // A store can still be made from such an endpoint. It is the restore that refuses it, so a
        // host that comes in through a store meets the same rule as one that comes in through the
        // file.
        auto store = pb::adopt(znaAdminProxyDataStore(endpoint(host, 1).get(), PB_FALSE));
        EXPECT_EQ(describe(znaAdminProxyDataTryRestore(store.get())), "null") << host;
    }
}

TEST(ZnaAdminRepositoryProxyTest, StoreForms)
{
    // The password ends in a two-byte character, so its stored form shows that the UTF-8 bytes are
    // what gets encoded.
    auto full = endpoint("h", 3128, "u", "p\xc3\xa9");
    auto store = pb::adopt(znaAdminProxyDataStore(full.get(), PB_TRUE));
    // The bytes 70 C3 A9 are three, so Base64 makes exactly four characters, "cMOp", with no
    // padding.
    EXPECT_EQ(text(pbStoreValueCstr(store.get(), "passwordBase64", -1)), "cMOp");
    EXPECT_EQ(text(pbStoreValueCstr(store.get(), "port", -1)), "3128");
    EXPECT_EQ(describe(znaAdminProxyDataTryRestore(store.get())), "h:3128 user=u pass=p\xc3\xa9");
    // PB_FALSE keeps the password out of the store but not the user name, so the restored endpoint
    // has only the user.
    auto without = pb::adopt(znaAdminProxyDataStore(full.get(), PB_FALSE));
    EXPECT_EQ(describe(znaAdminProxyDataTryRestore(without.get())), "h:3128 user=u");

    // When both password members are present, passwordBase64 decides: "cA==" gives "p" although
    // "plain" stands beside it. If it does not decode, as with "!!", there is no falling back to
    // the plain one: the endpoint is restored without a password. A missing or empty host name and
    // a missing or out-of-range port refuse the whole endpoint.
    const struct {
        std::vector<std::pair<const char *, const char *>> members;
        std::string expected;
    } cases[] = {
        {{{"hostname", "h"}, {"port", "1"}, {"password", "plain"}}, "h:1 pass=plain"},
        {{{"hostname", "h"}, {"port", "1"}, {"password", "plain"}, {"passwordBase64", "cA=="}}, "h:1 pass=p"},
        {{{"hostname", "h"}, {"port", "1"}, {"password", "plain"}, {"passwordBase64", "!!"}}, "h:1"},
        {{{"hostname", "h"}, {"port", "0"}}, "null"},
        {{{"hostname", "h"}, {"port", "65536"}}, "null"},
        {{{"hostname", "h"}}, "null"},
        {{{"hostname", ""}, {"port", "1"}}, "null"},
        {{{"port", "1"}}, "null"},
    };
    for (const auto &c : cases) {
        auto s = pb::adopt(pbStoreCreate());
        for (const auto &[key, value] : c.members) pbStoreSetValueCstr(s.ptr(), key, -1, str(value).get());
        EXPECT_EQ(describe(znaAdminProxyDataTryRestore(s.get())), c.expected) << c.expected;
    }

    auto value = pb::adopt(znaAdminRepositoryProxyDataCreate());
    znaAdminRepositoryProxyDataSetHttps(value.ptr(), full.get());
    auto valueStore = pb::adopt(znaAdminRepositoryProxyDataStore(value.get(), PB_TRUE));
    // The side that was never set comes back as null, not as an endpoint with empty members.
    EXPECT_EQ(describe(znaAdminRepositoryProxyDataRestore(valueStore.get())), "http null, https h:3128 user=u pass=p\xc3\xa9");
    // Setters copy a shared value first; identity is the only equality.
    auto copy = pb::retain(value.get());
    // Both names refer to one object until this call. The delete has to give copy an object of its
    // own, or https would vanish from value as well.
    znaAdminRepositoryProxyDataDelHttps(copy.ptr());
    EXPECT_TRUE(znaAdminRepositoryProxyDataHasHttps(value.get()));
    EXPECT_FALSE(znaAdminRepositoryProxyDataHasHttps(copy.get()));
    // The twin holds the same endpoint in a different object, so a comparison by content would say
    // true here.
    auto twin = pb::adopt(znaAdminRepositoryProxyDataCreateFrom(value.get()));
    EXPECT_FALSE(znaAdminRepositoryProxyDataEquals(value.get(), twin.get()));
}

/* Endpoints of every host kind with credentials holding ":", "@", "%" and characters outside
   ASCII, as the writer's lines: apt-config takes each value as it stands, urllib splits it as
   our reader does. One file of all the values, one apt-config and one python run. */
TEST(ZnaAdminRepositoryProxyTest, SeededEndpointsReadAlike)
{
    constexpr int kCount = 10000;
    // The seed is fixed, so another run of the same build draws the same endpoints and a failure
    // can be repeated.
    std::mt19937 random(20261216);
    // Gives 0 to n - 1, so n must be above zero. Callers add 1 where zero must not occur, as for
    // ports.
    auto pick = [&](int n) { return (int)(random() % (unsigned)n); };
    // Beside plain letters stand the characters that separate the parts of a URL, a space, and
    // characters of two and three UTF-8 bytes, so nearly every credential needs encoding
    // somewhere.
    const std::vector<std::string> pieces = {"a", "Z", "0", ":", "@", "%", "/", " ", "\xc3\xa9", "\xe2\x82\xac", "-", "."};
    // The literal is split after \xbc because a hex escape takes all hex digits that follow, and
    // the "c" of "cher" is one.
    const std::vector<std::string> idn = {"b\xc3\xbc" "cher", "m\xc3\xbcnchen", "caf\xc3\xa9"};
    auto credential = [&]() {
        std::string out;
        // One to six pieces, so a credential is never empty. An empty password would read back as
        // none and differ from what was set.
        for (int i = 1 + pick(6); i > 0; i--) out += pieces[(size_t)pick((int)pieces.size())];
        return out;
    };
    std::ostringstream config;
    std::vector<std::string> expected;
    for (int i = 0; i < kCount; i++) {
        std::string host;
        // The four host kinds take turns, 2500 endpoints each. The last group of the IPv6 address
        // is 1 to 9999: it fits one group, and it is never 0, which would change the shortened
        // form.
        switch (i % 4) {
        case 0: host = std::to_string(pick(256)) + "." + std::to_string(pick(256)) + ".0." + std::to_string(pick(256)); break;
        // Digits only: urllib gives host names in lower case, the address form is upper case.
        case 1: host = "2001:0:0:1::" + std::to_string(1 + pick(9999)); break;
        case 2: host = "h" + std::to_string(pick(100000)) + "-x.example"; break;
        default: host = idn[(size_t)pick((int)idn.size())] + std::to_string(pick(100)) + ".example"; break;
        }
        // Both are drawn in every round and kept in named strings, because the call below takes
        // pointers into them.
        const std::string user = credential(), pass = credential();
        // Each credential is set in three of four draws, independently of the other, so a password
        // without a user name also occurs. The port is 1 to 65535.
        auto proxy = endpoint(host, 1 + pick(65535), pick(4) ? user.c_str() : nullptr, pick(4) ? pass.c_str() : nullptr);
        const std::string line = text(znaAdmin___RepositoryProxyUrl(i % 2 ? "https" : "http", proxy.get()));
        const size_t quote = line.find('"');
        ASSERT_NE(quote, std::string::npos) << line;
        // The text starts one character before the quote, the way the parser sees a value behind
        // its key.
        const std::string ours = describe(znaAdmin___RepositoryProxyDataFromString(str(line.substr(quote - 1)).get()));
        // The password without a user name is not written.
        auto expectedProxy = pb::adopt(znaAdminProxyDataCreateFrom(proxy.get()));
        if (!znaAdminProxyDataHasUsername(expectedProxy.get())) znaAdminProxyDataDelPassword(expectedProxy.ptr());
        // An internationalised host is written in its ASCII form, so the expected host goes
        // through the same conversion. The other kinds are already in the form they come back in.
        if (i % 4 == 3)
            znaAdminProxyDataSetHostname(expectedProxy.ptr(), pb::adopt(znaAdmin___RepositoryProxyHostForm(str(host).get())).get());
        ASSERT_EQ(ours, describe(expectedProxy.release())) << line;
        // The index in this list is the endpoint's number, and the script prints in that same
        // order, so no round may be skipped.
        expected.push_back(ours);
        // The writer's own key is cut off and a numbered one put in its place. With the real key,
        // thousands of lines would set the same option and only one value could be read back.
        config << "Zna::Proxy::e" << i << " " << line.substr(quote) << "\n";
    }
    const std::string file = znatest::tempDirectory("proxy-seeded") + "/proxies.conf";
    znatest::writeFile(file, config.str());
    std::string dump;
    // The dump also holds apt's other settings; the script picks out ours by their key.
    ASSERT_EQ(pbtest::runArgv({"/usr/bin/apt-config", "-c", file, "dump"}, &dump), 0);
    // Both peers print "host:port user=U pass=P" the way describe does, one line per endpoint.
    const std::string program = R"PY(
import re, subprocess, sys, urllib.parse
values = {}
for line in open(sys.argv[1], encoding='utf-8'):
    m = re.match(r'Zna::Proxy::e(\d+) "(.*)";$', line.rstrip('\n'))
    if m:
        values[int(m.group(1))] = m.group(2)
config = {}
for line in open(sys.argv[2], encoding='utf-8'):
    m = re.match(r'Zna::Proxy::e(\d+) "(.*)";$', line.rstrip('\n'))
    if m:
        config[int(m.group(1))] = m.group(2)
for i in range(len(config)):
    u = urllib.parse.urlsplit(config[i])
    out = '%s:%d' % (u.hostname, u.port)
    if u.username:
        out += ' user=' + urllib.parse.unquote(u.username)
        if u.password:
            out += ' pass=' + urllib.parse.unquote(u.password)
    elif u.password:
        out += ' pass=' + urllib.parse.unquote(u.password)
    print(('same ' if values.get(i) == config[i] else 'apt-differs ') + out)
)PY";
    // The script reads this dump as its first file and our own configuration as its second. It
    // prints "same" when apt gives back exactly the characters we wrote, and takes the endpoint
    // apart from our text.
    const std::string dumpFile = file + ".dump";
    znatest::writeFile(dumpFile, dump);
    std::string out;
    bool ok = false;
    // runPython takes no arguments: the files are named in the program itself.
    const std::string withFiles = "import sys\nsys.argv = ['', '" + dumpFile + "', '" + file + "']\n" + program;
    ASSERT_TRUE(pbtest::runPython(withFiles, &out, &ok));
    // The message is cut because the output may hold thousands of lines.
    ASSERT_TRUE(ok) << out.substr(0, 2000);
    std::istringstream lines(out);
    std::string line;
    int i = 0;
    for (; std::getline(lines, line); i++) {
        // Checked before expected is indexed, so surplus output fails here and does not read past
        // the end of the list.
        ASSERT_LT(i, kCount);
        ASSERT_EQ(line, "same " + expected[(size_t)i]) << i;
    }
    // The loop ends wherever the output ends, so without this a script that stopped early would
    // pass.
    EXPECT_EQ(i, kCount);
}

}  // namespace
}  // namespace zna_admin_repository_proxy_test
