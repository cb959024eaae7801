/* The identity vault: items and their store form, the item type, the load table of main and
   backup files, saves (which files exist after, their modes, what openssl reads of them, cut
   files), the update signal, and the halt in a fresh program. The tests share the runtime's data
   directory and the vault's state and so stay in one suite. */
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <poll.h>
#include <string.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/cry_private.h"
#include "cry/generate/cry_generate_certificate.h"
#include "cry/generate/cry_generate_ec_key_pair.h"
#include "cry/vault/cry_vault.h"
#include "cry/vault/cry_vault_private.h"
#include "cry/support/cry_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_header.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "support/pb_test_support.h"

namespace cry_vault_test {

namespace {

using crytest::readFile;
using crytest::str;
using crytest::writeFile;

std::string pathText(pbPath *adopted) { return pbtest::textOf(pbPathUnixTryEncode(pb::adopt(adopted).get())); }
std::string mainFile() { return pathText(cry___VaultFilePath(PB_FALSE)); }
std::string backupFile() { return pathText(cry___VaultFilePath(PB_TRUE)); }

mode_t modeOf(const std::string &name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool exists(const std::string &name) { return access(name.c_str(), F_OK) == 0; }

std::string identifierText(int n)
{
    char text[33];
    snprintf(text, sizeof text, "%032X", n);
    return text;
}

pb::Ref<pbIdentifier> identifier(int n)
{
    return pb::adopt(pbIdentifierTryCreateFromString(str(identifierText(n)).get()));
}

/* A key and a certificate whose common name is cn. */
pb::Ref<cryX509Identity> identity(const std::string &cn)
{
    auto key = pb::adopt(cryTryGenerateEcKeyPair(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1));
    auto cert = pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, str(cn).get(), 1));
    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(ident.ptr(), key.get());
    cryX509IdentitySetCertificate(ident.ptr(), cert.get());
    return ident;
}

pb::Ref<cryVaultItem> item(int n, const std::string &cn)
{
    return pb::adopt(cryVaultItemCreateIdentity(identifier(n).get(), identity(cn).get()));
}

/* The common name of an item's certificate. */
std::string commonName(cryVaultItem *item)
{
    auto ident = pb::adopt(cryVaultItemIdentity(item));
    auto cert = pb::adopt(cryX509IdentityCertificate(ident.get()));
    auto pem = pb::adopt(cryX509CertificatePem(cert.get()));
    const std::string dir = crytest::tempDir("vault-cn");
    writeFile(dir + "/c.pem", crytest::raw(pb::adopt(cryPemEncode(pem.get())).get()));
    std::string out;
    crytest::run("openssl x509 -noout -subject -nameopt multiline -in " + dir + "/c.pem", &out);
    const size_t at = out.find("commonName");
    if (at == std::string::npos) return "?";
    std::string value = out.substr(out.find("= ", at) + 2);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

/* "<n>=<cn>,..." of the vault in identifier order, n the identifier's last digits. */
std::string contents()
{
    auto items = pb::adopt(cryVaultItemsVector());
    std::string text;
    for (PB_INT i = 0; i < pbVectorLength(items.get()); i++) {
        auto it = pb::adopt(cryVaultItemFrom(pbVectorObjAt(items.get(), i)));
        auto id = pbtest::textOf(pbIdentifierString(pb::adopt(cryVaultItemIdentifier(it.get())).get()));
        text += (text.empty() ? "" : ",") + std::to_string(std::stoi(id.substr(24), nullptr, 16)) + "=" +
                commonName(it.get());
    }
    return text;
}

/* A file: its store under an optional header type, braced like the vault's own. */
std::string fileBytes(pbStore *store, const char *type)
{
    auto header = pb::adopt(type ? pbStoreHeaderCreate(str(type).get()) : nullptr);
    return crytest::raw(pb::adopt(header ? pb___StoreEncodeBraced(store, header.get())
                                         : pbStoreEncodeHeaderless(store, PB_STORE_ENCODING_HEADERLESS_STANDARD))
                            .get());
}

pb::Ref<pbStore> itemStore(const std::string &id, const char *type, cryX509Identity *ident)
{
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "identifier", -1, str(id).get());
    if (type) pbStoreSetValueCstr(store.ptr(), "type", -1, str(type).get());
    if (ident) pbStoreSetStoreCstr(store.ptr(), "identity", -1, pb::adopt(cryX509IdentityStore(ident, PB_TRUE)).get());
    return store;
}

pb::Ref<pbStore> vaultStore(const std::vector<pb::Ref<pbStore>> &items)
{
    auto array = pb::adopt(pbStoreCreateArray());
    for (const auto &s : items) pbStoreAppendStore(array.ptr(), s.get());
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(store.ptr(), "items", -1, array.get());
    return store;
}

class CryVaultTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        unlink(mainFile().c_str());
        unlink(backupFile().c_str());
        auto empty = pb::adopt(pbStoreCreate());
        cry___VaultTryRestore(empty.get());
    }
};

TEST_F(CryVaultTest, ItemsAndTheirStore)
{
    auto it = item(7, "seven");
    EXPECT_TRUE(cryVaultItemIsIdentity(it.get()));
    EXPECT_EQ(cryVaultItemType(it.get()), CRY_VAULT_ITEM_TYPE_IDENTITY);
    EXPECT_EQ(pbtest::textOf(pbIdentifierString(pb::adopt(cryVaultItemIdentifier(it.get())).get())), identifierText(7));
    EXPECT_EQ(pbtest::textOf(cryVaultItemTypeToString(CRY_VAULT_ITEM_TYPE_IDENTITY)), "CRY_VAULT_ITEM_TYPE_IDENTITY");
    EXPECT_EQ(cryVaultItemTypeFromString(str("CRY_VAULT_ITEM_TYPE_IDENTITY").get()), CRY_VAULT_ITEM_TYPE_IDENTITY);
    EXPECT_EQ(cryVaultItemTypeFromString(str("CRY_VAULT_ITEM_TYPE_KEY").get()), -1);

    for (PB_BOOL withKey : {PB_FALSE, PB_TRUE}) {
        auto store = pb::adopt(cryVaultItemStore(it.get(), withKey));
        EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(store.get(), "identifier", -1)), identifierText(7));
        EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(store.get(), "type", -1)), "CRY_VAULT_ITEM_TYPE_IDENTITY");
        auto back = pb::adopt(cryVaultItemTryRestore(store.get()));
        ASSERT_TRUE(back);
        auto ident = pb::adopt(cryVaultItemIdentity(back.get()));
        EXPECT_EQ(cryX509IdentityHasPrivateKey(ident.get()), withKey);
        auto original = pb::adopt(cryVaultItemIdentity(it.get()));
        EXPECT_EQ(cryX509IdentityEquals(ident.get(), original.get()), withKey);
        EXPECT_FALSE(cryVaultItemEquals(back.get(), it.get()));  // items compare as objects
    }

    auto ident = identity("x");
    struct Case {
        const char *what;
        pb::Ref<pbStore> store;
    } refused[] = {
        {"no type", itemStore(identifierText(1), nullptr, ident.get())},
        {"unknown type", itemStore(identifierText(1), "CRY_VAULT_ITEM_TYPE_KEY", ident.get())},
        {"lower-case identifier", itemStore("0000000000000000000000000000000a", "CRY_VAULT_ITEM_TYPE_IDENTITY", ident.get())},
        {"short identifier", itemStore("ABC", "CRY_VAULT_ITEM_TYPE_IDENTITY", ident.get())},
        {"no identity", itemStore(identifierText(1), "CRY_VAULT_ITEM_TYPE_IDENTITY", nullptr)},
    };
    for (const Case &c : refused) EXPECT_FALSE(pb::adopt(cryVaultItemTryRestore(c.store.get()))) << c.what;
}

TEST_F(CryVaultTest, LoadTable)
{
    auto one = identity("one"), two = identity("two"), three = identity("three");
    const std::string id1 = identifierText(1), id2 = identifierText(2), id3 = identifierText(3);
    const char *const kType = "CRY_VAULT_ITEM_TYPE_IDENTITY";
    auto good = vaultStore({itemStore(id2, kType, two.get()), itemStore(id1, kType, one.get())});
    auto other = vaultStore({itemStore(id3, kType, three.get())});
    auto noItems = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(noItems.ptr(), "something", -1, str("else").get());
    auto twice = vaultStore({itemStore(id1, kType, one.get()), itemStore(id1, kType, two.get())});
    auto mixed = vaultStore({itemStore(id1, nullptr, one.get()), itemStore(id2, "CRY_VAULT_ITEM_TYPE_KEY", two.get()),
                             itemStore("12", kType, two.get()), itemStore(id3, kType, three.get())});
    const std::string goodFile = fileBytes(good.get(), "CRY_VAULT");
    const std::string cut = goodFile.substr(0, goodFile.size() - 3);
    struct Case {
        const char *what;
        const char *main;  // null: no file
        std::string mainBytes;
        const char *backup;
        std::string backupBytes;
        bool loaded;
        const char *contents;
    } cases[] = {
        {"no files", nullptr, "", nullptr, "", false, ""},
        {"main", "", goodFile, nullptr, "", true, "1=one,2=two"},
        {"main without header", "", fileBytes(good.get(), nullptr), nullptr, "", true, "1=one,2=two"},
        {"main of another type, backup", "", fileBytes(good.get(), "CS_CONFIG"), "",
         fileBytes(other.get(), "CRY_VAULT"), true, "3=three"},
        {"main of another type alone", "", fileBytes(good.get(), "CS_CONFIG"), nullptr, "", false, ""},
        {"main undecodable, backup", "", "garbage{", "", fileBytes(other.get(), "CRY_VAULT"), true, "3=three"},
        {"cut main, backup", "", cut, "", fileBytes(other.get(), "CRY_VAULT"), true, "3=three"},
        {"cut main alone", "", cut, nullptr, "", false, ""},
        {"main preferred over backup", "", goodFile, "", fileBytes(other.get(), "CRY_VAULT"), true, "1=one,2=two"},
        {"backup alone", nullptr, "", "", goodFile, true, "1=one,2=two"},
        {"no items member", "", fileBytes(noItems.get(), "CRY_VAULT"), nullptr, "", true, ""},
        {"same identifier twice", "", fileBytes(twice.get(), "CRY_VAULT"), nullptr, "", true, "1=two"},
        {"bad items skipped", "", fileBytes(mixed.get(), "CRY_VAULT"), nullptr, "", true, "3=three"},
    };
    for (const Case &c : cases) {
        clear();
        if (c.main) writeFile(mainFile(), c.mainBytes);
        if (c.backup) writeFile(backupFile(), c.backupBytes);
        EXPECT_EQ(cry___VaultTryLoad(), c.loaded) << c.what;
        EXPECT_EQ(contents(), c.contents) << c.what;
    }
}

TEST_F(CryVaultTest, SetDelAndTheUpdateSignal)
{
    auto signal = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
    cryVaultUpdateAddSignalable(signalable.get());
    cryVaultSetItem(item(2, "two").get());
    EXPECT_TRUE(pbSignalAsserted(signal.get()));
    EXPECT_EQ(contents(), "2=two");

    // A second change does not reach the old registration; a new one hears the next.
    auto again = pb::adopt(pbSignalCreate());
    auto againSignalable = pb::adopt(pbSignalableCreateWithSignal(again.get()));
    cryVaultSetItem(item(1, "one").get());
    EXPECT_FALSE(pbSignalAsserted(again.get()));
    cryVaultUpdateAddSignalable(againSignalable.get());
    cryVaultSetItem(item(2, "zwei").get());
    EXPECT_TRUE(pbSignalAsserted(again.get()));
    EXPECT_EQ(contents(), "1=one,2=zwei");
    auto found = pb::adopt(cryVaultItemByIdentifier(identifier(2).get()));
    ASSERT_TRUE(found);
    EXPECT_EQ(commonName(found.get()), "zwei");

    // Deleting fires also for an identifier that is not there; a removed registration hears nothing.
    for (int n : {1, 9}) {
        auto fired = pb::adopt(pbSignalCreate());
        auto sigb = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
        cryVaultUpdateAddSignalable(sigb.get());
        cryVaultDelItem(identifier(n).get());
        EXPECT_TRUE(pbSignalAsserted(fired.get())) << n;
    }
    auto removed = pb::adopt(pbSignalCreate());
    auto removedSignalable = pb::adopt(pbSignalableCreateWithSignal(removed.get()));
    cryVaultUpdateAddSignalable(removedSignalable.get());
    cryVaultUpdateDelSignalable(removedSignalable.get());
    cryVaultDelItem(identifier(2).get());
    EXPECT_FALSE(pbSignalAsserted(removed.get()));
    EXPECT_EQ(contents(), "");
    EXPECT_FALSE(pb::adopt(cryVaultItemByIdentifier(identifier(2).get())));

    // Set and Del do not save.
    EXPECT_FALSE(exists(mainFile()));
}

TEST_F(CryVaultTest, SavesAndTheirFiles)
{
    // The backup is a copy of the main file, with or without one before.
    cryVaultSetItem(item(1, "one").get());
    ASSERT_TRUE(cry___VaultSave());
    EXPECT_TRUE(exists(mainFile()));
    EXPECT_EQ(readFile(backupFile()), readFile(mainFile()));
    cryVaultSetItem(item(2, "two").get());
    ASSERT_TRUE(cry___VaultSave());
    EXPECT_TRUE(exists(mainFile()));
    EXPECT_EQ(readFile(backupFile()), readFile(mainFile()));
    ASSERT_TRUE(cry___VaultTryLoad());
    EXPECT_EQ(contents(), "1=one,2=two");

    // The file restores as it was stored; cut anywhere it is refused, not read as empty, and the
    // backup serves.
    const std::string bytes = readFile(mainFile());
    ASSERT_NE(bytes.find("CRY_VAULT"), std::string::npos);
    for (size_t keep : {bytes.rfind('}'), bytes.size() / 2, bytes.find("items")}) {
        clear();
        writeFile(mainFile(), bytes.substr(0, keep));
        EXPECT_FALSE(cry___VaultTryLoad()) << keep;
        writeFile(backupFile(), bytes);
        ASSERT_TRUE(cry___VaultTryLoad()) << keep;
        EXPECT_EQ(contents(), "1=one,2=two");
    }
    writeFile(mainFile(), bytes);

    // openssl reads the saved key and certificate.
    ASSERT_TRUE(cry___VaultTryLoad());
    auto found = pb::adopt(cryVaultItemByIdentifier(identifier(2).get()));
    ASSERT_TRUE(found);
    auto ident = pb::adopt(cryVaultItemIdentity(found.get()));
    const std::string dir = crytest::tempDir("vault-openssl");
    auto saved = pb::adopt(pbStoreStoreCstr(pb::adopt(cry___VaultStore()).get(), "items", -1));
    auto itemStoreSaved = pb::adopt(pbStoreStoreAt(saved.get(), 1));
    ASSERT_TRUE(itemStoreSaved);
    auto restored = pb::adopt(cryVaultItemTryRestore(itemStoreSaved.get()));
    ASSERT_TRUE(restored);
    auto restoredIdent = pb::adopt(cryVaultItemIdentity(restored.get()));
    auto key = pb::adopt(cryX509IdentityPrivateKey(restoredIdent.get()));
    ASSERT_TRUE(key);
    writeFile(dir + "/key.pem", crytest::raw(pb::adopt(cryPemEncode(pb::adopt(cryPkeyPrivatePem(key.get())).get())).get()));
    auto cert = pb::adopt(cryX509IdentityCertificate(restoredIdent.get()));
    writeFile(dir + "/cert.pem",
              crytest::raw(pb::adopt(cryPemEncode(pb::adopt(cryX509CertificatePem(cert.get())).get())).get()));
    std::string out;
    EXPECT_TRUE(crytest::run("openssl pkey -check -noout -in " + dir + "/key.pem", &out)) << out;
    EXPECT_TRUE(crytest::run("openssl x509 -noout -subject -in " + dir + "/cert.pem", &out)) << out;
    EXPECT_NE(out.find("two"), std::string::npos) << out;
    EXPECT_TRUE(cryX509IdentityEquals(restoredIdent.get(), ident.get()));
}

TEST_F(CryVaultTest, FilesArePrivate)
{
    cryVaultSetItem(item(1, "one").get());
    for (mode_t mask : {(mode_t)000, (mode_t)022}) {
        const mode_t old = umask(mask);
        clear();
        cryVaultSetItem(item(1, "one").get());
        ASSERT_TRUE(cry___VaultSave());
        EXPECT_EQ(modeOf(mainFile()), 0600u) << mask;
        chmod(mainFile().c_str(), 0644);
        writeFile(backupFile(), "old");
        chmod(backupFile().c_str(), 0644);
        ASSERT_TRUE(cry___VaultSave());
        EXPECT_EQ(modeOf(mainFile()), 0600u) << mask;
        EXPECT_EQ(modeOf(backupFile()), 0600u) << mask;
        EXPECT_EQ(readFile(backupFile()), readFile(mainFile()));
        umask(old);
    }
}

/* The identifier number of the vault's one item; -1 for an empty vault, -2 for more items. */
PB_INT loadedVersion()
{
    if (!cry___VaultTryLoad()) return -3;
    auto items = pb::adopt(cryVaultItemsVector());
    if (pbVectorLength(items.get()) != 1) return pbVectorLength(items.get()) == 0 ? -1 : -2;
    auto it = pb::adopt(cryVaultItemFrom(pbVectorObjAt(items.get(), 0)));
    auto id = pbtest::textOf(pbIdentifierString(pb::adopt(cryVaultItemIdentifier(it.get())).get()));
    return std::stoll(id.substr(16), nullptr, 16);
}

/* A vault of one item numbered n, all sharing one identity. */
pb::Ref<pbStore> versionStore(PB_INT n, cryX509Identity *ident)
{
    return vaultStore({itemStore(identifierText((int)n), "CRY_VAULT_ITEM_TYPE_IDENTITY", ident)});
}

std::vector<std::string> childArgs(const std::string &child, const std::vector<std::string> &settings)
{
    return pbtest::selfTestArgs("CryVaultChild." + child, settings);
}

/* Run by other tests only: one save without a main file, one with it. */
TEST(CryVaultChild, DISABLED_SaveTwice)
{
    cryVaultSetItem(item(1, "one").get());
    ASSERT_TRUE(cry___VaultSave());
    cryVaultSetItem(item(2, "two").get());
    ASSERT_TRUE(cry___VaultSave());
}

/* Every save: temporaries beside the files, created private, synced and renamed over them, the
   main file first; never an open that truncates, nor a file deleted. */
TEST(CryVaultSyscallTest, StraceShowsReplacingWrites)
{
    const std::string dir = crytest::tempDir("vault-strace");
    const std::string log = dir + ".log";
    std::vector<std::string> args = {"strace", "-f", "-y", "-qq", "-o", log, "-e", "trace=%file,fsync,fdatasync"};
    for (const std::string &a : childArgs("DISABLED_SaveTwice", {"QJ_ZENTRELAD_DATA_PATH=" + dir})) args.push_back(a);
    std::string output;
    ASSERT_EQ(pbtest::runArgv(args, &output), 0) << "strace is needed (scripts/install-deps)\n" << output;
    const std::vector<std::string> lines = pbtest::straceLinesBelow(log, dir);
    std::string all;
    for (const std::string &l : lines) all += l + "\n";
    SCOPED_TRACE(all);
    auto has = [](const std::string &line, const std::string &part) { return line.find(part) != std::string::npos; };
    for (const std::string &l : lines) EXPECT_FALSE(has(l, "O_TRUNC")) << l;
    size_t at = 0;
    for (int save = 0; save < 2; save++)
        for (const char *name : {"cry_vault.qjstore", "cry_vault-backup.qjstore"})
            ASSERT_TRUE(pbtest::straceShowsReplacement(lines, dir, name, "0600", &at)) << save;
    for (const std::string &l : lines) EXPECT_FALSE(has(l, "unlink") && has(l, "qjstore\"")) << l;
    if (!HasFailure()) std::filesystem::remove_all(dir), std::filesystem::remove(log);
}

/* The loaded version after a writer was killed: the last one it reported saved or the next. */
::testing::AssertionResult lastOrNext(PB_INT reported, PB_INT loaded)
{
    if (loaded == reported || loaded == reported + 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "reported " << reported << ", loaded " << loaded;
}

/* Makes the calling thread stop, traced, as it enters each system call that changes the names,
   contents or modes of files: opens that create or truncate, writes, renames, deletions, mode and
   owner changes (every call when every is set); a seccomp filter, no new privileges. Calls on
   descriptors and locks are left out, as a kill closes and unlocks all the same, and so are syncs,
   which change nothing a reader sees. */
bool stopAtFileChanges(bool every)
{
    static const long calls[] = {
#ifdef SYS_open
        SYS_open, SYS_creat, SYS_rename, SYS_unlink, SYS_link, SYS_symlink, SYS_chmod, SYS_chown, SYS_lchown,
#endif
        SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev, SYS_renameat, SYS_renameat2, SYS_unlinkat, SYS_linkat,
        SYS_symlinkat, SYS_fchmod, SYS_fchmodat, SYS_fchown, SYS_fchownat, SYS_truncate, SYS_ftruncate, SYS_fallocate,
    };
    // The low half of openat's flags.
    const unsigned flagsAt = offsetof(struct seccomp_data, args[2]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
    std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr))};
    if (!every) {
        for (long call : calls) {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)call, 0, 1));
            filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
        }
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)SYS_openat, 0, 3));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsAt));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT | O_TRUNC, 0, 1));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program = {(unsigned short)filter.size(), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

/* A writer killed at every step of a save: forks of this program, traced, each saving the next
   version once and killed as it enters its k-th call that changes a file, k = 0, 1, ... until one
   saves to its end. Between two such calls the files stay as they are, so every state they pass
   through is one where a writer dies. ZN_STRESS_FULL=1 kills at every system call. */
TEST_F(CryVaultTest, KilledAtEachStepOfASaveLeaveTheLastVersionOrTheNext)
{
    auto ident = identity("version");
    ASSERT_TRUE(cry___VaultTryRestore(versionStore(0, ident.get()).get()));
    ASSERT_TRUE(cry___VaultSave());
    PB_INT last = 0;
    bool finished = false;
    int k = 0;
    for (; !finished; k++) {
        ASSERT_LT(k, 10000) << "a save that does not end";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!cry___VaultTryRestore(versionStore(last + 1, ident.get()).get())) _exit(2);
            // The filter's stops need the tracer's option, set at this stop.
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0) _exit(3);
            if (!stopAtFileChanges(pbtest::stressFull())) _exit(4);
            _exit(cry___VaultSave() ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "no traced writer (ptrace and seccomp are needed): status " << status;
        const long options = PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL;
        ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, pid, nullptr, (void *)options), 0);
        // Other signals go on to the writer.
        int entered = 0, pass = 0;
        bool killed = false;
        for (;;) {
            ASSERT_EQ(ptrace(PTRACE_CONT, pid, nullptr, (void *)(long)pass), 0);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            pass = 0;
            if (!WIFSTOPPED(status)) break;
            if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
                pass = WSTOPSIG(status);
                continue;
            }
            if (entered++ == k) {
                kill(pid, SIGKILL);
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                killed = true;
                break;
            }
        }
        if (killed) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "call " << k << ": status " << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "call " << k << ": status " << status;
            finished = true;
        }
        const PB_INT loaded = loadedVersion();
        ASSERT_TRUE(lastOrNext(last, loaded)) << "killed at call " << k;
        if (finished) EXPECT_EQ(loaded, last + 1) << "a save that ended";
        last = loaded;
    }
    // Each of the two files: a temporary created, written and renamed; then the save's end.
    EXPECT_GE(k, 7);
}

/* A writer killed at seeded moments as it saves versions n, n + 1, ... on and on: the load gives the
   last version it reported or the next. Writers are forks of this program. Ten kills by default,
   beside the kill at every call above; ZN_STRESS_FULL=1 makes them a hundred. */
TEST_F(CryVaultTest, KilledWritersLeaveTheLastVersionOrTheNext)
{
    auto ident = identity("version");
    std::mt19937 rng(20261214);
    ASSERT_TRUE(cry___VaultTryRestore(versionStore(0, ident.get()).get()));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(cry___VaultSave());
    const int saveMs =
        1 + (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    PB_INT last = 0;
    const int kills = pbtest::stressFull() ? 100 : 10;
    for (int k = 0; k < kills; k++) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            for (PB_INT n = last + 1;; n++) {
                if (!cry___VaultTryRestore(versionStore(n, ident.get()).get()) || !cry___VaultSave()) _exit(2);
                const std::string line = "saved " + std::to_string(n) + "\n";
                if (write(fds[1], line.data(), line.size()) != (ssize_t)line.size()) _exit(3);
            }
        }
        close(fds[1]);
        usleep((useconds_t)(rng() % (unsigned)(2 * saveMs * 1000 + 1000)));
        kill(pid, SIGKILL);
        std::string out;
        const int status = pbtest::collectChild(fds[0], pid, &out);
        ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << out;
        PB_INT reported = last;
        for (size_t at = out.find("saved "); at != std::string::npos; at = out.find("saved ", at + 1))
            reported = atoll(out.c_str() + at + 6);
        const PB_INT loaded = loadedVersion();
        ASSERT_TRUE(lastOrNext(reported, loaded)) << "kill " << k;
        last = loaded;
    }
}

/* Fills the file system of dir up to free bytes left, with a file of real pages. */
bool leaveFree(const std::string &dir, const std::string &filler, unsigned long long free)
{
    unlink(filler.c_str());
    struct statvfs vfs;
    if (statvfs(dir.c_str(), &vfs) != 0) return false;
    const unsigned long long avail = (unsigned long long)vfs.f_bavail * vfs.f_frsize;
    if (avail < free) return false;
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string page(4096, 'x');
    unsigned long long left = avail - free;
    while (left > 0) {
        const size_t n = (size_t)std::min<unsigned long long>(left, page.size());
        if (write(fd, page.data(), n) != (ssize_t)n) break;
        left -= n;
    }
    close(fd);
    return left == 0;
}

/* The names in dir besides "." and "..", sorted. */
std::string entriesOf(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string &n : names) text += (text.empty() ? "" : " ") + n;
    return text;
}

/* Run by other tests only, with a small tmpfs of its own as the data directory: saves of the next
   version with the free space swept by 4 KiB, from none to more than two files need. */
TEST(CryVaultChild, DISABLED_FullFileSystem)
{
    auto ident = identity("full");
    const std::string main = mainFile(), dir = main.substr(0, main.rfind('/')), filler = dir + "/filler";
    PB_INT version = 1;
    ASSERT_TRUE(cry___VaultTryRestore(versionStore(version, ident.get()).get()));
    ASSERT_TRUE(cry___VaultSave());
    struct stat st;
    ASSERT_EQ(stat(main.c_str(), &st), 0);
    int failed = 0, saved = 0;
    for (unsigned long long free = 0; free <= 4 * (unsigned long long)st.st_size + (16 << 10); free += 4096) {
        SCOPED_TRACE("free " + std::to_string(free));
        ASSERT_TRUE(leaveFree(dir, filler, free));
        ASSERT_TRUE(cry___VaultTryRestore(versionStore(version + 1, ident.get()).get()));
        const bool ok = cry___VaultSave();
        // Never a failure that took effect, nor a success that did not.
        EXPECT_EQ(loadedVersion(), ok ? version + 1 : version);
        EXPECT_EQ(entriesOf(dir).find(".tmp"), std::string::npos) << entriesOf(dir);
        if (ok) version++;
        (ok ? saved : failed)++;
    }
    // The sweep saw both.
    EXPECT_GT(failed, 0);
    EXPECT_GT(saved, 0);
}

/* A tmpfs of 256 KiB mounted only in a mount namespace the test made and checked, as the data
   directory of a fresh run of this program. */
TEST_F(CryVaultTest, FullFileSystemNeverFailsAfterTheFact)
{
    const std::string mnt = crytest::tempDir("vault-full");
    const std::vector<std::string> args = childArgs("DISABLED_FullFileSystem", {"QJ_ZENTRELAD_DATA_PATH=" + mnt});
    const std::string output = pbtest::inMountNamespace({}, [&]() -> std::string {
        char mine[256] = {}, parents[256] = {};
        const std::string parent = "/proc/" + std::to_string(getppid()) + "/ns/mnt";
        if (readlink("/proc/self/ns/mnt", mine, sizeof mine - 1) <= 0 ||
            readlink(parent.c_str(), parents, sizeof parents - 1) <= 0 || strcmp(mine, parents) == 0)
            return "(shared mount namespace)";
        if (mount("zn-test", mnt.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) return "(mount)";
        std::string out;
        const int status = pbtest::runArgv(args, &out);
        return "status " + std::to_string(status) + "\n" + out;
    });
    if (output == "(skip)" || output == "(mount)") GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    EXPECT_EQ(output.rfind("status 0\n", 0), 0u) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(CryVaultDeathTest, Halt)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_EXIT(
        {
            auto it = item(1, "one");
            cryVaultSetItem(it.get());
            auto signal = pb::adopt(pbSignalCreate());
            auto signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
            cryVaultUpdateAddSignalable(signalable.get());
            cry___VaultHalt();
            if (!pbSignalAsserted(signal.get())) _exit(2);
            cryVaultSetItem(it.get());
            if (pbVectorLength(pb::adopt(cryVaultItemsVector()).get()) != 0) _exit(3);
            if (pb::adopt(cryVaultItemByIdentifier(identifier(1).get()))) _exit(4);
            auto empty = pb::adopt(pbStoreCreate());
            if (cry___VaultTryRestore(empty.get()) || cry___VaultSave() || cry___VaultTryLoad()) _exit(5);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The argument checks abort before the vault is touched: a fork of this program serves them.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *file;
        const char *expression;
    } cases[] = {
        {"set null", [] { cryVaultSetItem(nullptr); }, "source/cry/vault/cry_vault", "item"},
        {"del null", [] { cryVaultDelItem(nullptr); }, "source/cry/vault/cry_vault", "identifier"},
        {"lookup null", [] { pb::adopt(cryVaultItemByIdentifier(nullptr)); }, "source/cry/vault/cry_vault", "identifier"},
        {"restore null", [] { cry___VaultTryRestore(nullptr); }, "source/cry/vault/cry_vault", "store"},
        {"create without identity",
         [] { pb::adopt(cryVaultItemCreateIdentity(identifier(1).get(), nullptr)); }, "source/cry/vault/cry_vault_item",
         "identity"},
        {"type name of 1", [] { pbtest::textOf(cryVaultItemTypeToString(1)); }, "source/cry/vault/cry_vault_item_type",
         "CRY_VAULT_ITEM_TYPE_OK( type )"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_vault_test
