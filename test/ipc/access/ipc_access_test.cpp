/* IPC accesses: store forms restored and written again (what is refused is skipped), the access
   file as openssl and Python read it, the files it refuses, a file replaced whole with mode 0600
   (a full file system keeps the old one), the file of another product, and the setters' checks. */
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "in/base/in_address.h"
#include "ipc/access/ipc_access.h"
#include "ipc/access/ipc_access_internal.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_store.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

namespace ipc_access_test {
namespace {

using crytest::str;
using Access = pb::Ref<ipcAccess>;

/* A key and a self-signed certificate made by openssl, with the certificate's SHA-256 fingerprint
   as openssl prints it. */
struct Pems {
    // The first two members are paths because the objects are parsed from the files again at each
    // use. fingerprint is openssl's whole output line, label included, so it can be compared
    // directly with what the Python script prints.
    std::string keyPath, certPath, fingerprint;
};

const Pems &pems()
{
    // The static is initialised at the first call and once per process, so openssl runs once and
    // the tests share one key pair. key() and certificate() read the files after the local Pki has
    // gone out of scope, so the files have to outlive it.
    static const Pems made = [] {
        crytest::Pki pki("ipc_access");
        Pems p;
        p.keyPath = pki.key("key", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
        p.certPath = pki.selfSigned("cert", p.keyPath, "/CN=ipc access");
        p.fingerprint = pki.openssl("x509 -noout -fingerprint -sha256 -in " + p.certPath);
        return p;
    }();
    return made;
}

pb::Ref<cryPkeyPrivate> key() { return pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(pems().keyPath).get())); }
pb::Ref<cryX509Certificate> certificate() { return crytest::certificateOfFile(pems().certPath); }

// Accesses compare by identity, so the tests compare them by value through this text: two accesses
// with the same fields give the same string.
std::string textOf(ipcAccess *acc) { return pbtest::storeText(pb::adopt(ipcAccessStore(acc)).get()); }

Access restored(const std::string &text)
{
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. Text that does not
    // parse is thereby reported as a mistake in the test case and not taken for a refused field.
    auto store = pbtest::storeFromText(text);
    EXPECT_TRUE(store) << text;
    return pb::adopt(ipcAccessRestore(store.get()));
}

// Sends the expected text through the same parser and writer as the result, so spacing and quoting
// do not matter in a comparison.
std::string normal(const std::string &text) { return pbtest::storeText(pbtest::storeFromText(text).get()); }

Access full()
{
    // One certificate serves as both server and client certificate, which is enough for storing
    // and loading. It matches the private key, as both come from pems().
    auto acc = pb::adopt(ipcAccessCreate());
    ipcAccessSetComment(acc.ptr(), str("made by the test").get());
    ipcAccessSetTransport(acc.ptr(), IPC_TRANSPORT_TLS);
    ipcAccessSetHost(acc.ptr(), str("ipc.example.org").get());
    ipcAccessSetAddress(acc.ptr(), pb::adopt(inAddressTryCreateFromString(str("192.0.2.7").get())).get());
    ipcAccessSetPort(acc.ptr(), 12100);
    ipcAccessSetServerCertificate(acc.ptr(), certificate().get());
    ipcAccessSetClientCertificate(acc.ptr(), certificate().get());
    ipcAccessSetClientPrivateKey(acc.ptr(), key().get());
    return acc;
}

pb::Ref<pbPath> pathOf(const std::string &file) { return pb::adopt(pbPathTryDecode(str(file).get())); }

std::string tempFile(const std::string &name) { return crytest::tempDir("ipc_access") + "/" + name; }

int modeOf(const std::string &file)
{
    // Returns -1 when stat fails, a value no real mode can have. The mask 07777 keeps the set-id
    // and sticky bits, so a stray one also fails a comparison with 0600.
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

/* Store text in, store text of the restored access out: each member that breaks its rule is
   skipped, the others stay. */
TEST(IpcAccessTest, RestoreSkipsWhatBreaksAFieldsRule)
{
    // in is given to the restore and out is what storing the result must give. The port rows stand
    // on both sides of the upper limit: 65535 comes back and 65536 leaves an empty store.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"port 0\n", ""},
        {"port 65536\n", ""},
        {"port x\n", ""},
        {"port 65535\n", "port 65535\n"},
        {"transport IPC_TRANSPORT_UDP\n", ""},
        {"transport IPC_TRANSPORT_TCP\n", "transport IPC_TRANSPORT_TCP\n"},
        {"host a..b\n", ""},
        {"host ipc.example.org\n", "host ipc.example.org\n"},
        {"address 300.1.2.3\n", ""},
        {"address ::1\n", "address \"::1\"\n"},
        {"comment \"any text\"\n", "comment \"any text\"\n"},
        {"serverCertificate { 0 garbage }\n", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(textOf(restored(c.in).get()), normal(c.out)) << c.in;
    // A new access stores as nothing at all, so an unset field is left out rather than written
    // with a default. The empty results above rely on this.
    EXPECT_EQ(textOf(pb::adopt(ipcAccessCreate()).get()), "");
}

TEST(IpcAccessTest, TheOlderKeyNameIsReadOnlyWhenTheNewerIsMissing)
{
    // The key's store form is put under the older name by hand, since an access writes the newer
    // name itself.
    auto keyStore = pb::adopt(cryPkeyPrivateStore(key().get()));
    auto older = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(older.ptr(), "clientRsaPrivateKey", -1, keyStore.get());
    Access acc = pb::adopt(ipcAccessRestore(older.get()));
    ASSERT_TRUE(ipcAccessHasClientPrivateKey(acc.get()));
    auto stored = pb::adopt(ipcAccessStore(acc.get()));
    // Reading the older name and storing again moves the key to the newer name, with its content
    // unchanged.
    EXPECT_FALSE(pb::adopt(pbStoreStoreCstr(stored.get(), "clientRsaPrivateKey", -1)));
    EXPECT_EQ(pbtest::storeText(pb::adopt(pbStoreStoreCstr(stored.get(), "clientPrivateKey", -1)).get()),
              pbtest::storeText(keyStore.get()));

    // A newer member that does not restore is not replaced by the older one.
    auto both = older;
    // An empty store is present under the newer name but is no key, while the older member still
    // holds a good one. The access must end up without a key: presence of the newer member
    // decides, not whether it restores.
    pbStoreSetStoreCstr(both.ptr(), "clientPrivateKey", -1, pb::adopt(pbStoreCreate()).get());
    EXPECT_FALSE(ipcAccessHasClientPrivateKey(pb::adopt(ipcAccessRestore(both.get())).get()));
}

/* Saved with openssl's PEMs and read by Python: mode 0600, the header's type and version, and the
   certificate rebuilt from the file's quoted lines has openssl's fingerprint. */
TEST(IpcAccessTest, SavedFileAsOpensslAndPythonReadIt)
{
    const std::string file = tempFile("ipc.qjaccess");
    Access acc = full();
    ASSERT_TRUE(ipcAccessSaveToFile(acc.get(), pathOf(file).get()));
    EXPECT_EQ(modeOf(file), 0600);

    const std::string script = crytest::tempDir("ipc_access_py") + "/read.py";
    // The script takes the header from the file's second line and collapses its blanks. It joins
    // the quoted strings between the brackets after serverCertificate with newlines, which must
    // give a PEM that openssl accepts.
    crytest::writeFile(script,
                       "import os, re, stat, sys, subprocess\n"
                       "path = sys.argv[1]\n"
                       "text = open(path).read()\n"
                       "print(oct(stat.S_IMODE(os.stat(path).st_mode)))\n"
                       "print(' '.join(text.split('\\n')[1].split()))\n"
                       "m = re.search(r'serverCertificate\\s*\\[(.*?)\\]', text, re.S)\n"
                       "lines = re.findall(r'\"([^\"]*)\"', m.group(1))\n"
                       "pem = '\\n'.join(lines) + '\\n'\n"
                       "out = subprocess.run(['openssl', 'x509', '-noout', '-fingerprint', '-sha256'],\n"
                       "                     input=pem.encode(), capture_output=True).stdout.decode()\n"
                       "print(out.strip())\n");
    std::string out;
    ASSERT_TRUE(crytest::run("python3 " + script + " " + file, &out)) << out;
    EXPECT_EQ(out, "0o600\nIPC_ACCESS 5.0\n" + pems().fingerprint) << crytest::readFile(file);

    Access loaded = pb::adopt(ipcAccessLoadFromFile(pathOf(file).get()));
    ASSERT_TRUE(loaded);
    // The loaded access has the same content but is another object, hence equal text here and no
    // equality in the next check.
    EXPECT_EQ(textOf(loaded.get()), textOf(acc.get()));
    EXPECT_FALSE(ipcAccessEquals(loaded.get(), acc.get())) << "accesses compare by identity";
}

TEST(IpcAccessTest, LoadRefusesWhatIsNoAccessFile)
{
    const std::string dir = crytest::tempDir("ipc_access_files");
    crytest::writeFile(dir + "/bare", "port 1234\n");
    crytest::writeFile(dir + "/foreign", "[CS_CONFIG]\nport 1234\n");
    crytest::writeFile(dir + "/broken", "port {\n");
    // One byte over the limit is the smallest size the loader has to refuse.
    crytest::writeFile(dir + "/large", std::string(IPC___ACCESS_FILE_MAX_BYTES + 1, ' '));
    // Opening a FIFO for reading normally blocks until a writer comes, and there is none here. A
    // loader that opened it plainly would hang instead of returning null.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    Access bare = pb::adopt(ipcAccessLoadFromFile(pathOf(dir + "/bare").get()));
    ASSERT_TRUE(bare) << "a file without header is a bare store";
    EXPECT_EQ(ipcAccessPort(bare.get()), 1234);
    for (const char *name : {"foreign", "broken", "large", "missing", "fifo"})
        EXPECT_FALSE(pb::adopt(ipcAccessLoadFromFile(pathOf(dir + "/" + name).get()))) << name;
}

TEST(IpcAccessTest, SaveReplacesTheFileWholeWithMode0600)
{
    const std::string file = tempFile("replaced");
    crytest::writeFile(file, "old");
    // chmod sets the mode regardless of the umask, so the old file is surely 0644. Writing into
    // that file in place would keep this mode, and the check for 0600 would fail.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(ipcAccessSaveToFile(full().get(), pathOf(file).get()));
    EXPECT_EQ(modeOf(file), 0600);
}

TEST(IpcAccessTest, AFullFileSystemKeepsTheOldFile)
{
    const std::string dir = crytest::tempDir("ipc_access_full");
    const std::string out = pbtest::inMountNamespace({}, [&]() -> std::string {
        if (mount("zn-test", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return "(mount)";
        const std::string file = dir + "/ipc.qjaccess";
        // The temporary stream closes at the end of the statement, so the old file is complete
        // before the file system is filled. Its port 1234 differs from the 12100 of full(), which
        // tells afterwards which content survived.
        std::ofstream(file) << "port 1234\n";
        std::ofstream fill(dir + "/fill");
        const std::string block(4096, 'x');
        // Each block is flushed at once so that a full file system shows up in the loop. With
        // buffered writes the failure could come later. With 4 KiB pages, 64k holds at most 16 of
        // these blocks, so the loop ends quickly.
        while (fill.write(block.data(), (std::streamsize)block.size()) && fill.flush()) {}
        fill.close();
        const bool saved = ipcAccessSaveToFile(full().get(), pathOf(file).get());
        Access back = pb::adopt(ipcAccessLoadFromFile(pathOf(file).get()));
        return std::string(saved ? "saved" : "refused") + " " + (back ? std::to_string(ipcAccessPort(back.get())) : "null");
    });
    // "(skip)" comes from the namespace helper, while a failed mount gives "(mount)" and so fails
    // the comparison with its reason visible.
    if (out == "(skip)") GTEST_SKIP() << "mount namespaces are denied here";
    EXPECT_EQ(out, "refused 1234");
}

/* The running product's file lies in its data directory; another product's in that product's. */
TEST(IpcAccessTest, FilesOfTheRunningAndOfAnotherProduct)
{
    Access acc = full();
    ASSERT_TRUE(ipcAccessSave(acc.get()));
    Access back = pb::adopt(ipcAccessLoad());
    ASSERT_TRUE(back);
    EXPECT_EQ(textOf(back.get()), textOf(acc.get()));
    std::string data = getenv("QJ_ZENTRELAD_DATA_PATH");
    if (data.back() != '/') data += '/';
    auto path = pb::adopt(ipc___AccessFilePath());
    EXPECT_EQ(pbtest::textOf(pbPathUnixTryEncode(path.get())), data + "ipc.qjaccess");

    const char *otherDir = getenv("QJ_ZNOTHER_DATA_PATH");
    ASSERT_TRUE(otherDir);
    // The result is ignored because the directory may already exist.
    mkdir(otherDir, 0700);
    const std::string other = std::string(otherDir) + "/ipc.qjaccess";
    auto tcp = pb::adopt(ipcAccessCreate());
    // A port other than that of the running product's file, saved above with 12100, so loading the
    // wrong product's file would be noticed.
    ipcAccessSetPort(tcp.ptr(), 4321);
    ASSERT_TRUE(ipcAccessSaveToFile(tcp.get(), pathOf(other).get()));
    Access loaded = pb::adopt(ipcAccessLoadForProduct(str("znother").get()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ipcAccessPort(loaded.get()), 4321);
    EXPECT_FALSE(pb::adopt(ipc___AccessFilePathForProduct(PB_RUNTIME_FLAG_MINIMAL, str("znother").get())))
        << "no data directory, no file";
}

TEST(IpcAccessDeathTest, SettersRefuseWhatBreaksAFieldsRule)
{
    // The calls are plain function pointers, so each lambda builds its own access and captures
    // nothing.
    struct Case {
        const char *expression;
        void (*call)();
    } cases[] = {
        {"IPC_TRANSPORT_OK( transport )", [] { ipcAccessSetTransport(pb::adopt(ipcAccessCreate()).ptr(), 2); }},
        {"IN_TCP_PORT_OK( port )", [] { ipcAccessSetPort(pb::adopt(ipcAccessCreate()).ptr(), 0); }},
        {"inDnsIdnaDomainNameOk( idn )",
         [] { ipcAccessSetHost(pb::adopt(ipcAccessCreate()).ptr(), str("a..b").get()); }},
        {"pbRuntimeValidateProductName( productName )", [] { (void)ipcAccessLoadForProduct(str("No Name").get()); }},
    };
    // EXPECT_DEATH runs the call in a child process, so the abort does not end the test program.
    // The report must name the source file and the failed expression; dying from another check
    // does not pass.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport("source/ipc/access/ipc_access", c.expression));
}

}  // namespace
}  // namespace ipc_access_test
