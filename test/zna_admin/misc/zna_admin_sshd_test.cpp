/* The SSH listen configuration under the test root: the address and configuration values and
   their stores, and sshd_config read and rewritten, each case a file before, a configuration and
   the file after. The section stands before the first Match block, the old bytes are in
   sshd_config.bak, and where an sshd exists its check decides whether the file is replaced. */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"
#include "zna_admin/misc/zna_admin_ssh.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_sshd_test {
namespace {

using znatest::str;

// Both markers carry their line feed, so the tables can join them with other lines as they stand.
// They differ in one word, "below" and "above".
const std::string kBegin = "#zentrelad - all lines in section below will be overwritten!\n";
const std::string kEnd = "#zentrelad - all lines in section above will be overwritten!\n";

// The root is put in front without a separator, so the path must begin with "/".
std::string rooted(const std::string &path) { return znatest::systemRoot() + path; }
std::string configPath() { return rooted("/etc/ssh/sshd_config"); }

pb::Ref<znaAdminSshAddress> address(const std::string &host, PB_INT port)
{
    // An empty host stands for a value without address, the "Port 22" kind. Port -1 is the other
    // missing half, an address without a port.
    auto in = host.empty() ? pb::Ref<inAddress>() : pb::adopt(inAddressTryCreateFromString(str(host).get()));
    return pb::adopt(znaAdminSshAddressCreate(in.get(), port));
}

pb::Ref<znaAdminSshConfig> config(const std::vector<std::pair<std::string, PB_INT>> &addresses)
{
    auto out = pb::adopt(znaAdminSshConfigCreate());
    // The pairs may come in any order and with repeats, since the configuration sorts them and
    // holds equal ones once.
    for (const auto &[host, port] : addresses) znaAdminSshConfigAddAddress(out.ptr(), address(host, port).get());
    return out;
}

/* The text at a path of store keys joined by "/", or "" when absent. */
std::string valueAt(pbStore *store, const std::string &path)
{
    // The store is only borrowed, so a reference is taken before the loop replaces it with one
    // child after another.
    auto at = pb::retain(store);
    size_t from = 0;
    // Each round steps into one store and leaves the last key for the value. "addresses/2/port"
    // goes through "addresses" and "2" and then reads "port"; a path without a slash skips the
    // loop.
    for (size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
        at = pb::adopt(pbStoreStoreCstr(at.get(), path.substr(from, slash - from).c_str(), -1));
        if (!at) return "";
    }
    auto value = pb::adopt(pbStoreValueCstr(at.get(), path.substr(from).c_str(), -1));
    // An absent value and an empty one both give "", so an expected "" does not tell them apart.
    return value ? pbtest::utf8(value.get()) : "";
}

/* A store of address members: "address" and "port" texts per index key, "" left out. */
pb::Ref<pbStore> addressesStore(const std::vector<std::pair<std::string, std::string>> &members)
{
    auto addresses = pb::adopt(pbStoreCreate());
    for (size_t i = 0; i < members.size(); i++) {
        auto member = pb::adopt(pbStoreCreate());
        // Empty text leaves the member out of the store altogether; this helper has no way to
        // store an empty member.
        if (!members[i].first.empty()) pbStoreSetValueCstr(member.ptr(), "address", -1, str(members[i].first).get());
        if (!members[i].second.empty()) pbStoreSetValueCstr(member.ptr(), "port", -1, str(members[i].second).get());
        // The index is written without leading zeros, which matches the configuration's own keys
        // for up to ten members.
        pbStoreSetStoreCstr(addresses.ptr(), std::to_string(i).c_str(), -1, member.get());
    }
    auto store = pb::adopt(pbStoreCreate());
    // The inner store is put in only once it is complete, since a later change to it need not
    // reach the outer one.
    pbStoreSetStoreCstr(store.ptr(), "addresses", -1, addresses.get());
    return store;
}

/* The configuration's addresses as their text forms, in order. */
std::vector<std::string> texts(znaAdminSshConfig *config)
{
    std::vector<std::string> out;
    // A missing configuration gives one entry "null", while one without addresses gives an empty
    // list, so the tests can tell an unreadable file from one with no listen lines.
    if (!config) return {"null"};
    for (PB_INT i = 0; i < znaAdminSshConfigAddressesLength(config); i++)
        out.push_back(
            pbtest::textOf(znaAdminSshAddressToString(pb::adopt(znaAdminSshConfigAddressAt(config, i)).get())));
    return out;
}

// The tests share one system root. The stub sshd has to go as well, because one left behind would
// be asked about the files of later tests. Removing a file that is not there does no harm, so the
// result is ignored.
class ZnaAdminSshdTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char *file : {"/etc/ssh/sshd_config", "/etc/ssh/sshd_config.bak", "/usr/sbin/sshd"})
            std::remove(rooted(file).c_str());
    }
};

TEST_F(ZnaAdminSshdTest, LinesToAddressesAndBack)
{
    // Keywords count only in this spelling and at the start of the line. Blanks inside the address
    // part are dropped, and brackets are accepted around IPv4 but not written again. A missing
    // port shows as -1 in the text and is left out of the line. Ports 0 and 70000 and host names
    // give no value, which later keeps such lines untouched in the file.
    const struct {
        const char *line;
        const char *text;    // the value's text, or "null"
        const char *config;  // its line again
    } rows[] = {
        {"Port 22", ":22", "Port 22"},
        {"ListenAddress 192.0.2.1", "192.0.2.1:-1", "ListenAddress 192.0.2.1"},
        {"ListenAddress 192.0.2.1:2222", "192.0.2.1:2222", "ListenAddress 192.0.2.1:2222"},
        {"ListenAddress [2001:db8::1]:2200", "[2001:DB8::1]:2200", "ListenAddress [2001:DB8::1]:2200"},
        {"ListenAddress 2001:db8::1", "[2001:DB8::1]:-1", "ListenAddress [2001:DB8::1]"},
        {"ListenAddress  [ 2001:db8::1 ] : 22 ", "[2001:DB8::1]:22", "ListenAddress [2001:DB8::1]:22"},
        {"ListenAddress [2001:db8::1]", "[2001:DB8::1]:-1", "ListenAddress [2001:DB8::1]"},
        {"ListenAddress [192.0.2.1]", "192.0.2.1:-1", "ListenAddress 192.0.2.1"},
        {"ListenAddress []", "null", ""},
        {"ListenAddress 192.0.2.1:0", "null", ""},
        {"ListenAddress host.example:22", "null", ""},
        {"Port 70000", "null", ""},
        {" Port 22", "null", ""},
        {"ListenAddress", "null", ""},
        {"ListenAddress ", "null", ""},
        {"Port", "null", ""},
        {"port 22", "null", ""},
        {"listenaddress 192.0.2.1", "null", ""},
    };
    for (const auto &row : rows) {
        auto value = pb::adopt(znaAdminSshAddressFromConfig(str(row.line).get()));
        EXPECT_EQ(value ? pbtest::textOf(znaAdminSshAddressToString(value.get())) : "null", row.text) << row.line;
        // A refused line has nothing to write back, so its config column stays empty and unused.
        if (!value) continue;
        EXPECT_EQ(pbtest::textOf(znaAdminSshAddressToConfig(value.get())), row.config) << row.line;
        // The text of a value without address begins with ":".
        EXPECT_EQ(znaAdminSshAddressHasAddress(value.get()), PB_BOOL_FROM(row.text[0] != ':')) << row.line;
    }
    // With neither half there is nothing to write, so the line is empty. The file test below shows
    // what such a line becomes.
    EXPECT_EQ(pbtest::textOf(znaAdminSshAddressToConfig(address("", -1).get())), "");
}

TEST_F(ZnaAdminSshdTest, ValuesStoresAndOrder)
{
    // Without address first, then IPv4 before IPv6, then by port; equal values held once.
    auto set = config({{"2001:db8::1", 22}, {"192.0.2.1", -1}, {"", 2222}, {"192.0.2.1", 22}, {"", 22}, {"", 2222}});
    EXPECT_EQ(texts(set.get()),
              (std::vector<std::string>{":22", ":2222", "192.0.2.1:-1", "192.0.2.1:22", "[2001:DB8::1]:22"}));
    auto store = pb::adopt(znaAdminSshConfigStore(set.get()));
    EXPECT_EQ(valueAt(store.get(), "addresses/2/address"), "192.0.2.1");
    EXPECT_EQ(valueAt(store.get(), "addresses/2/port"), "");
    // The store holds the bare address; the brackets belong only to the text and configuration
    // forms.
    EXPECT_EQ(valueAt(store.get(), "addresses/4/address"), "2001:DB8::1");
    EXPECT_EQ(valueAt(store.get(), "addresses/4/port"), "22");
    EXPECT_EQ(texts(pb::adopt(znaAdminSshConfigTryRestore(store.get())).get()), texts(set.get()));
    // Without addresses not even an empty "addresses" store is written.
    EXPECT_EQ(pbStoreLength(pb::adopt(znaAdminSshConfigStore(config({}).get())).get()), 0);

    // Eleven addresses: index keys of two digits.
    std::vector<std::pair<std::string, PB_INT>> many;
    // Eleven entries make 10 the last index, so all keys get two digits and the first is "00".
    // With the five entries above one digit was enough.
    for (int port = 1; port <= 11; port++) many.push_back({"", port});
    auto manyStore = pb::adopt(znaAdminSshConfigStore(config(many).get()));
    EXPECT_EQ(valueAt(manyStore.get(), "addresses/00/port"), "1");
    EXPECT_EQ(valueAt(manyStore.get(), "addresses/10/port"), "11");

    // An address that does not parse and port 0 are left out; a member that is no store is skipped.
    auto restore = addressesStore({{"not an address", "22"}, {"192.0.2.7", "0"}});
    // The inner store is fetched, changed and set again, because the change is made through this
    // reference and not inside the outer store.
    auto addresses = pb::adopt(pbStoreStoreCstr(restore.get(), "addresses", -1));
    pbStoreSetValueCstr(addresses.ptr(), "2", -1, str("text").get());
    pbStoreSetStoreCstr(restore.ptr(), "addresses", -1, addresses.get());
    EXPECT_EQ(texts(pb::adopt(znaAdminSshConfigTryRestore(restore.get())).get()),
              (std::vector<std::string>{":22", "192.0.2.7:-1"}));

    // A shared value is copied before a change.
    auto one = address("192.0.2.1", 22);
    znaAdminSshAddress *shared = one.get();
    auto held = config({});
    znaAdminSshConfigAddAddress(held.ptr(), shared);
    // The change goes through the reference named one. The configuration must still show port 22
    // afterwards, which also keeps its sorted order from being upset by a change from outside.
    znaAdminSshAddressSetPort(one.ptr(), 23);
    znaAdminSshAddressDelAddress(one.ptr());
    EXPECT_EQ(texts(held.get()), std::vector<std::string>{"192.0.2.1:22"});
    EXPECT_EQ(pbtest::textOf(znaAdminSshAddressToString(one.get())), ":23");
}

TEST_F(ZnaAdminSshdTest, FileReadAndRewritten)
{
    // Listen lines outside the section are kept as comments, while those inside are dropped, since
    // the section is built anew. In the first row "Port 22" becomes "# Port 22" and the new
    // section follows after one empty line. Other lines inside the section, comments included,
    // move out in front of it. Match is recognised in small letters and with "=", and everything
    // from the first such line on stays behind the section.
    const struct {
        const char *name;
        std::string before;
        std::vector<std::pair<std::string, PB_INT>> config;
        std::vector<std::string> read;  // the configuration read before the write
        std::string after;
    } rows[] = {
        {"listen lines outside are commented out; port-only first",
         "Port 22\nPermitRootLogin no\n",
         {{"192.0.2.1", -1}, {"", 2222}},
         {":22"},
         "# Port 22\nPermitRootLogin no\n\n" + kBegin + "Port 2222\nListenAddress 192.0.2.1\n" + kEnd},
        {"IPv6 written in brackets",
         "ListenAddress [2001:db8::1]:2200\nListenAddress 2001:db8::1\n",
         {{"2001:db8::1", 2200}, {"2001:db8::1", -1}},
         {"[2001:DB8::1]:-1", "[2001:DB8::1]:2200"},
         "# ListenAddress [2001:db8::1]:2200\n# ListenAddress 2001:db8::1\n\n" + kBegin +
             "ListenAddress [2001:DB8::1]\nListenAddress [2001:DB8::1]:2200\n" + kEnd},
        {"lines that are no listen settings stay",
         "ListenAddress 192.0.2.1:0\nListenAddress host.example:22\nPort 70000\n Port 22\nListenAddress\nPort\n",
         {},
         {},
         "ListenAddress 192.0.2.1:0\nListenAddress host.example:22\nPort 70000\n Port 22\nListenAddress\nPort\n\n" +
             kBegin + kEnd},
        {"comments in the section move before it, its listen lines go",
         "A yes\n\n\n" + kBegin + "# note\nPort 22\nPort 22\n" + kEnd + "B no\n",
         {{"", 2200}},
         {":22"},
         "A yes\n\n\n# note\nB no\n\n" + kBegin + "Port 2200\n" + kEnd},
        {"the section goes before the first Match block",
         "Port 22\nmatch User admin\n  X11Forwarding no\nMatch all\n",
         {{"", 2222}},
         {":22"},
         "# Port 22\n\n" + kBegin + "Port 2222\n" + kEnd + "\nmatch User admin\n  X11Forwarding no\nMatch all\n"},
        {"a section inside a Match block moves out of it",
         "UsePAM yes\n\nMatch Group x\n  AllowTcpForwarding no\n\n" + kBegin + "Port 22\n" + kEnd,
         {{"", 22}},
         {":22"},
         "UsePAM yes\n\n" + kBegin + "Port 22\n" + kEnd + "\nMatch Group x\n  AllowTcpForwarding no\n\n"},
        {"a Match block first",
         "Match=User x\n  Banner none\n",
         {{"", 22}},
         {},
         kBegin + "Port 22\n" + kEnd + "\nMatch=User x\n  Banner none\n"},
        {"a begin marker without end: the rest is inside",
         "X 1\n" + kBegin + "Port 22\nY 2\n",
         {},
         {":22"},
         "X 1\nY 2\n\n" + kBegin + kEnd},
        {"markers out of place are dropped",
         kEnd + "A 1\n" + kBegin + "Port 22\n " + kBegin + "B 2\n" + kEnd,
         {{"", 22}},
         {":22"},
         "A 1\nB 2\n\n" + kBegin + "Port 22\n" + kEnd},
        {"CRLF and a last line without LF",
         "Port 22\r\nBanner none",
         {{"", 22}},
         {":22"},
         "# Port 22\nBanner none\n\n" + kBegin + "Port 22\n" + kEnd},
    };
    for (const auto &row : rows) {
        znatest::writeFile(configPath(), row.before);
        // Read before the write, so this column shows that listen lines count both inside and
        // outside the section, and that repeated ones count once.
        EXPECT_EQ(texts(pb::adopt(znaAdminSshdConfig()).get()), row.read) << row.name;
        ASSERT_TRUE(znaAdminSetSshdConfig(config(row.config).get())) << row.name;
        EXPECT_EQ(znatest::readFile(configPath()), row.after) << row.name;
        // The backup is the old file byte for byte, so in the CRLF row it still has the carriage
        // return that the rewritten file has lost.
        EXPECT_EQ(znatest::readFile(configPath() + ".bak"), row.before) << row.name;
        // Read back: the configuration written; written again: the same file.
        auto read = pb::adopt(znaAdminSshdConfig());
        // The expected side goes through config as well, so it is sorted and free of repeats like
        // the one that was read.
        EXPECT_EQ(texts(read.get()), texts(config(row.config).get())) << row.name;
        // The second write meets its own section. It must take it out and put it back without
        // adding another empty line or another comment mark.
        ASSERT_TRUE(znaAdminSetSshdConfig(read.get()));
        EXPECT_EQ(znatest::readFile(configPath()), row.after) << row.name;
    }
    // An address with neither part gives an empty line, which a read does not take.
    ASSERT_TRUE(znaAdminSetSshdConfig(config({{"", -1}}).get()));
    // The empty line stands between the two markers, which is the section written for a value
    // whose configuration line is "".
    EXPECT_NE(znatest::readFile(configPath()).find(kBegin + "\n" + kEnd), std::string::npos);
    EXPECT_EQ(texts(pb::adopt(znaAdminSshdConfig()).get()), std::vector<std::string>{});
}

TEST_F(ZnaAdminSshdTest, UnreadableFileWritesNothingAndModeStays)
{
    // This depends on the file being absent, which the clean-up after each test provides.
    EXPECT_FALSE(pb::adopt(znaAdminSshdConfig()));
    // The set needs an existing file to rewrite. It fails without one and creates neither the file
    // nor a backup.
    EXPECT_FALSE(znaAdminSetSshdConfig(config({{"", 22}}).get()));
    EXPECT_NE(access(configPath().c_str(), F_OK), 0);
    EXPECT_NE(access((configPath() + ".bak").c_str(), F_OK), 0);

    znatest::writeFile(configPath(), "Port 22\n");
    // The mode is set apart from the writing, so the test does not depend on the one writeFile
    // gives. The set puts new content in place and has to carry this mode over.
    ASSERT_EQ(chmod(configPath().c_str(), 0600), 0);
    ASSERT_TRUE(znaAdminSetSshdConfig(config({{"", 2222}}).get()));
    struct stat st {};
    ASSERT_EQ(stat(configPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

/* A stub sshd that logs its arguments and the file it checks, and refuses a file naming port
   2223: that file is not written, and nothing is left of the check. */
TEST_F(ZnaAdminSshdTest, SshdCheckDecides)
{
    // The log lies in a temporary directory away from the system root, so it is not among the
    // files that the set works on.
    const std::string log = znatest::tempDirectory("zna_sshd_check") + "/log";
    // The stub is called as "-t -f FILE", so "$3" is the file under check. It logs the arguments
    // and then the whole file. When grep finds nothing the script simply goes on to exit 0, and
    // 0755 makes it executable.
    znatest::writeFile(rooted("/usr/sbin/sshd"),
                       "#!/bin/sh\necho \"$*\" >> " + log + "\ncat \"$3\" >> " + log +
                           "\ngrep -q 'Port 2223' \"$3\" && exit 255\nexit 0\n",
                       0755);
    znatest::writeFile(configPath(), "Port 22\n");
    ASSERT_TRUE(znaAdminSetSshdConfig(config({{"", 2222}}).get()));
    const std::string written = "# Port 22\n\n" + kBegin + "Port 2222\n" + kEnd;
    EXPECT_EQ(znatest::readFile(configPath()), written);
    const std::string check = rooted("/etc/ssh/.sshd_config.zentrelad-check");
    // The log is compared as a whole, so it also proves that there was one call only and that the
    // file was complete when it was checked. The name checked is a separate one beside
    // sshd_config, not sshd_config itself.
    EXPECT_EQ(znatest::readFile(log), "-t -f " + check + "\n" + written);

    // Port 2223 makes the stub exit with 255, and the set has to report that as a failure.
    EXPECT_FALSE(znaAdminSetSshdConfig(config({{"", 2223}}).get()));
    EXPECT_EQ(znatest::readFile(configPath()), written);
    // The backup still holds the file from before the first set. Had the refused set renewed it,
    // it would hold the text with port 2222.
    EXPECT_EQ(znatest::readFile(configPath() + ".bak"), "Port 22\n");
    // The file made for the check has to be removed on the refusing path too.
    EXPECT_NE(access(check.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zna_admin_sshd_test
