/* The networking module's configuration migrations: which run for which stored version, each
   rewrite's edge cases, the TLS flag split over every old word, the interface rewrite against the
   interface state type, the members of written entries, and whole runs against a second
   implementation in Python (test/in/csupdate/in_csupdate_peer.py). */

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "in/csupdate/in_csupdate.h"
#include "in/csupdate/in_csupdate_private.h"
#include "in/nw/in_nw_address.h"
#include "in/nw/in_nw_interface_state.h"
#include "in/nw/in_nw_interface_status.h"
#include "in/nw/in_nw_mac_address.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "../in_test_support.h"

namespace in_csupdate_test {
namespace {

using Store = pb::Ref<pbStore>;

// A text that does not parse fails the test but still gives an empty store, so callers can use the
// result without a check of their own.
Store parse(const std::string &text)
{
    Store store = pbtest::storeFromText(text);
    EXPECT_TRUE(store) << text;
    return store ? std::move(store) : pb::adopt(pbStoreCreate());
}

// Expected texts go through the same parser and printer as the results, so the spacing and line
// breaks of the literals in this file do not matter.
std::string canon(const std::string &text) { return pbtest::storeText(parse(text).get()); }

/* What a whole run of the update table (cs's migrations and these) makes of a store. */
Store migratedStore(pbStore *store)
{
    auto update = pb::adopt(csUpdateCreate(store));
    // The run gets the address of the variable, not the object, so the result is read from update
    // only afterwards.
    csUpdateTableUpdate(update.ptr());
    return pb::adopt(csUpdateCurrent(update.get()));
}

std::string migrated(const std::string &text) { return pbtest::storeText(migratedStore(parse(text).get()).get()); }

/* A sub-store, null when it or the store is missing. */
Store sub(pbStore *store, const char *key) { return store ? pb::adopt(pbStoreStoreCstr(store, key, -1)) : Store(); }

/* The configuration of object name in a migrated store, as text; "(none)" without one. */
std::string configOf(pbStore *doc, const char *name)
{
    // sub() passes a null store on, so a missing "objects" and a missing name both end here as
    // "(none)".
    Store object = sub(sub(doc, "objects").get(), name);
    if (!object) return "(none)";
    Store config = sub(object.get(), "config");
    std::string sort = intest::valueAt(object.get(), "sort");
    // A wrapped object holds its real sort and configuration one level down, in config { sort ...
    // config { ... } }; the inner one is taken, so plain and wrapped objects read alike.
    if (sort == "CS_WRAPPED") config = sub(config.get(), "config");
    return config ? pbtest::storeText(config.get()) : "(none)";
}

std::string inVersion(pbStore *doc)
{
    Store in = sub(sub(doc, "modules").get(), "in");
    // "(none)" means that the section modules/in is missing, not that the section lacks a version.
    return in ? intest::valueAt(in.get(), "version") : "(none)";
}

/* One object entry in store text. */
std::string object(const std::string &name, const std::string &sort, const std::string &config,
                   const std::string &extra = "")
{
    // extra lands beside sort and config, not inside config; that is where the tests put members
    // which the migrations do not know.
    return name + " {\n sort \"" + sort + "\"\n config {\n" + config + "\n}\n" + extra + "\n}\n";
}

std::string withVersion(const std::string &version, const std::string &objects, const std::string &info = "")
{
    std::string modules;
    // Without version and info there is no modules section at all, which is how the tests express
    // a configuration with no stored version. With info alone the section exists but has no
    // version line.
    if (!version.empty() || !info.empty())
        modules = "modules {\n in {\n" + (version.empty() ? "" : "version \"" + version + "\"\n") + info + "}\n}\n";
    return modules + "objects {\n" + objects + "}\n";
}

/* One trigger per migration; which ones fired is read from the result. */
TEST(CsupdateVersionTest, StoredVersionPicksTheMigrations)
{
    // Each object carries the old form that one migration looks for. t1 serves two of them: its
    // key block for 2018-07-03 and its flags for 2020-02-04.
    const std::string objects = object("s1", "IN_STACK", "disableReverseDnsLookup true") +
                                object("ipcAccessToolInitializeInStack", "IN_STACK", "interface \"lo\"") +
                                object("t1", "IN_TLS_STACK", "rsaPrivateKey {\n a \"1\"\n}\n flags \"1\"") +
                                object("f1", "IN_FILTER", "entries {\n 0 {\n address \"1.2.3.4\"\n }\n }") +
                                object("s2", "IN_STACK", "address \"10.1.0.0\"\n addressMatchingBits \"16\"");
    // A probe looks for a text that the input lacks and its migration writes. The search is
    // case-sensitive, which matters for t1: "privateKey {" is not found in the old "rsaPrivateKey
    // {".
    struct Fired {
        const char *name;
        std::function<bool(pbStore *)> fired;
    };
    // The order is that of the letters in Row::fired; a new probe needs a letter at the same place
    // in every row.
    const Fired probes[] = {
        {"2013-01-04", [](pbStore *d) { return configOf(d, "s1").find("dnsOptions") != std::string::npos; }},
        {"2017-10-13",
         [](pbStore *d) {
             return configOf(d, "ipcAccessToolInitializeInStack").find("LOOPBACK") != std::string::npos;
         }},
        {"2018-07-03", [](pbStore *d) { return configOf(d, "t1").find("privateKey {") != std::string::npos; }},
        {"2019-03-06", [](pbStore *d) { return configOf(d, "f1").find("flags") != std::string::npos; }},
        {"2020-02-04", [](pbStore *d) { return configOf(d, "t1").find("certificateFlags") != std::string::npos; }},
        {"2020-02-19", [](pbStore *d) { return configOf(d, "s2").find("network") != std::string::npos; }},
    };
    // A migration runs when the stored version is below its own limit: 2.9 still fires the first
    // probe and 3.0 does not, and 9.0 gives "000111", so only the last three run. A version that
    // cannot be read, "x.y", counts like none. Versions from 13.0 on stay as they are, so 20.5 is
    // not lowered to 13.0.
    struct Row {
        const char *version;  // "" for none
        const char *fired;    // one letter per probe
        const char *after;
    } rows[] = {
        {"", "111111", "13.0"},     {"2.0", "111111", "13.0"},  {"2.9", "111111", "13.0"},  {"3.0", "011111", "13.0"},
        {"7.0", "011111", "13.0"},  {"8.0", "001111", "13.0"},  {"9.0", "000111", "13.0"},  {"10.0", "000111", "13.0"},
        {"11.0", "000011", "13.0"}, {"12.0", "000001", "13.0"}, {"12.9", "000001", "13.0"}, {"13.0", "000000", "13.0"},
        {"20.0", "000000", "20.0"}, {"20.5", "000000", "20.5"}, {"x.y", "111111", "13.0"},
    };
    for (const Row &row : rows) {
        Store result = migratedStore(parse(withVersion(row.version, objects)).get());
        // The outcome is collected as a string, so a failure shows at once which migrations ran
        // too often or not at all.
        std::string fired;
        for (const Fired &probe : probes) fired += probe.fired(result.get()) ? '1' : '0';
        EXPECT_EQ(fired, row.fired) << row.version;
        EXPECT_EQ(inVersion(result.get()), row.after) << row.version;
    }
    // Nothing to rewrite: the version is written all the same.
    EXPECT_EQ(inVersion(migratedStore(parse("").get()).get()), "13.0");
}

/* Each rewrite's cases: an object's configuration before a whole run (no stored version) and
   after it. */
TEST(CsupdateRewriteTest, ConfigurationsBeforeAndAfter)
{
    // before and after are the contents of "config". All the migrations run on every row, so after
    // is their joint result. Most rewrites give way when the new key exists: a present privateKey,
    // certificateFlags or network leaves the old keys untouched, as does an old value of the wrong
    // kind. dnsOptions differs: an existing store is added to and a text is replaced.
    struct Row {
        const char *name, *sort, *before, *after;
    } rows[] = {
        {"o", "IN_STACK", "disableReverseDnsLookup true", "dnsOptions {\n disableQueryDomainNames true\n}"},
        {"o", "IN_STACK", "disableReverseDnsLookup \"false\"\n dnsOptions {\n timeout \"5\"\n }",
         "dnsOptions {\n disableQueryDomainNames false\n timeout \"5\"\n}"},
        {"o", "IN_STACK", "disableReverseDnsLookup \"maybe\"", "disableReverseDnsLookup \"maybe\""},
        {"o", "IN_STACK", "disableReverseDnsLookup true\n dnsOptions \"text\"",
         "dnsOptions {\n disableQueryDomainNames true\n}"},
        {"ipcAccessToolInitializeInStack", "IN_STACK", "interface \"lo\"", "flags \"IN_FLAG_LOOPBACK_ONLY\""},
        {"ipcAccessToolInitializeInStack", "IN_STACK", "interface \"eth7\"", "flags \"IN_FLAG_LOOPBACK_ONLY\""},
        {"ipcAccessToolInitializeInStack", "IN_STACK", "interface \"lo\"\n address \"127.0.0.1\"",
         "interface \"lo\"\n address \"127.0.0.1\""},
        {"ipcAccessToolInitializeInStack", "IN_STACK", "interface {\n a \"lo\"\n}", "interface {\n a \"lo\"\n}"},
        {"otherStack", "IN_STACK", "interface \"lo\"", "interface \"lo\""},
        {"o", "IN_TLS_STACK", "rsaPrivateKey {\n pem \"k\"\n}", "privateKey {\n pem \"k\"\n}"},
        {"o", "IN_TLS_STACK", "rsaPrivateKey {\n pem \"old\"\n}\n privateKey {\n pem \"new\"\n}",
         "rsaPrivateKey {\n pem \"old\"\n}\n privateKey {\n pem \"new\"\n}"},
        {"o", "IN_TLS_STACK", "rsaPrivateKey \"text\"", "rsaPrivateKey \"text\""},
        {"o", "IN_FILTER", "entries {\n 0 {\n address \"1.2.3.4\"\n }\n 1 {\n flags \"X\"\n }\n 2 \"t\"\n}",
         "entries {\n 0 {\n address \"1.2.3.4\"\n flags "
         "\"IN_FILTER_ENTRY_FLAG_ADDRESS|IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES\"\n }\n 1 {\n flags \"X\"\n }\n 2 "
         "\"t\"\n}"},
        {"o", "IN_FILTER", "entries [\n {}\n]",
         "entries [\n {\n flags \"IN_FILTER_ENTRY_FLAG_ADDRESS|IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES\"\n }\n]"},
        {"o", "IN_FILTER", "entries \"none\"", "entries \"none\""},
        {"o", "IN_TLS_STACK",
         "flags \"IN_TLS_FLAG_DISABLE_TLS_V1|IN_TLS_FLAG_DONT_VALIDATE_HOSTNAME|"
         "IN_TLS_FLAG_GENERATE_AD_HOC_CERTIFICATE\"",
         "flags \"IN_TLS_FLAG_DISABLE_TLS_V1\"\n certificateFlags "
         "\"IN_TLS_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS|IN_TLS_CERTIFICATE_FLAG_GENERATE_AD_HOC\""},
        {"o", "IN_TLS_STACK", "flags \"IN_TLS_FLAG_DONT_VALIDATE_HOSTNAME\"\n certificateFlags \"\"",
         "flags \"IN_TLS_FLAG_DONT_VALIDATE_HOSTNAME\"\n certificateFlags \"\""},
        {"o", "IN_TLS_STACK", "flags \"\"", "flags \"\"\n certificateFlags \"\""},
        {"o", "IN_TLS_STACK", "flags {\n a \"1\"\n}", "flags {\n a \"1\"\n}"},
        {"o", "IN_STACK", "address \"10.1.0.0\"\n addressMatchingBits \"16\"", "network \"10.1.0.0/16\""},
        {"o", "IN_STACK", "address \"10.1.2.3\"\n addressMatchingBits 8", "network \"10.0.0.0/8\""},
        {"o", "IN_STACK", "address \"2001:db8:0:0:1::1\"\n addressMatchingBits \"48\"", "network \"2001:DB8::/48\""},
        {"o", "IN_STACK", "address \"10.1.0.0\"\n addressMatchingBits \"99\"",
         "address \"10.1.0.0\"\n addressMatchingBits \"99\""},
        {"o", "IN_STACK", "address \"host.example\"\n addressMatchingBits \"8\"",
         "address \"host.example\"\n addressMatchingBits \"8\""},
        {"o", "IN_STACK", "network \"10.0.0.0/8\"\n address \"10.1.0.0\"\n addressMatchingBits \"16\"",
         "network \"10.0.0.0/8\"\n address \"10.1.0.0\"\n addressMatchingBits \"16\""},
        {"o", "IN_STACK", "address \"10.1.0.0\"", "address \"10.1.0.0\""},
        {"o", "IN_QOS_STACK", "disableReverseDnsLookup true", "disableReverseDnsLookup true"},
    };
    for (const Row &row : rows) {
        // The empty version leaves out the modules section, so no migration is skipped for its
        // version.
        Store result = migratedStore(parse(withVersion("", object(row.name, row.sort, row.before))).get());
        EXPECT_EQ(configOf(result.get(), row.name), canon(row.after)) << row.sort << ": " << row.before;
    }
}

/* Old flag names by bit, and the new words' names by bit, as the name table gives them. */
const char *const kOldNames[] = {"IN_TLS_FLAG_DISABLE_TLS_V1",
                                 "IN_TLS_FLAG_DISABLE_TLS_V1_1",
                                 "IN_TLS_FLAG_DISABLE_TLS_V1_2",
                                 "IN_TLS_FLAG_DISABLE_TLS_V1_3",
                                 "IN_TLS_FLAG_DISABLE_DTLS_V1",
                                 "IN_TLS_FLAG_DISABLE_DTLS_V1_2",
                                 "IN_TLS_FLAG_DONT_DEMAND_CLIENT_CERTIFICATE",
                                 "IN_TLS_FLAG_DONT_VALIDATE_CLIENT_CERTIFICATE",
                                 "IN_TLS_FLAG_DONT_VALIDATE_SERVER_CERTIFICATE",
                                 "IN_TLS_FLAG_DONT_VALIDATE_HOSTNAME",
                                 "IN_TLS_FLAG_INCLUDE_INSECURE_CIPHER_SUITES",
                                 "IN_TLS_FLAG_GENERATE_AD_HOC_CERTIFICATE"};
/* Where each old flag goes: true for "certificateFlags", and its new name. */
const struct {
    // The index in this table is the bit in the old word, so the rows must stay in the order of
    // kOldNames.
    bool certificate;
    const char *name;
} kNewNames[] = {{false, "IN_TLS_FLAG_DISABLE_TLS_V1"},
                 {false, "IN_TLS_FLAG_DISABLE_TLS_V1_1"},
                 {false, "IN_TLS_FLAG_DISABLE_TLS_V1_2"},
                 {false, "IN_TLS_FLAG_DISABLE_TLS_V1_3"},
                 {false, "IN_TLS_FLAG_DISABLE_DTLS_V1"},
                 {false, "IN_TLS_FLAG_DISABLE_DTLS_V1_2"},
                 {true, "IN_TLS_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT"},
                 {true, "IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT"},
                 {true, "IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER"},
                 {true, "IN_TLS_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS"},
                 {false, "IN_TLS_FLAG_INCLUDE_INSECURE_CIPHER_SUITES"},
                 {true, "IN_TLS_CERTIFICATE_FLAG_GENERATE_AD_HOC"}};
// Index is the bit in the new "flags" word. The cipher suite flag, bit 10 in the old word, moves
// down to bit 6 because the flags between went to the certificate word.
const char *const kNewFlagNames[] = {"IN_TLS_FLAG_DISABLE_TLS_V1",
                                     "IN_TLS_FLAG_DISABLE_TLS_V1_1",
                                     "IN_TLS_FLAG_DISABLE_TLS_V1_2",
                                     "IN_TLS_FLAG_DISABLE_TLS_V1_3",
                                     "IN_TLS_FLAG_DISABLE_DTLS_V1",
                                     "IN_TLS_FLAG_DISABLE_DTLS_V1_2",
                                     "IN_TLS_FLAG_INCLUDE_INSECURE_CIPHER_SUITES"};
// Index is the bit in the "certificateFlags" word. Bit 4, the wildcard flag, has no old
// counterpart, so no old word may produce it; it must stay in the list to keep the ad hoc flag at
// bit 5.
const char *const kCertificateNames[] = {
    "IN_TLS_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT",          "IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT",
    "IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER",        "IN_TLS_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS",
    "IN_TLS_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING", "IN_TLS_CERTIFICATE_FLAG_GENERATE_AD_HOC"};

// Joins the names of the set bits with "|", lowest bit first; 0 gives an empty text and bits from
// N on are ignored. With kOldNames the word 0x41 gives
// "IN_TLS_FLAG_DISABLE_TLS_V1|IN_TLS_FLAG_DONT_DEMAND_CLIENT_CERTIFICATE". The order matters,
// since the test compares whole texts.
template <size_t N>
std::string namesOf(const char *const (&names)[N], PB_INT word)
{
    std::string out;
    for (size_t bit = 0; bit < N; bit++)
        if (word >> bit & 1) out += (out.empty() ? "" : "|") + std::string(names[bit]);
    return out;
}

/* Every old word 0 to 0xFFF, 64 objects a document (a document rewrites its object list as it
   goes); odd words also carry a name the old set does not know, which must leave no trace. */
TEST(CsupdateTlsFlagsTest, EveryOldWordSplits)
{
    const Store skeleton = parse("sort \"IN_TLS_STACK\"");
    int wrong = 0;
    // 64 documents of 64 words cover all 4096. The limit of five failures is looked at between
    // documents only, so a document with errors is still reported to its end.
    for (PB_INT first = 0; first <= 0xFFF && wrong < 5; first += 64) {
        auto objects = pb::adopt(pbStoreCreate());
        for (PB_INT old = first; old < first + 64; old++) {
            std::string flags = namesOf(kOldNames, old);
            // An odd word has bit 0 set, so flags already holds a name and the leading "|" is
            // correct.
            if (old & 1) flags += "|IN_TLS_FLAG_RETIRED";
            Store config = pb::adopt(pbStoreCreate());
            pbStoreSetValueCstr(config.ptr(), "flags", -1, intest::str(flags).get());
            // Every entry starts from the shared skeleton. The setter below gets the address of
            // entry, and the test relies on it changing this entry alone, not the skeleton or the
            // entries made before.
            Store entry = skeleton;
            pbStoreSetStoreCstr(entry.ptr(), "config", -1, config.get());
            // The old word is the object's key, as in "t65", by which the check below finds it
            // again.
            pbStoreSetStoreFormatCstr(objects.ptr(), "t%i", -1, entry.get(), old);
        }
        Store doc = parse("modules {\n in {\n version \"11.0\"\n }\n}");
        pbStoreSetStoreCstr(doc.ptr(), "objects", -1, objects.get());
        auto update = pb::adopt(csUpdateCreate(doc.get()));
        // Calls this one migration directly instead of the whole table, so the flags compared
        // below are its work alone.
        in___Csupdate20200204Func(nullptr, update.ptr());
        Store migratedObjects = sub(pb::adopt(csUpdateCurrent(update.get())).get(), "objects");
        for (PB_INT old = first; old < first + 64; old++) {
            // Bits 0 to 5 keep their place and bit 10 moves to bit 6. For old 0xC41 that is 0x01 |
            // 0x40 = 0x41: TLS 1.0 disabled and insecure cipher suites included.
            const PB_INT newFlags = (old & 0x3F) | ((old & 0x400) >> 4);
            // Bits 6 to 9 move to 0 to 3 and bit 11 to bit 5. For old 0xC41 that is 0x1 | 0x20 =
            // 0x21: the client certificate is not demanded and an ad hoc one is generated.
            const PB_INT certificate = ((old >> 6) & 0xF) | ((old & 0x800) >> 6);
            // A second expectation, built name by name from kNewNames without the shifts above, so
            // that a slip in either one shows. Going through the old bits in rising order gives
            // the new order too, because neither word changes the sequence of its flags.
            std::string byTable, certificateByTable;
            for (size_t bit = 0; bit < 12; bit++) {
                if (!(old >> bit & 1)) continue;
                std::string &words = kNewNames[bit].certificate ? certificateByTable : byTable;
                words += (words.empty() ? "" : "|") + std::string(kNewNames[bit].name);
            }
            Store config = sub(sub(migratedObjects.get(), ("t" + std::to_string(old)).c_str()).get(), "config");
            const std::string flags = intest::valueAt(config.get(), "flags");
            const std::string certificateFlags = intest::valueAt(config.get(), "certificateFlags");
            // Both words must match both expectations. The retired name of the odd words is in
            // neither, so a trace of it fails here.
            const bool ok = flags == namesOf(kNewFlagNames, newFlags) &&
                            certificateFlags == namesOf(kCertificateNames, certificate) && flags == byTable &&
                            certificateFlags == certificateByTable;
            EXPECT_TRUE(ok) << std::hex << old << ": " << flags << " / " << certificateFlags;
            wrong += !ok;
        }
    }
}

/* The old entry of the interface "eth0" with every key valid. */
const char *const kOldInterface =
    "identifier \"eth0\"\n displayName \"Ethernet 1\"\n state \"IN_SYSTEM_INTERFACE_STATE_UP\"\n"
    " eui48Address \"00:1a:2B:3c:4D:5e\"\n mtu 1500\n linkSpeedReceive 1000000000\n"
    " linkSpeedTransmit 100000000\n unicastAddresses [\n \"192.168.1.5/24\"\n \"2001:db8::7\"\n"
    " \"fe80::1:2/64\"\n ]";

// entries is the inside of the "interfaces" array. Version 12.0 leaves only the 2020-02-19
// migration to run, as the version test shows, so the other rewrites play no part. The result is
// null when a link of the path is missing.
Store interfacesAfter(const std::string &entries)
{
    Store result =
        migratedStore(parse(withVersion("12.0", "", "info {\n interfaces [\n" + entries + "\n]\n}\n")).get());
    return sub(sub(sub(sub(result.get(), "modules").get(), "in").get(), "info").get(), "interfaces");
}

/* The rewritten entry is the module information's form: restored and stored again by the
   interface state type, its state comes back as it was, with the members the type always writes. */
TEST(CsupdateInterfaceTest, RewrittenStateIsTheModuleInformationForm)
{
    Store interfaces = interfacesAfter("{\n" + std::string(kOldInterface) + "\n}");
    ASSERT_TRUE(interfaces);
    Store entry = pb::adopt(pbStoreStoreAt(interfaces.get(), 0));
    ASSERT_TRUE(entry);
    // Only identifier and state may remain: all the other old keys have to move into state, not be
    // copied there.
    EXPECT_EQ(pbStoreLength(entry.get()), 2);
    EXPECT_EQ(intest::valueAt(entry.get(), "identifier"), "eth0");
    Store state = sub(entry.get(), "state");
    ASSERT_TRUE(state);
    auto restored = pb::adopt(inNwInterfaceStateRestore(state.get()));
    EXPECT_EQ(pbtest::storeText(pb::adopt(inNwInterfaceStateStore(restored.get())).get()),
              canon("end false\n flags \"\"\n displayName \"Ethernet 1\"\n status \"IN_NW_INTERFACE_STATUS_UP\"\n"
                    "layer2Addresses [\n {\n mac \"00:1A:2B:3C:4D:5E\"\n type \"IN_NW_ADDRESS_TYPE_MAC\"\n }\n ]\n"
                    "layer2Mtu 1500\n layer2SpeedReceive 1000000000\n layer2SpeedTransmit 100000000\n"
                    "layer3UnicastAddresses [\n \"192.168.1.5\"\n \"2001:DB8::7\"\n \"FE80::1:2\"\n ]\n"
                    "layer3Networks [\n \"192.168.1.0/24\"\n \"FE80::/64\"\n ]"));
    // What the migration wrote, before the type normalised the MAC text.
    EXPECT_EQ(pbtest::storeText(state.get()),
              canon("displayName \"Ethernet 1\"\n status \"IN_NW_INTERFACE_STATUS_UP\"\n"
                    "layer2Addresses [\n {\n mac \"00:1a:2B:3c:4D:5e\"\n type \"IN_NW_ADDRESS_TYPE_MAC\"\n }\n ]\n"
                    "layer2Mtu 1500\n layer2SpeedReceive 1000000000\n layer2SpeedTransmit 100000000\n"
                    "layer3UnicastAddresses [\n \"192.168.1.5\"\n \"2001:DB8::7\"\n \"FE80::1:2\"\n ]\n"
                    "layer3Networks [\n \"192.168.1.0/24\"\n \"FE80::/64\"\n ]"));
}

TEST(CsupdateInterfaceTest, EntriesBeforeAndAfter)
{
    struct Row {
        // An entry whose state is already a store counts as new and stays whole, even with an old
        // displayName beside it. An empty entry still gains an empty state, and an entry that is a
        // text is left alone.
        const char *before, *after;
    } rows[] = {
        {"{\n identifier \"a\"\n unicastAddresses [\n \"192.168.1.5/24\"\n ]\n}",
         "{\n identifier \"a\"\n state {\n layer3UnicastAddresses [\n \"192.168.1.5\"\n ]\n"
         " layer3Networks [\n \"192.168.1.0/24\"\n ]\n }\n}"},
        {"{\n unicastAddresses {\n 0 \"10.0.0.1\"\n 1 \"bad\"\n 2 \"1.2.3.4/33\"\n }\n}",
         "{\n state {\n layer3UnicastAddresses [\n \"10.0.0.1\"\n ]\n }\n}"},
        {"{\n unicastAddresses [\n \"bad\"\n ]\n state \"IN_SYSTEM_INTERFACE_STATE_DOWN\"\n}",
         "{\n state {\n status \"IN_NW_INTERFACE_STATUS_DOWN\"\n }\n}"},
        {"{\n state \"IN_SYSTEM_INTERFACE_STATE_TESTING\"\n mtu \"big\"\n keep \"1\"\n}",
         "{\n keep \"1\"\n state {\n layer2Mtu \"big\"\n }\n}"},
        {"{\n identifier \"new\"\n state {\n status \"IN_NW_INTERFACE_STATUS_UP\"\n }\n displayName \"x\"\n}",
         "{\n identifier \"new\"\n state {\n status \"IN_NW_INTERFACE_STATUS_UP\"\n }\n displayName \"x\"\n}"},
        {"{}", "{\n state {}\n}"},
        {"\"text\"", "\"text\""},
    };
    for (const Row &row : rows) {
        Store interfaces = interfacesAfter(row.before);
        ASSERT_TRUE(interfaces) << row.before;
        EXPECT_EQ(pbtest::storeText(interfaces.get()), canon(std::string("[\n") + row.after + "\n]")) << row.before;
    }
    // Missing links of the path are nothing to do.
    for (const char *modules : {"", "modules \"x\"", "modules {\n in {\n info \"x\"\n }\n}",
                                "modules {\n in {\n info {\n interfaces \"x\"\n }\n }\n}"}) {
        // Besides coming through without a failure, the run must still record its version, even
        // where "modules" was a text and has to become a store for that.
        const std::string after = migrated(modules);
        EXPECT_NE(after.find("version \"13.0\""), std::string::npos) << modules;
    }
}

/* Every entry a set touches, changed or not, plain or wrapped, keeps the members the update
   object does not carry itself. */
TEST(CsupdateEntryMembersTest, WrittenEntriesKeepOtherMembers)
{
    // Most sorts have a row that a rewrite changes and one, x "1", that it leaves alone, because
    // both ways through a migration may write the entry back.
    struct Row {
        const char *name, *sort, *config;
    } rows[] = {
        {"s", "IN_STACK", "disableReverseDnsLookup true\n address \"10.1.0.0\"\n addressMatchingBits \"16\""},
        {"s", "IN_STACK", "x \"1\""},
        {"ipcAccessToolInitializeInStack", "IN_STACK", "interface \"lo\""},
        {"f", "IN_FILTER", "entries {\n 0 {}\n }"},
        {"f", "IN_FILTER", "x \"1\""},
        {"t", "IN_TLS_STACK", "rsaPrivateKey {}\n flags \"1\""},
        {"t", "IN_TLS_STACK", "x \"1\""},
    };
    for (const Row &row : rows) {
        for (bool wrapped : {false, true}) {
            // In the wrapped form trMark and custom sit on the outer entry, beside the sort
            // CS_WRAPPED, and the real sort and config lie inside. The checks below can therefore
            // look in the same place for both forms.
            const std::string entry =
                wrapped ? std::string(row.name) +
                              " {\n sort \"CS_WRAPPED\"\n config {\n mode \"CS_WRAPPED_MODE_DISABLED\"\n"
                              " sort \"" +
                              row.sort + "\"\n config {\n" + row.config +
                              "\n}\n}\n trMark true\n custom {\n a \"1\"\n }\n}\n"
                        : object(row.name, row.sort, row.config, "trMark true\n custom {\n a \"1\"\n }");
            Store result = migratedStore(parse(withVersion("", entry)).get());
            Store written = sub(sub(result.get(), "objects").get(), row.name);
            ASSERT_TRUE(written) << row.config;
            EXPECT_EQ(intest::valueAt(written.get(), "trMark"), "true") << row.config << " wrapped " << wrapped;
            EXPECT_EQ(pbtest::storeText(sub(written.get(), "custom").get()), canon("a \"1\"")) << row.config;
            // The outer sort must survive as well: a wrapped entry written back with its inner
            // sort would have lost its wrapping.
            EXPECT_EQ(intest::valueAt(written.get(), "sort"), wrapped ? "CS_WRAPPED" : row.sort) << row.config;
        }
    }
}

// Takes over the caller's reference to the vector, so pass the result of a call that hands one
// out, not a borrowed pointer. Sorting makes the texts comparable without regard to the order in
// the set.
std::vector<std::string> sortedTexts(pbVector *adopted)
{
    auto vec = pb::adopt(adopted);
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        out.push_back(pbtest::textOf(pbObjToString(pb::adopt(pbVectorObjAt(vec.get(), i)).get())));
    std::sort(out.begin(), out.end());
    return out;
}

void setTexts(pbStore **store, const char *key, const std::vector<std::string> &texts)
{
    // The array is set even when texts is empty, so an empty set shows as an empty array and not
    // as a missing key; the peer's files have to do the same.
    auto array = pb::adopt(pbStoreCreateArray());
    for (const std::string &t : texts) pbStoreAppendValue(array.ptr(), intest::str(t).get());
    pbStoreSetStoreCstr(store, key, -1, array.get());
}

/* A restored interface state in the peer's form: the plain members, and the sets as sorted
   texts (the set order is the type's own). */
Store peerForm(inNwInterfaceState *state)
{
    auto out = pb::adopt(pbStoreCreate());
    // Display name and status appear only when the state has them, so a value the migration
    // dropped shows as a missing key and not as a default.
    if (inNwInterfaceStateHasDisplayName(state))
        pbStoreSetValueCstr(out.ptr(), "displayName", -1, pb::adopt(inNwInterfaceStateDisplayName(state)).get());
    if (inNwInterfaceStateHasStatus(state))
        pbStoreSetValueCstr(out.ptr(), "status", -1,
                            pb::adopt(inNwInterfaceStatusToString(inNwInterfaceStateStatus(state))).get());
    // The type gives -1 for a number that is not set. Such a number is left out below, while a
    // real 0 is written.
    const struct {
        const char *key;
        PB_INT value;
    } numbers[] = {{"layer2Mtu", inNwInterfaceStateLayer2Mtu(state)},
                   {"layer2SpeedReceive", inNwInterfaceStateLayer2SpeedReceive(state)},
                   {"layer2SpeedTransmit", inNwInterfaceStateLayer2SpeedTransmit(state)}};
    for (const auto &number : numbers)
        if (number.value != -1) pbStoreSetValueIntCstr(out.ptr(), number.key, -1, number.value);
    std::vector<std::string> macs;
    for (PB_INT i = 0; i < inNwInterfaceStateLayer2AddressesLength(state); i++) {
        auto address = pb::adopt(inNwInterfaceStateLayer2AddressAt(state, i));
        auto mac = pb::adopt(inNwAddressMac(address.get()));
        // Layer 2 addresses without a MAC address are passed over. The text comes from the address
        // type and not from the migrated store, so the letter case of the old file has no
        // influence.
        if (mac) macs.push_back(pbtest::textOf(pbObjToString(inNwMacAddressObj(mac.get()))));
    }
    std::sort(macs.begin(), macs.end());
    setTexts(out.ptr(), "macs", macs);
    setTexts(out.ptr(), "addresses", sortedTexts(inNwInterfaceStateLayer3UnicastAddressesVector(state)));
    setTexts(out.ptr(), "networks", sortedTexts(inNwInterfaceStateLayer3NetworksVector(state)));
    return out;
}

/* The restored states of the entries a run rewrote, in the peer's form ({} when none). */
Store restoredStates(pbStore *before, pbStore *after)
{
    auto path = [](pbStore *doc) {
        return sub(sub(sub(sub(doc, "modules").get(), "in").get(), "info").get(), "interfaces");
    };
    // Old and new entries are paired by index, which holds because the migration keeps the number
    // and order of the entries, including those it does not rewrite.
    Store old = path(before), rewritten = path(after);
    auto out = pb::adopt(pbStoreCreate());
    if (!old || !rewritten) return out;
    auto states = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbStoreLength(old.get()); i++) {
        Store entry = pb::adopt(pbStoreStoreAt(old.get(), i));
        // Passes over what the run had no reason to rewrite: entries that are texts and entries
        // whose state was already a store. In the old form state is a text, so it does not count
        // here.
        if (!entry || pbStoreHasStoreCstr(entry.get(), "state", -1)) continue;
        Store state = sub(pb::adopt(pbStoreStoreAt(rewritten.get(), i)).get(), "state");
        if (!state) continue;
        pbStoreAppendStore(states.ptr(), peerForm(pb::adopt(inNwInterfaceStateRestore(state.get())).get()).get());
    }
    // The key is added only when at least one state was collected; otherwise the result stays {},
    // the same as for a document without interfaces.
    if (pbStoreLength(states.get())) pbStoreSetStoreCstr(out.ptr(), "interfaces", -1, states.get());
    return out;
}

/* Old configuration files, what they must become and the restored interface states, from the
   Python implementation: the fixed cases and 100 random documents (the peer's seed follows
   GoogleTest's; run with --gtest_random_seed=<n> for others, or raise the count for a bigger
   sweep). A second run changes nothing. */
TEST(CsupdatePeerTest, WholeRunsMatchThePeer)
{
    // Each case has three files under one name: .old is the input, .new the expected store and
    // .states the expected interface states.
    const auto [dir, names] = pbtest::peerCaseFiles("test/in/csupdate/in_csupdate_peer.py", "in_csupdate_peer", 100);
    for (const std::string &name : names) {
        Store old = pbtest::storeFromFile(dir + "/" + name + ".old");
        Store expected = pbtest::storeFromFile(dir + "/" + name + ".new");
        Store states = pbtest::storeFromFile(dir + "/" + name + ".states");
        // An unreadable file ends the whole test here, since the calls below would otherwise work
        // on null stores.
        ASSERT_TRUE(old && expected && states) << name;
        Store once = migratedStore(old.get());
        EXPECT_EQ(pbtest::storeText(once.get()), pbtest::storeText(expected.get())) << name;
        // The output of the first run is the input of the second, so this also covers the stored
        // version: once it is written, nothing may be rewritten again.
        EXPECT_EQ(pbtest::storeText(migratedStore(once.get()).get()), pbtest::storeText(once.get())) << name;
        // Compares the states as the interface type understands them. This catches a rewritten
        // entry that matches as text in both implementations but which the type would read
        // differently.
        EXPECT_EQ(pbtest::storeText(restoredStates(old.get(), once.get()).get()), pbtest::storeText(states.get()))
            << name;
    }
}

/* The six share the frame that checks the variable; the first and the last stand for them. */
TEST(CsupdateDeathTest, NullUpdateAborts)
{
    const std::string file = "source/in/csupdate/in_csupdate";
    // Two separate preconditions are checked: the pointer to the variable must not be null,
    // reported as "update", and neither may the object in it, reported as "*update". EXPECT_DEATH
    // runs each call in a process of its own, so the abort does not end the test program.
    for (auto func : {in___Csupdate20130104Func, in___Csupdate20200219Func}) {
        EXPECT_DEATH(func(nullptr, nullptr), pbtest::abortReport(file, "update"));
        csUpdate *none = nullptr;
        EXPECT_DEATH(func(nullptr, &none), pbtest::abortReport(file, "*update"));
    }
}

}  // namespace
}  // namespace in_csupdate_test
