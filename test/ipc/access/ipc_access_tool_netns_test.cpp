/* The initialize tool as a program runs it (the probe's personality:ipc, a data directory of the
   test's), in the test's own namespaces with the stub DNS server answering the reverse look-ups:
   its messages and the files it leaves, case by case; the credentials of a TLS run as openssl
   reads them; and a server brought up from its configuration that only the access file's client
   reaches. */
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../in/imp/in_dns_stub_fixture.h"
#include "ipc/support/ipc_probe_test_support.h"
#include "cry/base/cry_pem.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cs/config/cs_config.h"
#include "cs/config/cs_config_store_internal.h"
#include "cs/object/cs_object_table.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "in/base/in_address.h"
#include "ins/support/ins_child_test_support.h"
#include "ipc/access/ipc_access.h"
#include "ipc/server/ipc_server.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_store.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_child.h"
#include "support/pb_test_support.h"

namespace ipc_access_tool_netns_test {
namespace {

using Store = pb::Ref<pbStore>;

pb::Ref<pbPath> pathOf(const std::string &file)
{
    return pb::adopt(pbPathTryDecode(pb::adopt(pbStringCreateFromCstr(file.c_str(), -1)).get()));
}

// Gives null when the file does not load, which objectsOf() and objectConfig() turn into "(none)".
Store configFile(const std::string &file) { return pb::adopt(cs___ConfigStoreLoadFromFile(pathOf(file).get())); }

pb::Ref<ipcAccess> accessFile(const std::string &file) { return pb::adopt(ipcAccessLoadFromFile(pathOf(file).get())); }

/* The objects as "name:SORT" in store order, "(none)" without a configuration. */
std::string objectsOf(pbStore *config)
{
    // Tells a configuration that did not load from one without objects, which gives an empty
    // string.
    if (!config) return "(none)";
    auto objects = pb::adopt(pbStoreStoreCstr(config, "objects", -1));
    std::string out;
    for (PB_INT i = 0; objects && i < pbStoreLength(objects.get()); i++) {
        auto object = pb::adopt(pbStoreStoreAt(objects.get(), i));
        // pbtest::textOf takes over the string it is given. A freshly returned string is therefore
        // passed directly and a held one through release(); with get() the reference would be
        // given up twice.
        auto sort = pb::adopt(pbStoreValueCstr(object.get(), "sort", -1));
        out += (out.empty() ? "" : " ") + pbtest::textOf(pbStoreAddressAt(objects.get(), i)) + ":" +
               (sort ? pbtest::textOf(sort.release()) : "?");
    }
    return out;
}

/* One object's configuration as store text, "(none)" when missing. */
std::string objectConfig(pbStore *config, const char *name)
{
    // Each step yields an empty reference when the one before did, so an object or level that is
    // not there ends in "(none)". An object whose config is present but empty gives an empty text
    // instead.
    auto objects = config ? pb::adopt(pbStoreStoreCstr(config, "objects", -1)) : Store();
    auto object = objects ? pb::adopt(pbStoreStoreCstr(objects.get(), name, -1)) : Store();
    auto inner = object ? pb::adopt(pbStoreStoreCstr(object.get(), "config", -1)) : Store();
    return inner ? pbtest::storeText(inner.get()) : "(none)";
}

/* What the access holds: "TRANSPORT host address port certificates". */
std::string accessOf(ipcAccess *acc)
{
    if (!acc) return "(none)";
    auto host = pb::adopt(ipcAccessHost(acc));
    auto address = pb::adopt(ipcAccessAddress(acc));
    // A transport other than TLS is printed as TCP, and an absent host or address as "-".
    // "credentials" needs both certificates and the client key; a partial set reads as "none".
    return std::string(ipcAccessTransport(acc) == IPC_TRANSPORT_TLS ? "TLS" : "TCP") + " " +
           (host ? pbtest::textOf(host.release()) : "-") + " " +
           (address ? pbtest::textOf(inAddressToString(address.get())) : "-") + " " +
           std::to_string(ipcAccessPort(acc)) + " " +
           (ipcAccessHasServerCertificate(acc) && ipcAccessHasClientCertificate(acc) &&
                    ipcAccessHasClientPrivateKey(acc)
                ? "credentials"
                : "none");
}

// The port is -1 because the tool was run without --port and the access then holds none.
const std::string kTcpAccess = "TCP localhost 127.0.0.1 -1 none";
// The names stand in ascending byte order, in which the store is expected to yield them whatever
// the order they were written in. "InStack" therefore comes before "InsStack" in the longer list,
// and "mine" follows the tool's objects where a test adds it.
const char *const kTwoObjects = "ipcAccessToolInitializeInStack:IN_STACK ipcAccessToolInitializeIpcServer:IPC_SERVER";
const char *const kFourObjects =
    "ipcAccessToolInitializeCryX509Stack:CRY_X509_STACK ipcAccessToolInitializeInStack:IN_STACK "
    "ipcAccessToolInitializeInsStack:INS_STACK ipcAccessToolInitializeIpcServer:IPC_SERVER";

// The probe prints a message as its level followed by the text, and the expected lines are
// compared whole.
std::string errorLine(const std::string &text) { return "PB_MESSAGE_LEVEL_ERROR " + text; }

// The helpers resolve names against dir_ at the time of the call. A test that assigns another
// directory to dir_ thereby moves the tool's runs and the files it reads back together.
class AccessToolNetnsTest : public indnsstub::StubDnsNetnsTest {
public:
    void SetUp() override
    {
        indnsstub::StubDnsNetnsTest::SetUp();
        // A skip in the base class returns from that SetUp alone, so it has to be asked for here
        // before going on.
        if (IsSkipped()) return;
        dir_ = pbtest::makeTempDir("ipc_access_tool");
    }

    std::string file(const std::string &name) const { return dir_ + "/" + name; }
    Store configAt(const std::string &name) const { return configFile(file(name)); }
    pb::Ref<ipcAccess> accessAt(const std::string &name) const { return accessFile(file(name)); }

    std::vector<std::string> run(const std::vector<std::string> &args)
    {
        // dir_ becomes the data directory of the run, where the tool puts its files unless told
        // otherwise. The result is the run's output lines, of which the last is "personality true"
        // or "personality false".
        return ipcprobetest::personality(args, dir_);
    }

    /* A configuration with one object of its own and a module setting. */
    void writeOtherConfiguration(const std::string &path, bool withSystemIdentifier = false)
    {
        const std::string sysid = withSystemIdentifier ? " systemIdentifier \"1234\"\n" : "";
        // "mine" stands for an object the tool knows nothing of. The second object has the name of
        // one the tool writes, with the interface "old", so that a test can see whether it was
        // replaced or merged field by field.
        Store config = pbtest::storeFromText(
            "modules {\n cs {\n config {\n" + sysid + " other 1\n }\n }\n}\n"
            "objects {\n mine {\n sort \"IN_STACK\"\n config {\n }\n }\n"
            " ipcAccessToolInitializeInStack {\n sort \"IN_STACK\"\n config {\n interface \"old\"\n }\n }\n}\n");
        // A failed ASSERT leaves this helper and not the calling test, which goes on and fails at
        // its own checks.
        ASSERT_TRUE(config);
        ASSERT_TRUE(cs___ConfigStoreSaveToFile(config.get(), pathOf(path).get()));
    }

    std::string dir_;
};

/* Each case: what is there first, the arguments, the messages and result, and what is left. */
TEST_F(AccessToolNetnsTest, MessagesAndFiles)
{
    // before and after may be null and are then left out. lines is the complete expected output,
    // so an additional message also fails the case.
    struct Case {
        const char *what;
        std::function<void(AccessToolNetnsTest &)> before;
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::function<void(AccessToolNetnsTest &)> after;
    };
    // For runs refused because of their arguments: the case started in an empty directory, so a
    // file found here was written before the refusal.
    auto nothingWritten = [](AccessToolNetnsTest &t) {
        EXPECT_EQ(objectsOf(t.configAt("cs.qjconfig").get()), "(none)");
        EXPECT_EQ(accessOf(t.accessAt("ipc.qjaccess").get()), "(none)");
    };
    // The backup is expected with the same objects already after a first run, not just when an
    // older configuration was replaced.
    auto tcpWritten = [](AccessToolNetnsTest &t) {
        EXPECT_EQ(objectsOf(t.configAt("cs.qjconfig").get()), kTwoObjects);
        EXPECT_EQ(objectsOf(t.configAt("cs-backup.qjconfig").get()), kTwoObjects);
        EXPECT_EQ(accessOf(t.accessAt("ipc.qjaccess").get()), kTcpAccess);
    };
    const std::vector<std::string> ok = {"personality true"};
    auto failed = [](const std::string &text) { return std::vector<std::string>{errorLine(text), "personality false"}; };
    // In the safe mode case the second run asks for port 7001 while the first gave none.
    // tcpWritten expects -1, so an access file that had been written again would show. The
    // lifetime rows mark the range: 0 and 36501 are refused and 36500 is taken. Options are
    // reported as typed, so the abbreviated "--tl" appears as such in its message.
    const Case cases[] = {
        {"tcp and a prefix of the tool's name: the server object and the stack, loopback only",
         nullptr, {"init", "--tcp"}, ok, tcpWritten},
        {"run again: the safe mode changes nothing",
         [](AccessToolNetnsTest &t) { t.run({"initialize", "--tcp"}); },
         {"i", "--tcp", "--port", "7001"},
         {"PB_MESSAGE_LEVEL_NORMAL configuration and/or access file already present and operating in safe mode", ok[0]},
         tcpWritten},
        {"overwrite keeps only the tool's objects",
         [](AccessToolNetnsTest &t) { t.writeOtherConfiguration(t.file("cs.qjconfig")); },
         {"initialize", "--tcp", "--overwrite", "--port", "7001"},
         ok,
         [](AccessToolNetnsTest &t) {
             // The object "mine" from the earlier configuration is gone.
             EXPECT_EQ(objectsOf(t.configAt("cs.qjconfig").get()), kTwoObjects);
             EXPECT_EQ(accessOf(t.accessAt("ipc.qjaccess").get()), "TCP localhost 127.0.0.1 7001 none");
         }},
        {"an abbreviated merge keeps the other objects and settings and replaces the tool's",
         [](AccessToolNetnsTest &t) { t.writeOtherConfiguration(t.file("cs.qjconfig"), true); },
         {"initialize", "--mer", "--tcp"},
         ok,
         [](AccessToolNetnsTest &t) {
             Store config = t.configAt("cs.qjconfig");
             // "mine" has survived next to the two objects of the tool.
             EXPECT_EQ(objectsOf(config.get()), std::string(kTwoObjects) + " mine:IN_STACK");
             // The interface "old" must not be left: a merge works on whole objects and does not
             // mix the old fields of the tool's own object with the new ones.
             EXPECT_EQ(objectConfig(config.get(), "ipcAccessToolInitializeInStack"),
                       pbtest::storeText(pbtest::storeFromText("flags \"IN_FLAG_LOOPBACK_ONLY\"\n").get()));
             auto modules = pb::adopt(pbStoreStoreCstr(config.get(), "modules", -1));
             // Without --reset-sysid a merge leaves the system identifier where it was.
             EXPECT_TRUE(modules && pbtest::storeText(modules.get()).find("systemIdentifier") != std::string::npos);
         }},
        {"reset-sysid removes the system identifier and nothing else",
         [](AccessToolNetnsTest &t) { t.writeOtherConfiguration(t.file("cs.qjconfig"), true); },
         {"initialize", "--merge", "--tcp", "--reset-sysid"},
         ok,
         [](AccessToolNetnsTest &t) {
             Store config = t.configAt("cs.qjconfig");
             auto modules = pb::adopt(pbStoreStoreCstr(config.get(), "modules", -1));
             ASSERT_TRUE(modules);
             // Of the two settings written before, just "other 1" is left, and the levels around
             // it stay.
             EXPECT_EQ(pbtest::storeText(modules.get()),
                       pbtest::storeText(pbtest::storeFromText("cs {\n config {\n other 1\n }\n }\n").get()));
         }},
        {"reset-sysid without modules writes the tool's objects alone",
         nullptr, {"initialize", "--tcp", "--reset-sysid"}, ok, tcpWritten},
        {"overwrite and reset-sysid must be spelt out",
         nullptr, {"initialize", "--over"}, failed("--over: abbreviated option disallowed"), nothingWritten},
        {"reset-sysid abbreviated", nullptr, {"initialize", "--reset"},
         failed("--reset: abbreviated option disallowed"), nothingWritten},
        {"an address beside loopback-only must be a loopback one",
         nullptr, {"initialize", "--address", "192.0.2.1", "--loopback-only"},
         failed("--loopback-only: loopback address required for --address"), nothingWritten},
        {"a TCP server stays on loopback",
         nullptr, {"initialize", "--tcp", "--address", "192.0.2.1"},
         failed("--tcp: loopback address required for --address"), nothingWritten},
        {"an unknown interface", nullptr, {"initialize", "--tcp", "--interface", "nosuch0"},
         failed("no suitable network configuration found"), nothingWritten},
        {"port 0", nullptr, {"initialize", "--tcp", "--port", "0"}, failed("--port: invalid port"), nothingWritten},
        {"port 65536", nullptr, {"initialize", "--tcp", "--port=65536"}, failed("--port: invalid port"),
         nothingWritten},
        {"lifetime 0", nullptr, {"initialize", "--certificate-lifetime", "0"},
         failed("--certificate-lifetime: invalid lifetime"), nothingWritten},
        {"lifetime 36501", nullptr, {"initialize", "--certificate-life", "36501"},
         failed("--certificate-life: invalid lifetime"), nothingWritten},
        {"lifetime 36500 is taken", nullptr, {"initialize", "--tcp", "--certificate-lifetime", "36500"}, ok,
         tcpWritten},
        {"tcp then tls names the second as typed", nullptr, {"initialize", "--tcp", "--tl"},
         failed("--tl: transport already specified"), nothingWritten},
        {"tls twice is the parser's", nullptr, {"initialize", "--tls", "--tls"},
         failed("--tls: multiple options disallowed"), nothingWritten},
        {"two modes", nullptr, {"initialize", "--safe", "--merge"}, failed("--merge: mode already specified"),
         nothingWritten},
        {"a configuration file needs an access file", nullptr,
         {"initialize", "--tcp", "--configuration-file", "/tmp/x.qjconfig"},
         failed("--configuration-file: --access-file required"), nothingWritten},
        {"both files at the given paths, the system's untouched",
         nullptr,
         {"initialize", "--tcp", "--configuration-file", "@/given.qjconfig", "--access-file", "@/given.qjaccess"},
         ok,
         [](AccessToolNetnsTest &t) {
             EXPECT_EQ(objectsOf(t.configAt("given.qjconfig").get()), kTwoObjects);
             EXPECT_EQ(accessOf(t.accessAt("given.qjaccess").get()), kTcpAccess);
             // With both paths given, nothing may appear under the default names in the data
             // directory.
             EXPECT_EQ(objectsOf(t.configAt("cs.qjconfig").get()), "(none)");
             EXPECT_EQ(accessOf(t.accessAt("ipc.qjaccess").get()), "(none)");
         }},
        {"an address names the stack's address; its host comes from the stub's PTR record",
         nullptr, {"initialize", "--tcp", "--address", "127.0.0.5"}, ok,
         [](AccessToolNetnsTest &t) {
             Store config = t.configAt("cs.qjconfig");
             EXPECT_EQ(objectConfig(config.get(), "ipcAccessToolInitializeInStack"),
                       pbtest::storeText(
                           pbtest::storeFromText("address \"127.0.0.5\"\n flags \"IN_FLAG_LOOPBACK_ONLY\"\n").get()));
             EXPECT_EQ(accessOf(t.accessAt("ipc.qjaccess").get()), "TCP ipc-host.test 127.0.0.5 -1 none");
         }},
        {"an interface alone: the stack names it, the access its first address",
         nullptr, {"initialize", "--tcp", "--interface", "lo"}, ok,
         [](AccessToolNetnsTest &t) {
             EXPECT_EQ(objectConfig(t.configAt("cs.qjconfig").get(), "ipcAccessToolInitializeInStack"),
                       pbtest::storeText(
                           pbtest::storeFromText("flags \"IN_FLAG_LOOPBACK_ONLY\"\n interface \"lo\"\n").get()));
             EXPECT_EQ(accessOf(t.accessAt("ipc.qjaccess").get()), kTcpAccess);
         }},
        {"an access file that cannot be written: the configuration and its backup are put back",
         [](AccessToolNetnsTest &t) {
             t.writeOtherConfiguration(t.file("cs.qjconfig"));
             // A directory under the access file's name can neither be opened for writing nor
             // replaced by renaming a file onto it. This makes the save fail for root too, whom
             // permission bits would not stop.
             mkdir(t.file("ipc.qjaccess").c_str(), 0700);
         },
         {"initialize", "--tcp", "--merge"},
         failed("failed to save access file"),
         [](AccessToolNetnsTest &t) {
             // "mine" would also be there after a finished merge; the absence of the tool's server
             // object is what shows that the old configuration is back.
             EXPECT_EQ(objectsOf(t.configAt("cs.qjconfig").get()),
                       "ipcAccessToolInitializeInStack:IN_STACK mine:IN_STACK");
             struct stat st;
             // The setup wrote no backup, so putting things back means removing the one made
             // during the run.
             EXPECT_NE(stat(t.file("cs-backup.qjconfig").c_str(), &st), 0) << "the backup was absent";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, made before its setup runs, so no case sees the files of
        // another.
        dir_ = pbtest::makeTempDir("ipc_access_tool");
        if (c.before) c.before(*this);
        std::vector<std::string> args = c.args;
        // The directory is not known when the table is built, so "@/" stands for it:
        // "@/given.qjconfig" becomes the file given.qjconfig in dir_. The arguments are copied
        // first because the table is const.
        for (std::string &arg : args)
            if (arg.rfind("@/", 0) == 0) arg = file(arg.substr(2));
        EXPECT_EQ(run(args), c.lines);
        if (c.after) c.after(*this);
    }
}

/* openssl's reading of a certificate: the key size, the subject and the validity in days. */
std::string certificateFacts(cryX509Certificate *certificate, const std::string &dir)
{
    const std::string pemFile = dir + "/facts.pem";
    auto pem = pb::adopt(cryX509CertificatePem(certificate));
    crytest::writeFile(pemFile, crytest::raw(pb::adopt(cryPemEncode(pem.get())).get()));
    std::string text;
    EXPECT_TRUE(crytest::run("openssl x509 -noout -text -in " + pemFile + " 2>&1", &text)) << text;
    // The matches point into text, which must therefore stay unchanged until the result is put
    // together.
    std::smatch bits, subject, from, until;
    std::regex_search(text, bits, std::regex("Public-Key: \\((\\d+) bit\\)"));
    // The optional blanks accept both "CN = x" and "CN=x", as openssl's spelling differs between
    // releases.
    std::regex_search(text, subject, std::regex("Subject: CN ?= ?([0-9a-fA-F-]+)\\n"));
    std::regex_search(text, from, std::regex("Not Before: (\\w+ +\\d+ [\\d:]+ \\d{4})"));
    std::regex_search(text, until, std::regex("Not After : (\\w+ +\\d+ [\\d:]+ \\d{4})"));
    // Counts whole days since 1970, reading the date as UTC, which is what openssl prints. tm is
    // cleared first because strptime leaves alone the fields it does not parse. When both dates
    // have the same time of day, their difference is the exact number of days.
    auto days = [](const std::string &date) {
        struct tm tm = {};
        strptime(date.c_str(), "%b %d %H:%M:%S %Y", &tm);
        return (long)(timegm(&tm) / 86400);
    };
    // A pattern that found nothing leaves its match empty, so the size is checked before the group
    // is used. The result then holds "?" or "subject?" and the comparison shows which fact was not
    // found.
    const bool uuid = subject.size() > 1 &&
                      std::regex_match(subject[1].str(), std::regex("[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}"));
    return (bits.size() > 1 ? bits[1].str() : "?") + " bit, " + (uuid ? "UUID" : "subject?") + ", " +
           (from.size() > 1 && until.size() > 1 ? std::to_string(days(until[1].str()) - days(from[1].str())) : "?") +
           " days";
}

bool initializedServerUp()
{
    // Null until the configuration has created the object, so waitFor can poll this from the
    // start. The held reference keeps the object alive while the server is asked.
    auto object =
        pb::adopt(csObjectTableLookupObjectByName(crytest::str("ipcAccessToolInitializeIpcServer").get()));
    return object && ipcServerUp(ipcServerFrom(object.get()));
}

/* The Python client's lines: "connected" and the version line for a client the server serves. */
std::string callVersion(const std::string &cert, const std::string &key)
{
    // An empty certificate path makes the client connect without a certificate of its own.
    const std::string tls = cert.empty() ? "--tls-anonymous" : "--tls " + cert + " " + key;
    std::string out;
    const char *root = getenv("ZN_SOURCE_DIR");
    // The exit status is not looked at, since a refused client is expected to fail; callers judge
    // by the printed lines. The port is fixed and has to match the --port given to the tool in
    // TlsCredentials.
    crytest::run("python3 " + std::string(root ? root : ".") + "/test/ipc/server/ipc_server_client.py 127.0.0.1 47001 " +
                     tls + " builtin:ipcVersion 2>&1",
                 &out);
    return out;
}

/* Without arguments: TLS on the first loopback address with its name, four objects, and two
   pinned RSA 4096 credentials valid from a day ago for ten years, each side trusting the other.
   The configuration brings a server up that serves the access file's client and no other. */
TEST_F(AccessToolNetnsTest, TlsCredentials)
{
    EXPECT_EQ(run({"initialize", "--port", "47001"}), std::vector<std::string>{"personality true"});
    Store config = configAt("cs.qjconfig");
    EXPECT_EQ(objectsOf(config.get()), kFourObjects);
    auto acc = accessAt("ipc.qjaccess");
    ASSERT_TRUE(acc);
    EXPECT_EQ(accessOf(acc.get()), "TLS localhost 127.0.0.1 47001 credentials");
    auto server = pb::adopt(ipcAccessServerCertificate(acc.get()));
    auto client = pb::adopt(ipcAccessClientCertificate(acc.get()));
    // Ten years of 365 days are 3650, and the start one day in the past makes it 3651.
    EXPECT_EQ(certificateFacts(server.get(), dir_), "4096 bit, UUID, 3651 days");
    EXPECT_EQ(certificateFacts(client.get(), dir_), "4096 bit, UUID, 3651 days");
    const std::string x509 = objectConfig(config.get(), "ipcAccessToolInitializeCryX509Stack");
    auto text = [](cryX509Certificate *c) {
        return crytest::raw(pb::adopt(cryPemData(pb::adopt(cryX509CertificatePem(c)).get())).get());
    };
    // The two sides must not share one certificate.
    EXPECT_NE(text(server.get()), text(client.get()));
    // The TLS stack refers to the X.509 stack by its object name, and through it reaches the
    // server's identity and the trusted certificates.
    EXPECT_NE(objectConfig(config.get(), "ipcAccessToolInitializeInsStack").find("ipcAccessToolInitializeCryX509Stack"),
              std::string::npos);

    // The client's credentials as files, and an expired certificate of the same key and subject.
    const std::string cert = file("client-cert.pem"), key = file("client-key.pem"), expired = file("expired.pem");
    crytest::writeFile(cert, crytest::raw(pb::adopt(cryPemEncode(pb::adopt(cryX509CertificatePem(client.get())).get())).get()));
    auto clientKey = pb::adopt(ipcAccessClientPrivateKey(acc.get()));
    crytest::writeFile(key, crytest::raw(pb::adopt(cryPemEncode(pb::adopt(cryPkeyPrivatePem(clientKey.get())).get())).get()));
    std::string subject;
    ASSERT_TRUE(crytest::run("openssl x509 -noout -subject -nameopt compat -in " + cert, &subject));
    // openssl prints "subject=CN=..." and the first equals sign is the one after the word subject.
    // Cutting there leaves "CN=...", which gets the leading slash that -subj wants below. The next
    // line takes off the newline, which would otherwise end up inside the shell command.
    subject = subject.substr(subject.find('=') + 1);
    subject.erase(subject.find_last_not_of("\n ") + 1);
    // The clock is set back ten days and the validity is one day, so the certificate ran out about
    // nine days ago. Key and subject are those of the good client, so a server that went by either
    // of them would let it in.
    ASSERT_TRUE(crytest::run("cd " + dir_ + " && faketime -f -10d openssl req -x509 -key " + key + " -subj '/" + subject +
                             "' -days 1 -out " + expired + " 2>&1"));
    const std::string otherKey = file("other-key.pem"), other = file("other-cert.pem");
    ASSERT_TRUE(crytest::run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + otherKey +
                             " -subj /CN=other -days 30 -out " + other + " 2>&1"));

    // From here the server runs in the test's own process, from the configuration the tool wrote.
    // It comes up in the background, hence the wait before the first client.
    csConfigSetConfig(config.get());
    ASSERT_TRUE(pbtest::waitFor(initializedServerUp, "the initialized IPC server to come up"));
    const std::string served = callVersion(cert, key);
    // rfind with position 0 tests for a prefix: the connection and the version answer must come
    // first, with nothing printed before them.
    EXPECT_EQ(served.rfind("connected\nversion ", 0), 0u) << served;
    EXPECT_NE(served.find("\ndone\n"), std::string::npos) << served;
    const struct {
        const char *what;
        std::string cert, key;
    } refused[] = {
        {"an openssl-made certificate", other, otherKey},
        {"no certificate", "", ""},
        {"the client's key in an expired certificate", expired, key},
    };
    for (const auto &r : refused) {
        const std::string out = callVersion(r.cert, r.key);
        // "connected" is not ruled out: in TLS 1.3 a client can finish its handshake before the
        // server has judged its certificate. What counts is that no answer arrives.
        EXPECT_EQ(out.find("version "), std::string::npos) << r.what << ": " << out;
        EXPECT_EQ(out.find("done"), std::string::npos) << r.what << ": " << out;
    }
    // An empty configuration takes the objects away again, so this server is not left to later
    // tests in the same process.
    csConfigSetConfig(pb::adopt(pbStoreCreate()).get());
}

/* Whether the configuration's server and the access file's client pin each other: the server
   certificate the access trusts is the identity's, whose key the configuration holds, and the
   client certificate is among those the server trusts, its key in the access. Empty when so. */
std::string pairFault(pbStore *config, ipcAccess *acc)
{
    // In spite of its name this is the store of all objects; the X.509 stack is looked up in it
    // next.
    auto x509Config = config ? pb::adopt(pbStoreStoreCstr(config, "objects", -1)) : Store();
    auto x509Object =
        x509Config ? pb::adopt(pbStoreStoreCstr(x509Config.get(), "ipcAccessToolInitializeCryX509Stack", -1)) : Store();
    auto stored = x509Object ? pb::adopt(pbStoreStoreCstr(x509Object.get(), "config", -1)) : Store();
    if (!stored) return "no X.509 stack configured";
    if (!acc) return "no access file";
    auto x509 = pb::adopt(cryX509StackOptionsRestore(stored.get()));
    auto identity = pb::adopt(cryX509StackOptionsIdentity(x509.get()));
    if (!identity) return "no server identity";
    auto serverCertificate = pb::adopt(cryX509IdentityCertificate(identity.get()));
    auto serverKey = pb::adopt(cryX509IdentityPrivateKey(identity.get()));
    auto pinned = pb::adopt(ipcAccessServerCertificate(acc));
    auto client = pb::adopt(ipcAccessClientCertificate(acc));
    auto clientKey = pb::adopt(ipcAccessClientPrivateKey(acc));
    // The comparisons below need all five, so an absent one is reported here first.
    if (!serverCertificate || !serverKey || !pinned || !client || !clientKey) return "credentials missing";
    // Each certificate is checked against its own key before the two files are compared. A
    // certificate and key from different runs are thus named as such and not as a pinning fault.
    if (!cryX509CertificateCheckPrivateKey(serverCertificate.get(), serverKey.get())) return "server key";
    if (!cryX509CertificateCheckPrivateKey(client.get(), clientKey.get())) return "client key";
    if (!cryX509CertificateEquals(pinned.get(), serverCertificate.get())) return "the access pins another server";
    // The client may stand anywhere in the list; further trusted certificates are no fault. An
    // absent or empty list falls through to the last return.
    auto trusted = pb::adopt(cryX509StackOptionsTrustedCertificates(x509.get()));
    for (PB_INT i = 0; trusted && i < cryX509CertificatesCertificatesLength(trusted.get()); i++)
        if (cryX509CertificateEquals(pb::adopt(cryX509CertificatesCertificateAt(trusted.get(), i)).get(), client.get()))
            return "";
    return "the server trusts another client";
}

/* The names in a directory that replacing writes give their temporaries (".<file>.tmp..."). */
std::string temporariesIn(const std::string &dir)
{
    std::string names;
    // A directory that cannot be opened gives the same empty result as one without temporaries.
    if (DIR *d = opendir(dir.c_str())) {
        while (const struct dirent *entry = readdir(d))
            if (std::string(entry->d_name).find(".tmp") != std::string::npos) names += std::string(" ") + entry->d_name;
        closedir(d);
    }
    return names;
}

/* A run of the initialize tool killed (SIGKILL) after each step of its saves in turn - temporary
   made, flushed, renamed, for the configuration, its backup and the access file: nine steps - on a
   first run and on an overwrite of a working pair; then the safe start `make run` does. It serves
   a pair that pins each other (made whole where the kill tore it) and no temporary is left. The
   killed runs go four at a time: each makes two RSA keys. */
TEST_F(AccessToolNetnsTest, KilledSavesLeaveAWholePair)
{
    // Three files with three steps each. A save that gains or loses a step needs another number
    // here, and the run beyond the last step notices a gain.
    constexpr int kSteps = 9;
    const std::vector<std::string> safeStart = {"initialize", "--loopback-only", "--safe"};
    // dir_ is reassigned for each killed run below, so the directory of the working pair is kept
    // here as the source of the copies.
    const std::string before = dir_;
    ASSERT_EQ(run(safeStart), std::vector<std::string>{"personality true"});
    // The pair must be whole before it is copied, or the later checks would blame the kill for an
    // older fault.
    ASSERT_EQ(pairFault(configAt("cs.qjconfig").get(), accessAt("ipc.qjaccess").get()), "");
    const struct {
        const char *what;
        bool working;  // a pair there before
        std::vector<std::string> args;
    } scenarios[] = {
        {"first run", false, safeStart},
        {"overwrite of a working pair", true, {"initialize", "--loopback-only", "--overwrite"}},
    };
    for (const auto &scenario : scenarios) {
        // Step kSteps + 1 is never reached: that run ends by itself.
        std::vector<std::string> dirs(kSteps + 2);
        // Indexed by step from 1 to 10, so there are eleven elements and element 0 stays unused.
        std::vector<pbtest::ChildResult> killed(kSteps + 2);
        // first takes the values 1, 5 and 9, giving the batches 1 to 4, 5 to 8 and 9 to 10. The
        // second condition of the inner loop cuts the last one short.
        for (int first = 1; first <= kSteps + 1; first += 4) {
            std::vector<pbtest::StartedChild> batch;
            for (int step = first; step < first + 4 && step <= kSteps + 1; step++) {
                // The runs of a batch overlap, so each needs a directory of its own.
                dirs[step] = pbtest::makeTempDir("ipc_access_tool_kill");
                if (scenario.working)
                    for (const char *name : {"cs.qjconfig", "cs-backup.qjconfig", "ipc.qjaccess"})
                        crytest::writeFile(dirs[step] + "/" + name, crytest::readFile(before + "/" + name));
                // Keys of the smallest size the tool's certificates take: the key size is not what
                // this test is about, and twenty runs of two 4096-bit keys each cost a minute of CPU.
                std::vector<std::string> argv = {pbtest::binDir() + "/zentrelad-pb-probe", "0x4000", "-1",
                                                 "rsa-bits-cap:2048", "kill-at-write:" + std::to_string(step),
                                                 "personality:ipc"};
                argv.insert(argv.end(), scenario.args.begin(), scenario.args.end());
                // PATH names a directory that is not created, so the tool finds no external
                // command and has to make its keys and certificates without one.
                batch.push_back(pbtest::startChild(
                    argv, {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir(), "QJ_ZENTRELAD_DATA_PATH=" + dirs[step],
                           "PATH=" + dirs[step] + "/no-commands"}));
            }
            // All children of a batch are started before the first is waited for, which is what
            // makes them run side by side. Entry i of the batch belongs to step first + i.
            for (size_t i = 0; i < batch.size(); i++) killed[(size_t)first + i] = pbtest::finishChild(batch[i]);
        }
        for (int step = 1; step <= kSteps + 1; step++) {
            SCOPED_TRACE(std::string(scenario.what) + ", killed after write step " + std::to_string(step));
            ASSERT_TRUE(killed[step].started);
            // The probe confirms the smaller key size. Without this check an ignored cap would
            // show up just as a slow test.
            EXPECT_NE(killed[step].out.find("rsa-bits-cap ok"), std::string::npos) << killed[step].out;
            if (step > kSteps) {
                // Nothing is left to kill at step 10, so this run must end normally. If the saves
                // had a tenth step, it would be killed and the status would not be 0.
                EXPECT_EQ(killed[step].status, 0) << killed[step].out;
                break;
            }
            // A death by signal is reported as 128 plus its number, so SIGKILL, which is 9, gives
            // 137. Another status means that the kill did not happen at this step.
            ASSERT_EQ(killed[step].status, 128 + SIGKILL) << killed[step].out;
            // Points run() and the file helpers at what the killed run left behind.
            dir_ = dirs[step];
            const std::vector<std::string> lines = run(safeStart);
            // Just the last line is compared, as the messages before it depend on what the kill
            // left: a whole pair is kept with the safe mode's message, a torn one is made again.
            EXPECT_EQ(lines.empty() ? "" : lines.back(), "personality true");
            auto acc = accessAt("ipc.qjaccess");
            EXPECT_EQ(pairFault(configAt("cs.qjconfig").get(), acc.get()), "");
            // The backup may be absent, which is no fault. If it is there, it must fit the same
            // access file, so that going back to it would not lock the client out.
            if (Store backup = configAt("cs-backup.qjconfig"))
                EXPECT_EQ(pairFault(backup.get(), acc.get()), "") << "the backup";
            // The temporary of the killed run must be gone as well, and the safe start is the one
            // run since then that could have removed it.
            EXPECT_EQ(temporariesIn(dir_), "");
        }
    }
}

}  // namespace
}  // namespace ipc_access_tool_netns_test
