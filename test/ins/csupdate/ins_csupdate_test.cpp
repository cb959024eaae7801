/* The module's two configuration migrations: which run for which stored versions, each rewrite's
   edge cases, whole runs of the update table (the component system's and the networking module's
   migrations with these) against a second implementation in Python
   (test/ins/csupdate/ins_csupdate_peer.py), the identity a hidden X.509 stack takes over, and a
   second run that changes nothing. */

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_object.h"
#include "cs/update/cs_update_objects.h"
#include "cs/update/cs_update_table.h"
#include "ins/csupdate/ins_csupdate_private.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ins_csupdate_test {
namespace {

using Store = pb::Ref<pbStore>;

// The -1 leaves the length to the terminating null byte, and adopt takes over the reference the
// create call returns, so a temporary str(...) stays alive until the end of the statement that
// uses it.
pb::Ref<pbString> str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)); }

// Text that fails to parse is reported as a test failure and replaced by an empty store, so
// callers can use the result without a null check. ASSERT_TRUE is not possible here, since it
// needs a function returning void.
Store parse(const std::string &text)
{
    Store store = pbtest::storeFromText(text);
    EXPECT_TRUE(store) << text;
    return store ? std::move(store) : pb::adopt(pbStoreCreate());
}

// Puts an expected text through the same parser and printer as the actual result, so that the
// spacing and line breaks of the literals in the tables don't count in a comparison.
std::string canon(const std::string &text) { return pbtest::storeText(parse(text).get()); }

// A null store gives a null result, which lets calls be nested along a path such as objects, t,
// config: if one step is absent, the whole chain ends in null.
Store sub(pbStore *store, const char *key) { return store ? pb::adopt(pbStoreStoreCstr(store, key, -1)) : Store(); }

// A null store and an absent value both read as "(none)", while an empty value reads as "". The
// tables rely on that difference.
std::string valueAt(pbStore *store, const char *key)
{
    if (!store) return "(none)";
    auto value = pb::adopt(pbStoreValueCstr(store, key, -1));
    return value ? pbtest::textOf(value.release()) : "(none)";
}

/* The hidden X.509 stacks a run made (their names not in before) renamed "hidden.<TLS stack>",
   as the peer names them; each must be 32 upper-case hexadecimal digits and named by one stack. */
Store withHiddenNames(pbStore *before, pbStore *after)
{
    // The names are changed in an update object built from the result, while the input store
    // serves just to tell which names existed before the run.
    auto update = pb::adopt(csUpdateCreate(after));
    Store old = sub(before, "objects");
    // The list of stacks is fetched once, before the loop starts to delete and add objects in the
    // update, so the indexes run over this list and not over the objects being edited.
    auto stacks = pb::adopt(csUpdateObjectsBySortName(update.get(), str("INS_STACK").get()));
    for (PB_INT i = 0; i < csUpdateObjectsLength(stacks.get()); i++) {
        auto stack = pb::adopt(csUpdateObjectsObjectAt(stacks.get(), i));
        auto config = pb::adopt(csUpdateObjectConfig(stack.get()));
        const std::string hidden = valueAt(config.get(), "cryX509StackName");
        // Nothing to rename if the stack names no X.509 stack or names one that the input already
        // had. A stack configured by hand thus keeps its name and is compared under it.
        if (hidden == "(none)" || (old && pbStoreHasStoreCstr(old.get(), hidden.c_str(), -1))) continue;
        auto x509 = pb::adopt(csUpdateObject(update.get(), str(hidden).get()));
        // A name that leads to no object stays as it is: the row with cryX509StackName "x" has no
        // such object. The same happens to a second stack naming an already renamed hidden one,
        // because that object was deleted below; its raw name then remains in the text and the
        // comparison fails.
        if (!x509) continue;
        EXPECT_TRUE(std::regex_match(hidden, std::regex("[0-9A-F]{32}"))) << hidden;
        const std::string name = pbtest::textOf(csUpdateObjectsNameAt(stacks.get(), i));
        // Moves the hidden object to its new name, then writes the reference outward step by step:
        // the name into the configuration, the configuration into the stack, the stack into the
        // update. Leaving out one of these steps would leave the result pointing at the deleted
        // name.
        csUpdateDelObject(update.ptr(), str(hidden).get());
        csUpdateSetObject(update.ptr(), str("hidden." + name).get(), x509.get());
        pbStoreSetValueCstr(config.ptr(), "cryX509StackName", -1, str("hidden." + name).get());
        csUpdateObjectSetConfig(stack.ptr(), config.get());
        csUpdateSetObject(update.ptr(), str(name).get(), stack.get());
    }
    return pb::adopt(csUpdateCurrent(update.get()));
}

// Runs the whole table and keeps the generated hidden names as they are. The check of a second run
// needs this form, since its input must be exactly what the first run wrote.
Store migratedStore(pbStore *store)
{
    auto update = pb::adopt(csUpdateCreate(store));
    csUpdateTableUpdate(update.ptr());
    return pb::adopt(csUpdateCurrent(update.get()));
}

/* A whole run with the hidden stacks renamed. */
Store migrated(pbStore *store) { return withHiddenNames(store, migratedStore(store).get()); }

// Gives "(none)" if the object or its configuration is absent, which the rewrite table uses to say
// that no hidden stack was made. A configuration that exists but is empty gives its own text
// instead.
std::string configOf(pbStore *doc, const std::string &name)
{
    Store config = sub(sub(sub(doc, "objects").get(), name.c_str()).get(), "config");
    return config ? pbtest::storeText(config.get()) : "(none)";
}

// Builds the stored module versions of a document. An empty argument leaves that module out, and
// two empty ones leave out the whole block: versions("13.0", "") has an entry for "in" and none
// for "ins".
std::string versions(const char *in, const char *ins)
{
    std::string modules;
    if (*in) modules += " in {\n version \"" + std::string(in) + "\"\n }\n";
    if (*ins) modules += " ins {\n version \"" + std::string(ins) + "\"\n }\n";
    return modules.empty() ? "" : "modules {\n" + modules + "}\n";
}

std::string moduleVersion(pbStore *doc, const char *module)
{
    return valueAt(sub(sub(doc, "modules").get(), module).get(), "version");
}

/* Which migration runs for which stored versions: the first turns the old stack into a new one,
   the second gives it a hidden X.509 stack. Both write their version also with nothing to do. */
TEST(InsCsupdateVersionTest, StoredVersionsPickTheMigrations)
{
    // The rows fix the limits: an "in" version below 15.0 turns the sort into INS_STACK, an "ins"
    // version below 1.0 adds the hidden stack, and 14.9 with 0.9 does both. Higher versions such
    // as 16.2 and 2.0 are not lowered. Unreadable versions ("x", "y") act like absent ones. With
    // 15.0 and no "ins" version the second migration still writes 1.0, but finds no INS_STACK to
    // work on, so "t" keeps its old sort and gets no hidden stack.
    struct Row {
        const char *in, *ins;
        const char *sort;      // of "t" after the run
        bool hidden;           // "t" names a hidden stack
        const char *inAfter, *insAfter;
    } rows[] = {
        {"", "", "INS_STACK", true, "15.0", "1.0"},          {"13.0", "", "INS_STACK", true, "15.0", "1.0"},
        {"14.9", "0.9", "INS_STACK", true, "15.0", "1.0"},   {"15.0", "", "IN_TLS_STACK", false, "15.0", "1.0"},
        {"16.2", "", "IN_TLS_STACK", false, "16.2", "1.0"},  {"13.0", "1.0", "INS_STACK", false, "15.0", "1.0"},
        {"13.0", "2.0", "INS_STACK", false, "15.0", "2.0"},  {"x", "y", "INS_STACK", true, "15.0", "1.0"},
    };
    for (const Row &row : rows) {
        Store before = parse(versions(row.in, row.ins) +
                             "objects {\n t {\n sort \"IN_TLS_STACK\"\n config {\n flags \"IN_TLS_FLAG_DISABLE_TLS_V1\"\n"
                             " }\n }\n}\n");
        Store after = migrated(before.get());
        Store t = sub(sub(after.get(), "objects").get(), "t");
        EXPECT_EQ(valueAt(t.get(), "sort"), row.sort) << row.in << "/" << row.ins;
        // Compares two truth values, so a row with hidden set to false also fails if a hidden
        // stack turns up where none is expected.
        EXPECT_EQ(valueAt(sub(t.get(), "config").get(), "cryX509StackName") == "hidden.t", row.hidden) << row.in << "/" << row.ins;
        EXPECT_EQ(moduleVersion(after.get(), "in"), row.inAfter) << row.in << "/" << row.ins;
        EXPECT_EQ(moduleVersion(after.get(), "ins"), row.insAfter) << row.in << "/" << row.ins;
    }
    // A document with neither modules nor objects still leaves the run with both versions written.
    Store empty = migrated(parse("").get());
    EXPECT_EQ(moduleVersion(empty.get(), "in"), "15.0");
    EXPECT_EQ(moduleVersion(empty.get(), "ins"), "1.0");
}

/* One TLS stack, before a run from "in" 13.0 and after it: its own configuration and that of its
   hidden X.509 stack ("(none)" when it gets none). */
TEST(InsCsupdateRewriteTest, ConfigurationsBeforeAndAfter)
{
    const char *const key = "privateKey [\n \"k\"\n ]\n";
    const char *const certificate = "certificate [\n \"c\"\n ]\n";
    struct Row {
        // An IN_TLS_STACK row passes through both migrations, so its result shows the renamed
        // constants together with the hidden stack. An INS_STACK row already has the new sort, and
        // its changes come from the second migration.
        const char *sort;
        // Known flags change their prefix and unknown ones drop out: IN_TLS_FLAG_RETIRED vanishes
        // from between its two neighbours, and certificateFlags "NOPE" becomes "". An unknown
        // defaults value is kept as written, whereas the number "1" becomes the DTLS-SRTP name. A
        // stack that already names an X.509 stack is left alone, even with a private key of its
        // own.
        std::string before;
        // Key, certificate and extra certificates move into the hidden identity, trusted
        // certificates and alternative names to its top level, and the store's "other" entry is
        // dropped. The ad hoc flag yields identityMode GENERATE if there is no key; with key and
        // certificate, those are used. DTLS-SRTP defaults without such material give no hidden
        // stack: there the ad hoc flag is removed and becomes a fallback mode, unless a mode is
        // already set, in which case the flag stays too.
        const char *after, *hidden;
    } rows[] = {
        {"IN_TLS_STACK", "flags \"IN_TLS_FLAG_DISABLE_TLS_V1|IN_TLS_FLAG_RETIRED|IN_TLS_FLAG_DISABLE_DTLS_V1\"",
         "flags \"INS_STACK_FLAG_DISABLE_TLS_V1|INS_STACK_FLAG_DISABLE_DTLS_V1\"\n cryX509StackName \"hidden.t\"",
         "identity {}"},
        {"IN_TLS_STACK", "flags \"IN_TLS_FLAG_INCLUDE_INSECURE_CIPHER_SUITES\"",
         "flags \"INS_STACK_FLAG_INCLUDE_INSECURE_CIPHER_SUITES\"\n cryX509StackName \"hidden.t\"", "identity {}"},
        {"IN_TLS_STACK", "defaults \"IN_TLS_DEFAULTS_UNKNOWN\"\n opensslSecurityLevel \"IN_TLS_OPENSSL_SECURITY_LEVEL_112\"",
         "defaults \"IN_TLS_DEFAULTS_UNKNOWN\"\n opensslSecurityLevel \"INS_STACK_OPENSSL_SECURITY_LEVEL_112\"\n"
         " cryX509StackName \"hidden.t\"",
         "identity {}"},
        {"IN_TLS_STACK", "flags \"\"\n certificateFlags \"NOPE\"",
         "flags \"\"\n certificateFlags \"\"\n cryX509StackName \"hidden.t\"", "identity {}"},
        {"INS_STACK", "cryX509StackName \"x\"\n privateKey [\n \"k\"\n ]",
         "cryX509StackName \"x\"\n privateKey [\n \"k\"\n ]", "(none)"},
        {"INS_STACK",
         std::string(key) + certificate + "certificateFlags \"INS_STACK_CERTIFICATE_FLAG_GENERATE_AD_HOC\"",
         "certificateFlags \"INS_STACK_CERTIFICATE_FLAG_GENERATE_AD_HOC\"\n cryX509StackName \"hidden.t\"",
         "identity {\n privateKey [\n \"k\"\n ]\n certificate [\n \"c\"\n ]\n }"},
        {"INS_STACK", "certificateFlags \"INS_STACK_CERTIFICATE_FLAG_GENERATE_AD_HOC\"",
         "certificateFlags \"INS_STACK_CERTIFICATE_FLAG_GENERATE_AD_HOC\"\n cryX509StackName \"hidden.t\"",
         "identity {}\n identityMode \"CRY_X509_STACK_IDENTITY_MODE_GENERATE\""},
        {"INS_STACK", "", "cryX509StackName \"hidden.t\"", "identity {}"},
        {"INS_STACK",
         "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n certificateFlags \"INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER|"
         "INS_STACK_CERTIFICATE_FLAG_GENERATE_AD_HOC\"",
         "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n certificateFlags \"INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER\"\n"
         " cryX509StackFallbackMode \"INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP\"",
         "(none)"},
        {"INS_STACK", "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n certificateFlags \"INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER\"",
         "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n certificateFlags \"INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER\"",
         "(none)"},
        {"INS_STACK",
         "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n certificateFlags \"INS_STACK_CERTIFICATE_FLAG_GENERATE_AD_HOC\"\n"
         " cryX509StackFallbackMode \"INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK\"",
         "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n certificateFlags \"INS_STACK_CERTIFICATE_FLAG_GENERATE_AD_HOC\"\n"
         " cryX509StackFallbackMode \"INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK\"",
         "(none)"},
        // Renamed first, then given its fallback mode.
        {"IN_TLS_STACK", "defaults \"1\"\n certificateFlags \"IN_TLS_CERTIFICATE_FLAG_GENERATE_AD_HOC\"",
         "defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n certificateFlags \"\"\n"
         " cryX509StackFallbackMode \"INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP\"",
         "(none)"},
        {"INS_STACK",
         "subjectAltNames [\n {\n type \"INS_TLS_SUBJECT_ALT_NAME_TYPE_IP_ADDRESS\"\n ipAddress \"192.0.2.7\"\n }\n"
         " {\n type \"INS_TLS_SUBJECT_ALT_NAME_TYPE_URI\"\n }\n \"text\"\n ]\n"
         " certificateStore {\n trustedCertificates [\n [\n \"ca\"\n ]\n ]\n other \"x\"\n }\n"
         " extraCertificates [\n [\n \"e\"\n ]\n ]",
         "cryX509StackName \"hidden.t\"",
         "identity {\n extraCertificates [\n [\n \"e\"\n ]\n ]\n }\n trustedCertificates [\n [\n \"ca\"\n ]\n ]\n"
         " trustedSans [\n {\n type \"CRY_X509_SAN_TYPE_IP_ADDRESS\"\n ipAddress \"192.0.2.7\"\n }\n"
         " {\n type \"INS_TLS_SUBJECT_ALT_NAME_TYPE_URI\"\n }\n \"text\"\n ]"},
    };
    for (const Row &row : rows) {
        // "in" 13.0 with no "ins" version makes both migrations run for each row. The comment
        // entry stands outside the configuration, to show that it stays with the object and is
        // copied to the hidden one.
        Store before = parse(versions("13.0", "") + "objects {\n t {\n sort \"" + row.sort + "\"\n config {\n" +
                             row.before + "\n }\n comment \"kept\"\n }\n}\n");
        Store after = migrated(before.get());
        EXPECT_EQ(configOf(after.get(), "t"), canon(row.after)) << row.before;
        const std::string hidden = configOf(after.get(), "hidden.t");
        // The "(none)" marker is compared as it stands, because canon would try to parse it as a
        // store and report a failure.
        EXPECT_EQ(hidden, std::string(row.hidden) == "(none)" ? "(none)" : canon(row.hidden)) << row.before;
        Store entry = sub(sub(after.get(), "objects").get(), "hidden.t");
        // Rows without a hidden stack have no entry to look at. Where there is one, it must be
        // marked invisible and carry the comment of the stack it was made for.
        if (entry) {
            EXPECT_EQ(valueAt(entry.get(), "visible"), "false");
            EXPECT_EQ(valueAt(entry.get(), "comment"), "kept");
            EXPECT_EQ(valueAt(entry.get(), "sort"), "CRY_X509_STACK");
        }
    }
}

// A file that can't be opened gives an empty string, not an error.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns an array with one PEM line per element back into file text by ending each with a line
// feed: "a", "b" become "a\nb\n". This makes a byte comparison with the original file possible. A
// null array gives "", and an element that is no value shows up as "(store)".
std::string linesOf(pbStore *array)
{
    std::string out;
    for (PB_INT i = 0; array && i < pbStoreLength(array); i++) {
        auto line = pb::adopt(pbStoreValueAt(array, i));
        out += (line ? pbtest::textOf(line.release()) : std::string("(store)")) + "\n";
    }
    return out;
}

// Returns what the openssl command prints, with its error output mixed in, so a failed call shows
// its message in the test report. "(no openssl)" appears if the pipe itself can't be opened.
std::string fingerprint(const std::string &path)
{
    std::string out;
    FILE *pipe = popen(("openssl x509 -noout -fingerprint -sha256 -in '" + path + "' 2>&1").c_str(), "r");
    if (!pipe) return "(no openssl)";
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

/* The hidden stack of the fixed case holds the identity the openssl command made, byte for byte:
   the key restores, the certificate has the input's fingerprint. */
void checkIdentity(const std::string &dir, pbStore *doc)
{
    Store identity = sub(sub(sub(sub(doc, "objects").get(), "hidden.server").get(), "config").get(), "identity");
    // ASSERT_TRUE leaves just this function, so the caller goes on with its next case after a
    // failure here.
    ASSERT_TRUE(identity);
    Store key = sub(identity.get(), "privateKey");
    EXPECT_EQ(linesOf(key.get()), readFile(dir + "/key.pem"));
    // The restored key is kept for the end of the function, where it is compared with the key read
    // back through the options.
    auto restored = pb::adopt(cryPkeyPrivateTryRestore(key.get()));
    EXPECT_TRUE(restored);
    const std::string certificate = linesOf(sub(identity.get(), "certificate").get());
    EXPECT_EQ(certificate, readFile(dir + "/cert.pem"));
    // The stream is a temporary, closed at the end of this statement. The file is therefore
    // complete before openssl opens it on the next line; a named stream would still hold buffered
    // text at that point.
    std::ofstream(dir + "/moved.pem") << certificate;
    EXPECT_EQ(fingerprint(dir + "/moved.pem"), fingerprint(dir + "/cert.pem"));
    // Two "(no openssl)" results would also be equal, so this line makes sure that a real
    // fingerprint was compared.
    EXPECT_NE(fingerprint(dir + "/cert.pem").find("Fingerprint="), std::string::npos);

    // Read as X.509 stack options, the configuration gives that key and certificate back.
    Store config = sub(sub(sub(doc, "objects").get(), "hidden.server").get(), "config");
    auto options = pb::adopt(cryX509StackOptionsRestore(config.get()));
    EXPECT_EQ(cryX509StackOptionsIdentityMode(options.get()), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    auto ident = pb::adopt(cryX509StackOptionsIdentity(options.get()));
    ASSERT_TRUE(ident);
    auto identityKey = pb::adopt(cryX509IdentityPrivateKey(ident.get()));
    // Both keys must exist before they are compared. The EXPECT_TRUE on the restored key above did
    // not stop the function.
    ASSERT_TRUE(identityKey && restored);
    EXPECT_TRUE(cryPkeyPrivateEquals(identityKey.get(), restored.get()));
    auto identityCertificate = pb::adopt(cryX509IdentityCertificate(ident.get()));
    ASSERT_TRUE(identityCertificate);
    // This certificate was decoded and written out again, so it is compared by fingerprint and not
    // by its text.
    std::ofstream(dir + "/options.pem") << linesOf(pb::adopt(cryX509CertificateStore(identityCertificate.get())).get());
    EXPECT_EQ(fingerprint(dir + "/options.pem"), fingerprint(dir + "/cert.pem"));
}

/* Old configuration files and what they must become, from the Python implementation: the fixed
   cases and 200 random documents (the peer's seed follows GoogleTest's). A second run changes
   nothing. */
TEST(InsCsupdatePeerTest, WholeRunsMatchThePeer)
{
    // Each name stands for a pair of files in the directory: the document before the run (.old)
    // and the peer's result (.new).
    const auto [dir, names] = pbtest::peerCaseFiles("test/ins/csupdate/ins_csupdate_peer.py", "ins_csupdate_peer", 200);
    for (const std::string &name : names) {
        Store old = pbtest::storeFromFile(dir + "/" + name + ".old");
        Store expected = pbtest::storeFromFile(dir + "/" + name + ".new");
        ASSERT_TRUE(old && expected) << name;
        // Hidden names are generated, so the peer can't predict them. The result is kept raw here:
        // a renamed copy goes to the comparison with the peer, and the raw one is the input of the
        // second run.
        Store once = migratedStore(old.get());
        EXPECT_EQ(pbtest::storeText(withHiddenNames(old.get(), once.get()).get()), pbtest::storeText(expected.get()))
            << name;
        // The names are compared unrenamed on purpose. If the second run made another hidden stack
        // or replaced a name, the text would differ here, whereas renaming could hide it.
        EXPECT_EQ(pbtest::storeText(migratedStore(once.get()).get()), pbtest::storeText(once.get())) << name;
        if (name == "fixed-identity") checkIdentity(dir, withHiddenNames(old.get(), once.get()).get());
    }
}

TEST(InsCsupdateDeathTest, NullUpdateAborts)
{
    // The migrations are called directly instead of through the table, as the table would hand
    // them a valid update.
    const struct {
        void (*func)(pbObj *, csUpdate **);
        const char *file;
    } rows[] = {{ins___Csupdate20220401Func, "source/ins/csupdate/ins_csupdate_20220401"},
                {ins___Csupdate20220915Func, "source/ins/csupdate/ins_csupdate_20220915"}};
    for (const auto &row : rows) {
        // Two different checks are reached: a null address is reported as "update", the address of
        // a null reference as "*update". The object argument is null in both calls and must not be
        // what stops them.
        EXPECT_DEATH(row.func(nullptr, nullptr), pbtest::abortReport(row.file, "update"));
        csUpdate *none = nullptr;
        EXPECT_DEATH(row.func(nullptr, &none), pbtest::abortReport(row.file, "*update"));
    }
}

}  // namespace
}  // namespace ins_csupdate_test
