/* The tool's "proxy" and "store" sub-commands in this process, under the tests' system root: the
   messages with their levels, the apt fragment the merge leaves (read back by apt-config), and the
   store's failures on this platform for well-formed certificates and containers. */
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "zna_admin/tool/zna_admin_personality_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_personality_proxy_store_test {
namespace {

using V = std::vector<std::string>;
using znatest::runTool;

const std::string kBanner = "1 +++++++++++++++++++ proxy ++++++++++++++++++++++";
const std::string kUnread = "2 could not read repository proxy data!";
const std::string kNoFile = "<none>";

std::string fragment() { return znatest::systemRoot() + "/etc/apt/apt.conf.d/02proxy"; }

std::string fragmentText()
{
    return std::filesystem::exists(fragment()) ? znatest::readFile(fragment()) : kNoFile;
}

void setFragment(const std::string &text)
{
    std::filesystem::remove(fragment());
    if (text != kNoFile) znatest::writeFile(fragment(), text);
}

class ZnaAdminPersonalityProxyTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(std::filesystem::path(fragment()).parent_path()); }
    void TearDown() override { std::filesystem::remove(fragment()); }
};

TEST_F(ZnaAdminPersonalityProxyTest, MergeTable)
{
    const std::string http = "Acquire::http::Proxy \"http://u:secret@proxy.example:3128\";\n";
    const std::string bare = "# kept only when nothing is written\nAcquire::http::Proxy \"http://h.example:1\";\n"
                             "Acquire::https::Proxy \"https://s.example:443\";\n";
    const std::string shown = "1 http  -> host=proxy.example, port=3128, user=u, pass=***";
    const std::string shownBare[] = {"1 http  -> host=h.example, port=1, user=null, pass=null",
                                     "1 https -> host=s.example, port=443, user=null, pass=null"};
    const std::string unchanged = "=";
    const struct {
        std::string before;
        V args;
        V out;
        std::string after;  // "=": as before
    } rows[] = {
        {kNoFile, {}, {"true", kBanner, kUnread}, unchanged},
        // A host without a port makes no endpoint.
        {kNoFile, {"--http-hostname", "proxy.example"}, {"true", kBanner, kUnread}, unchanged},
        {kNoFile, {"--http-port", "0"}, {"false", kBanner, "3 invalid http-port: 0"}, unchanged},
        {kNoFile, {"--http-port", "65536"}, {"false", kBanner, "3 invalid http-port: 65536"}, unchanged},
        {kNoFile, {"--https-port", "8x"}, {"false", kBanner, "3 invalid https-port: 8x"}, unchanged},
        {kNoFile, {"--https-port", "65535"}, {"true", kBanner, kUnread}, unchanged},
        {kNoFile,
         {"--http-host", "proxy.example", "--http-port", "3128", "--http-user", "u", "--http-pass", "secret"},
         {"true", kBanner, kUnread},
         http},
        {kNoFile,
         {"--https-hostname", "10.0.0.1", "--https-port", "8080"},
         {"true", kBanner, kUnread},
         "Acquire::https::Proxy \"https://10.0.0.1:8080\";\n"},
        // The stored password is shown masked and written back with the new port.
        {http,
         {"--http-port", "8080"},
         {"true", kBanner, shown},
         "Acquire::http::Proxy \"http://u:secret@proxy.example:8080\";\n"},
        {http, {"--http-username", ""}, {"true", kBanner, shown}, "Acquire::http::Proxy \"http://proxy.example:3128\";\n"},
        {http,
         {"--http-password", ""},
         {"true", kBanner, shown},
         "Acquire::http::Proxy \"http://u:@proxy.example:3128\";\n"},
        // An http password without a user name changes nothing; an https one rewrites the file.
        {bare, {"--http-password", "x"}, {"true", kBanner, shownBare[0], shownBare[1]}, unchanged},
        {bare,
         {"--https-password", "x"},
         {"true", kBanner, shownBare[0], shownBare[1]},
         "Acquire::http::Proxy \"http://h.example:1\";\nAcquire::https::Proxy \"https://s.example:443\";\n"},
        {bare, {"--https-hostname", ""}, {"true", kBanner, shownBare[0], shownBare[1]}, unchanged},
        // Hosts that would break out of the line are refused and leave the file alone.
        {http,
         {"--http-hostname", "a\"b"},
         {"false", kBanner, shown, "3 could not write repository proxy data!"},
         unchanged},
        {http,
         {"--http-hostname", "a;b"},
         {"false", kBanner, shown, "3 could not write repository proxy data!"},
         unchanged},
        {kNoFile,
         {"--https-hostname", "a\nb", "--https-port", "1"},
         {"false", kBanner, kUnread, "3 could not write repository proxy data!"},
         unchanged},
        {kNoFile,
         {"--bogus", "rest"},
         {"false", kBanner, "3 --bogus: option undefined", "3 argv: <rest>"},
         unchanged},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        setFragment(row.before);
        EXPECT_EQ(runTool(znaAdmin___ModulePersonalityProxy, row.args), row.out);
        EXPECT_EQ(fragmentText(), row.after == unchanged ? row.before : row.after);
    }
}

/* apt reads what the merge wrote, the stored password included. */
TEST_F(ZnaAdminPersonalityProxyTest, AptReadsTheMerge)
{
    if (access("/usr/bin/apt-config", X_OK) != 0) GTEST_SKIP() << pbtest::missingDependency("apt") << "no apt-config";
    setFragment("Acquire::http::Proxy \"http://u:secret@proxy.example:3128\";\n");
    EXPECT_EQ(runTool(znaAdmin___ModulePersonalityProxy, {"--http-port", "8080"})[0], "true");
    std::string dump;
    ASSERT_EQ(pbtest::runArgv({"/usr/bin/apt-config", "-c", fragment(), "dump"}, &dump), 0) << dump;
    V proxies;
    for (const std::string &line : znatest::lines(dump))
        if (line.rfind("Acquire::http::Proxy", 0) == 0) proxies.push_back(line);
    EXPECT_EQ(proxies, V{"Acquire::http::Proxy \"http://u:secret@proxy.example:8080\";"});
}

/* A certificate, its container and fingerprint made by openssl, and a PEM that is no certificate. */
const std::string &storeFiles()
{
    static const std::string dir = [] {
        const std::string d = znatest::tempDirectory("zna_store_files");
        std::string out;
        EXPECT_EQ(pbtest::runArgv({"/bin/sh", "-c",
                                   "set -e; cd \"$1\"\n"
                                   "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                                   "-subj /CN=zna-store -days 1 2>/dev/null\n"
                                   "openssl pkcs12 -export -in cert.pem -inkey key.pem -out c.p12 -passout pass:pw\n"
                                   "openssl x509 -in cert.pem -noout -fingerprint -sha1 | sed 's/.*=//; s/://g' > sha1\n"
                                   "printf -- '-----BEGIN CERTIFICATE-----\\nAAAA\\n-----END CERTIFICATE-----\\n' "
                                   "> bad.pem\n"
                                   "echo text > plain.txt\n",
                                   "sh", d},
                                  &out),
                  0)
            << out;
        return d;
    }();
    return dir;
}

TEST(ZnaAdminPersonalityStoreTest, EveryPlatformOperationFails)
{
    const std::string d = storeFiles();
    std::string hash = znatest::readFile(d + "/sha1");
    while (!hash.empty() && hash.back() == '\n') hash.pop_back();
    const struct {
        V args;
        V out;
    } rows[] = {
        {{"add"}, {"false", "3 one of --certificate or --pkcs12 must be specified"}},
        {{"add", "--certificate", d + "/missing.pem"}, {"false", "3 could not read file: " + d + "/missing.pem"}},
        {{"add", "--certificate", d + "/plain.txt"}, {"false", "3 could not decode pem from file " + d + "/plain.txt"}},
        {{"add", "--certificate", d + "/bad.pem"},
         {"false", "3 cryX509CertificateTryCreateFromPem failed: " + d + "/bad.pem"}},
        {{"add", "--certificate", d + "/cert.pem", "--trusted", "--lm"}, {"false", "3 could not add certificate!"}},
        {{"add", "--pkcs12", d + "/c.p12", "--password", "pw"}, {"false", "3 could not add pkcs12!"}},
        {{"add", "--pkcs12", d + "/missing.p12"}, {"false", "3 could not read file: " + d + "/missing.p12"}},
        {{"delete"}, {"false", "3 --hash must be specified"}},
        {{"delete", "--hash", "xyz"}, {"false", "3 could not decode hash from xyz"}},
        {{"delete", "--hash", hash}, {"false", "3 could not delete certificate with hash " + hash + " from store!"}},
        {{"enum"}, {"true"}},
        {{"enum", "--subject", "CN=zna-store", "--lm"}, {"true"}},
        {{"enum", "--subject"}, {"false", "3 --subject: argument missing"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        EXPECT_EQ(runTool(znaAdmin___ModulePersonalityStore, row.args), row.out);
    }
    // The switch reports a name it does not know.
    const V unknown = runTool(znaAdmin___ModulePersonalityStore, {"list"});
    ASSERT_FALSE(unknown.empty());
    EXPECT_EQ(unknown[0], "false");
}

}  // namespace
}  // namespace zna_admin_personality_proxy_store_test
