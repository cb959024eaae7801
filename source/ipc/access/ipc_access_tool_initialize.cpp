/* The personality's tool "initialize": adds an IPC server with its stacks to the configuration
   and writes the access file that lets the product's tools reach it, for TLS with a fresh pair of
   pinned self-signed credentials. Safe by default: with either file present it changes nothing,
   except to make whole what a run killed between its two saves left. The files it replaces are
   read first and put back when a save fails, so a configuration never names credentials that no
   access file holds. */
#include <iterator>
#include <optional>
#include <vector>

#include "cry/generate/cry_generate_certificate.h"
#include "cry/generate/cry_generate_rsa_key_pair.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cs/config/cs_config_store_internal.h"
#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "in/dns/in_dns_query.h"
#include "in/nw/in_nw_interface.h"
#include "in/nw/in_nw_interface_state.h"
#include "in/nw/in_nw_interfaces_linux.h"
#include "in/nw/in_nw_util_internal.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_options.h"
#include "ipc/access/ipc_access.h"
#include "ipc/access/ipc_access_internal.h"
#include "ipc/access/ipc_access_tool_private.h"
#include "ipc/ipc_private.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Parses the options into Settings, loads what is on disk, decides whether to write at all, then
// builds a configuration and an access from the same Settings and Credentials and saves both. In
// safe mode pairOf compares the two loaded files: a mismatch goes to repair, which keeps the keys,
// while a configured server without an access file turns the run into a merge. The enum values are
// indexes into kOptions. Saving goes through save, which first records the old files, then writes
// the configuration before the access file; the safe-mode checks rely on that order.
enum Option : PB_INT {
    kConfigurationFile,
    kAccessFile,
    kTcp,
    kTls,
    kLoopbackOnly,
    kAddress,
    kInterface,
    kPort,
    kLifetime,
    kSafe,
    kOverwrite,
    kMerge,
    kResetSysid,
};

// The rows must stand in the order of enum Option, because parse registers a row under its array
// index: "tcp" is row 2 and so arrives in parseOne as kTcp. A new option needs its enumerator at
// the same position.
constexpr struct {
    const char *name;
    PB_INT flags;
} kOptions[] = {
    {"configuration-file", PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE},
    {"access-file", PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE},
    {"tcp", PB_OPT_FLAG_ONCE},
    {"tls", PB_OPT_FLAG_ONCE},
    {"loopback-only", PB_OPT_FLAG_ONCE},
    {"address", PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE},
    {"interface", PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE},
    {"port", PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE},
    {"certificate-lifetime", PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE},
    {"safe", PB_OPT_FLAG_ONCE},
    {"overwrite", PB_OPT_FLAG_ONCE | PB_OPT_FLAG_NO_ABBREV},
    {"merge", PB_OPT_FLAG_ONCE},
    {"reset-sysid", PB_OPT_FLAG_ONCE | PB_OPT_FLAG_NO_ABBREV},
};

/* Pinned credentials nothing renews: ten years, so the daemon stays reachable. */
constexpr PB_INT kDefaultLifetimeDays = 3650;
// Upper bound for boundedArg, itself allowed: 36500 is accepted, 36501 refused.
constexpr PB_INT kMaxLifetimeDays = 36500;

// Fixed names under "objects" in the configuration. A merge replaces the objects with these names
// and leaves others alone, and a later safe run finds the earlier one by them; with a changed name
// it would no longer recognise existing installations. The objects also refer to each other by
// name: server to both stacks, TLS stack to X.509 stack.
constexpr const char *kX509StackName = "ipcAccessToolInitializeCryX509Stack";
constexpr const char *kInsStackName = "ipcAccessToolInitializeInsStack";
constexpr const char *kInStackName = "ipcAccessToolInitializeInStack";
constexpr const char *kServerName = "ipcAccessToolInitializeIpcServer";

// kUnset acts like kSafe later on, but stays a value of its own so that parseOne can tell a second
// mode option from the first.
enum class Mode { kUnset, kSafe, kOverwrite, kMerge };

// Null references and -1 mean "not given". After parse the transport is settled, while the port
// may still be -1, which leaves it to the defaults of the server and access options.
struct Settings {
    pb::Ref<pbPath> configurationFile, accessFile;
    PB_INT transport = -1;
    bool loopbackOnly = false;
    pb::Ref<inAddress> address;
    pb::Ref<pbString> interface;
    PB_INT port = -1;
    PB_INT lifetime = kDefaultLifetimeDays;
    Mode mode = Mode::kUnset;
    bool resetSysid = false;
};

// The temporary lives until the end of the full expression, so str(x).get() can be passed as an
// argument but must not be kept in a plain pointer.
pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

void error(pbMessageSink *out, const char *text) { pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, text, -1); }

/* "%~s" with the option as typed. */
bool refuse(pbMessageSink *out, pbOptSeq *seq, const char *format)
{
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, format, -1, pbOptSeqOpt(seq));
    return false;
}

/* The integer argument within 1..max, or -1. */
PB_INT boundedArg(pbOptSeq *seq, PB_INT max)
{
    if (!pbOptSeqArgIsInt(seq)) return -1;
    const PB_INT value = pbOptSeqArgInt(seq);
    return value >= 1 && value <= max ? value : -1;
}

// Handles one option and writes its own message before it returns false. Rules that involve
// several options wait for parse, since the options may come in any order, except for the pairs
// that exclude each other.
bool parseOne(pbOptSeq *seq, PB_INT id, pbMessageSink *out, Settings &s)
{
    auto arg = pb::adopt(pbOptSeqArgString(seq));
    switch (id) {
    case kConfigurationFile:
    case kAccessFile: {
        auto path = pb::adopt(pbPathTryDecode(arg.get()));
        if (!path) return refuse(out, seq, "%~s: path invalid");
        (id == kConfigurationFile ? s.configurationFile : s.accessFile) = path;
        return true;
    }
    case kTcp:
    case kTls:
        // The -1 check catches --tcp followed by --tls, two different options that cannot both
        // hold.
        if (s.transport != -1) return refuse(out, seq, "%~s: transport already specified");
        s.transport = id == kTcp ? IPC_TRANSPORT_TCP : IPC_TRANSPORT_TLS;
        return true;
    case kAddress:
        s.address = pb::adopt(inAddressTryCreateFromString(arg.get()));
        if (!s.address) return refuse(out, seq, "%~s: invalid address");
        return true;
    case kInterface:
        s.interface = arg;
        return true;
    case kPort:
        // boundedArg turns 0, 65536 and text that is no integer alike into -1, which is refused
        // here, so an invalid port never passes for one that was not given.
        s.port = boundedArg(seq, 65535);
        if (s.port < 0) return refuse(out, seq, "%~s: invalid port");
        return true;
    case kLifetime:
        s.lifetime = boundedArg(seq, kMaxLifetimeDays);
        if (s.lifetime < 0) return refuse(out, seq, "%~s: invalid lifetime");
        return true;
    case kSafe:
    case kOverwrite:
    case kMerge:
        // One field for three options: --safe after --merge finds the mode set and is refused,
        // even though safe is the default.
        if (s.mode != Mode::kUnset) return refuse(out, seq, "%~s: mode already specified");
        s.mode = id == kSafe ? Mode::kSafe : id == kOverwrite ? Mode::kOverwrite : Mode::kMerge;
        return true;
    case kLoopbackOnly:
        s.loopbackOnly = true;
        return true;
    case kResetSysid:
        s.resetSysid = true;
        return true;
    }
    return false;
}

// Reads the options first and then applies the rules between them. The order of those rules
// matters: the transport default must be in place before the TCP rule, and loopbackOnly gets its
// final value last.
bool parse(pbVector *argv, pbMessageSink *out, Settings &s)
{
    auto def = pb::adopt(pbOptDefCreate());
    for (PB_INT id = 0; id < (PB_INT)std::size(kOptions); id++) {
        pbOptDefSetLongOptCstr(def.ptr(), kOptions[id].name, -1, id);
        pbOptDefSetFlags(def.ptr(), id, kOptions[id].flags);
    }
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        if (id < 0) {
            pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s", -1, pbOptSeqError(seq.get()));
            return false;
        }
        if (!parseOne(seq.get(), id, out, s)) return false;
    }
    if (s.transport == -1) s.transport = IPC_TRANSPORT_TLS;
    // Without this the new access would go to the default access file while its server sits in a
    // separate configuration. The reverse is allowed: --access-file alone goes with the default
    // configuration.
    if (s.configurationFile && !s.accessFile) {
        error(out, "--configuration-file: --access-file required");
        return false;
    }
    if (s.address && s.loopbackOnly && !inAddressIsLoopback(s.address.get())) {
        error(out, "--loopback-only: loopback address required for --address");
        return false;
    }
    // A TCP server serves whoever connects: it stays on loopback.
    if (s.transport == IPC_TRANSPORT_TCP) {
        if (s.address && !inAddressIsLoopback(s.address.get())) {
            error(out, "--tcp: loopback address required for --address");
            return false;
        }
        // Has two effects: chosenAddress skips other addresses, and the server's IP stack gets the
        // loopback flag. With --tcp --interface, an interface without a loopback address therefore
        // ends in "no suitable network configuration found".
        s.loopbackOnly = true;
    }
    // Listening beyond loopback takes an explicit --interface or --address, with TLS as well.
    if (!s.interface && !s.address) s.loopbackOnly = true;
    return true;
}

// An explicit address wins over the interface, which then still goes into the server's IP stack
// options. An unknown interface gives an empty vector rather than an error, so chosenAddress
// reports nothing found.
pb::Ref<pbVector> candidates(const Settings &s)
{
    if (s.address) {
        auto one = pb::adopt(pbVectorCreate());
        pbVectorAppendObj(one.ptr(), inAddressObj(s.address.get()));
        return one;
    }
    if (s.interface) {
        auto nwi = pb::adopt(inNwInterfacesInterfaceByIdentifier(s.interface.get()));
        if (!nwi) return pb::adopt(pbVectorCreate());
        auto state = pb::adopt(inNwInterfaceGetState(nwi.get()));
        return pb::adopt(inNwInterfaceStateLayer3UnicastAddressesVector(state.get()));
    }
    // Reached when neither address nor interface was given; parse has then set loopbackOnly, so
    // chosenAddress filters this list down to loopback addresses.
    return pb::adopt(in___NwUtilGatherLayer3UnicastAddressesVector());
}

// Takes the first match in the order of the candidates, or null when there is none. The address is
// the one that the access file tells clients to use.
pb::Ref<inAddress> chosenAddress(const Settings &s)
{
    auto all = candidates(s);
    for (PB_INT i = 0; i < pbVectorLength(all.get()); i++) {
        auto address = pb::adopt(inAddressFrom(pbVectorObjAt(all.get(), i)));
        if (!s.loopbackOnly || inAddressIsLoopback(address.get())) return address;
    }
    return {};
}

// The two files divide this: the server key goes into the configuration and the client key into
// the access file, while both certificates go into both, so each side can pin the other.
struct Credentials {
    pb::Ref<cryX509Certificate> serverCertificate, clientCertificate;
    pb::Ref<cryPkeyPrivate> serverKey, clientKey;
};

// Writes the shape that objectConfig reads back: a store with "sort" and "config" under the
// object's name. An object already under that name is replaced as a whole, including members this
// tool doesn't know.
void setObject(pbStore **objects, const char *name, const char *sort, pbStore *config)
{
    auto object = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(object.ptr(), "sort", -1, str(sort).get());
    pbStoreSetStoreCstr(object.ptr(), "config", -1, config);
    pbStoreSetStoreCstr(objects, name, -1, object.get());
}

// Builds the server's identity and a trusted list that holds just the new client. In a merge this
// replaces the tool's earlier X.509 object, so clients it trusted before are not carried over;
// repair, in contrast, extends the existing list.
void putTlsObjects(pbStore **objects, const Credentials &c)
{
    auto identity = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetCertificate(identity.ptr(), c.serverCertificate.get());
    cryX509IdentitySetPrivateKey(identity.ptr(), c.serverKey.get());
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), c.clientCertificate.get());
    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentity(x509.ptr(), identity.get());
    cryX509StackOptionsSetTrustedCertificates(x509.ptr(), trusted.get());
    // The last argument includes the private data. Without the server key in the configuration the
    // server would have no usable identity, and pairOf would find no pair to compare.
    setObject(objects, kX509StackName, "CRY_X509_STACK",
              pb::adopt(cryX509StackOptionsStore(x509.get(), PB_FALSE, PB_TRUE)).get());

    auto tls = pb::adopt(insStackOptionsCreate());
    // With the subject checks off, a peer is recognised by the certificate pinned for it and not
    // by the name written in it.
    insStackOptionsSetCertificateFlags(tls.ptr(), INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS);
    insStackOptionsSetCryX509StackName(tls.ptr(), str(kX509StackName).get());
    setObject(objects, kInsStackName, "INS_STACK", pb::adopt(insStackOptionsStore(tls.get(), PB_FALSE)).get());
}

// Used for both transports. For TLS the server names the stack that putTlsObjects adds, so
// configuration must be given credentials whenever the transport is TLS.
void putServerObjects(pbStore **objects, const Settings &s)
{
    auto in = pb::adopt(inOptionsCreate());
    if (s.loopbackOnly) inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    if (s.interface) inOptionsSetInterface(in.ptr(), s.interface.get());
    if (s.address) inOptionsSetAddress(in.ptr(), s.address.get());
    setObject(objects, kInStackName, "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());

    auto server = pb::adopt(ipcServerOptionsCreate());
    // A merge gives the server a new identifier too, since the server object is built afresh and
    // not edited.
    ipcServerOptionsSetIdentifierRandom(server.ptr());
    ipcServerOptionsSetInStackName(server.ptr(), str(kInStackName).get());
    ipcServerOptionsSetTransport(server.ptr(), s.transport);
    // The access uses the same test for the port, so the two files either both name it or both
    // leave it out.
    if (s.port > 0) ipcServerOptionsSetPort(server.ptr(), s.port);
    if (s.transport == IPC_TRANSPORT_TLS) ipcServerOptionsSetInsStackName(server.ptr(), str(kInsStackName).get());
    setObject(objects, kServerName, "IPC_SERVER", pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());
}

/* Deletes "modules"."cs"."config"."systemIdentifier" when all three levels are there. */
void resetSystemIdentifier(pbStore **config)
{
    auto modules = pb::adopt(pbStoreStoreCstr(*config, "modules", -1));
    auto cs = modules ? pb::adopt(pbStoreStoreCstr(modules.get(), "cs", -1)) : pb::Ref<pbStore>();
    auto csConfig = cs ? pb::adopt(pbStoreStoreCstr(cs.get(), "config", -1)) : pb::Ref<pbStore>();
    // A missing level means there is no identifier to delete, which is not an error.
    if (!csConfig) return;
    pbStoreDelCstr(csConfig.ptr(), "systemIdentifier", -1);
    // The changed level goes back into its parent, innermost first, so that the edit reaches the
    // store the caller holds. Leaving out a step would lose the deletion.
    pbStoreSetStoreCstr(cs.ptr(), "config", -1, csConfig.get());
    pbStoreSetStoreCstr(modules.ptr(), "cs", -1, cs.get());
    pbStoreSetStoreCstr(config, "modules", -1, modules.get());
}

// Starts from the loaded store except for overwrite, which drops foreign objects and modules as
// well. A merge with --tcp passes no credentials: TLS objects of an earlier run stay in "objects",
// but the new server object doesn't name them.
pb::Ref<pbStore> configuration(pbStore *loaded, const Settings &s, const Credentials *tls)
{
    auto config = loaded && s.mode != Mode::kOverwrite ? pb::retain(loaded) : pb::adopt(pbStoreCreate());
    auto objects = pb::adopt(pbStoreStoreCstr(config.get(), "objects", -1));
    if (!objects) objects = pb::adopt(pbStoreCreate());
    if (tls) putTlsObjects(objects.ptr(), *tls);
    putServerObjects(objects.ptr(), s);
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    // After an overwrite this finds no "modules" and does nothing; the identifier is already gone
    // with the old store.
    if (s.resetSysid) resetSystemIdentifier(config.ptr());
    return config;
}

// Builds the client's view of the server. The address is the chosen one even when the server's own
// options name none, and the host is left out when the lookup found no name.
pb::Ref<ipcAccess> access(const Settings &s, inAddress *address, pbString *host, const Credentials *tls)
{
    auto acc = pb::adopt(ipcAccessCreate());
    ipcAccessSetTransport(acc.ptr(), s.transport);
    if (host) ipcAccessSetHost(acc.ptr(), host);
    ipcAccessSetAddress(acc.ptr(), address);
    if (s.port > 0) ipcAccessSetPort(acc.ptr(), s.port);
    if (tls) {
        // The client gets the server's certificate to pin, not its key.
        ipcAccessSetServerCertificate(acc.ptr(), tls->serverCertificate.get());
        ipcAccessSetClientCertificate(acc.ptr(), tls->clientCertificate.get());
        ipcAccessSetClientPrivateKey(acc.ptr(), tls->clientKey.get());
    }
    return acc;
}

/* What a file held before the tool replaced it: its bytes, or nothing when it was absent. One
   that is there but cannot be read as a regular file is never replaced, so it is left alone. */
struct Kept {
    pb::Ref<pbPath> path;
    pb::Ref<pbBuffer> bytes;
    bool absent = false;
};

// Retains the path, so callers may pass one from a temporary. A null path gives an entry that
// putBack skips.
Kept keep(pbPath *path)
{
    Kept kept{pb::retain(path), {}, false};
    if (!path) return kept;
    PB_INT refusal = PB___PATH_FILE_REFUSED_NONE;
    kept.bytes = pb::adopt(pb___PathFileReadRegularBuffer(path, PB___PATH_FILE_MAX_BYTES, &refusal));
    // A failed read alone is not enough: a file that exists but is too large or not regular has
    // neither bytes nor the absent mark, and putBack then neither rewrites nor deletes it.
    kept.absent = !kept.bytes && !pbPathFileExists(path);
    return kept;
}

// Goes back to the recorded state: old bytes are written again, and a file that this run created
// is deleted. Files that had not been written yet may be in the list too; for them this changes
// nothing in content.
void putBack(const std::vector<Kept> &files)
{
    for (const Kept &kept : files) {
        if (!kept.path) continue;
        // Mode 0600 gives access to the owner alone, as either file may hold a private key.
        if (kept.bytes)
            pb___PathFileReplaceBufferWithMode(kept.path.get(), kept.bytes.get(), 0600);
        else if (kept.absent && pbPathFileExists(kept.path.get()))
            pbPathFileDelete(kept.path.get());
    }
}

// Records the files before the first write, because after it the old bytes can no longer be read.
// The paths recorded here must be the ones the save calls below write to.
bool save(pbStore *config, ipcAccess *acc, const Settings &s, pbMessageSink *out)
{
    std::vector<Kept> files;
    if (s.configurationFile) {
        files.push_back(keep(s.configurationFile.get()));
    } else {
        // The default configuration has two possible paths and the choice between them is not made
        // here, so both are recorded.
        files.push_back(keep(pb::adopt(cs___ConfigStoreFilePath(PB_FALSE)).get()));
        files.push_back(keep(pb::adopt(cs___ConfigStoreFilePath(PB_TRUE)).get()));
    }
    files.push_back(keep(s.accessFile ? s.accessFile.get() : pb::adopt(ipc___AccessFilePath()).get()));

    // The configuration goes first. A run killed after this line leaves either a server without an
    // access file or a pair that doesn't match, the two states that a later safe run detects.
    const bool configSaved = s.configurationFile ? cs___ConfigStoreSaveToFile(config, s.configurationFile.get())
                                                 : cs___ConfigStoreSave(config);
    if (!configSaved) {
        putBack(files);
        error(out, "failed to save configuration");
        return false;
    }
    const bool accessSaved = s.accessFile ? ipcAccessSaveToFile(acc, s.accessFile.get()) : ipcAccessSave(acc);
    if (!accessSaved) {
        // The configuration has already been replaced here, so it is put back too; otherwise it
        // would trust a client whose key was never stored.
        putBack(files);
        error(out, "failed to save access file");
        return false;
    }
    return true;
}

/* The configured object's options store when the configuration holds it with that sort. */
pb::Ref<pbStore> objectConfig(pbStore *config, const char *name, const char *sort)
{
    auto objects = config ? pb::adopt(pbStoreStoreCstr(config, "objects", -1)) : pb::Ref<pbStore>();
    auto object = objects ? pb::adopt(pbStoreStoreCstr(objects.get(), name, -1)) : pb::Ref<pbStore>();
    auto stored = object ? pb::adopt(pbStoreValueCstr(object.get(), "sort", -1)) : pb::Ref<pbString>();
    // An object of another sort under the same name counts as not found.
    if (!stored || !pbStringEqualsCstr(stored.get(), sort, -1)) return {};
    return pb::adopt(pbStoreStoreCstr(object.get(), "config", -1));
}

// Compares the certificates themselves, not pointers, since those being compared were read from
// different files.
bool holds(cryX509Certificates *certificates, cryX509Certificate *certificate)
{
    for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(certificates); i++)
        if (cryX509CertificateEquals(pb::adopt(cryX509CertificatesCertificateAt(certificates, i)).get(), certificate))
            return true;
    return false;
}

/* The tool's X.509 stack as a configuration and an access file hold it: each file keeps one side's
   private key, so a run killed between the two saves leaves each side's identity whole, and only
   the certificates that each side pins of the other need to follow. */
struct Pair {
    // The options restored from the configuration; repair edits them in place and stores them
    // again, so settings other than the trusted list are kept.
    pb::Ref<struct cryX509StackOptions> x509;
    pb::Ref<cryX509Certificate> serverCertificate, clientCertificate;
    bool whole = true;
};

/* Null when either file lacks its side of a TLS pair (nothing to compare). */
std::optional<Pair> pairOf(pbStore *config, ipcAccess *acc)
{
    auto stored = objectConfig(config, kX509StackName, "CRY_X509_STACK");
    if (!stored || !acc || ipcAccessTransport(acc) != IPC_TRANSPORT_TLS || !ipcAccessHasServerCertificate(acc) ||
        !ipcAccessHasClientCertificate(acc) || !ipcAccessHasClientPrivateKey(acc))
        return std::nullopt;
    Pair pair;
    pair.x509 = pb::adopt(cryX509StackOptionsRestore(stored.get()));
    auto identity = pb::adopt(cryX509StackOptionsIdentity(pair.x509.get()));
    // Without the server's own key there is no identity worth keeping, so this counts as no pair
    // and not as a broken one.
    if (!identity || !cryX509IdentityHasCertificate(identity.get()) || !cryX509IdentityHasPrivateKey(identity.get()))
        return std::nullopt;
    pair.serverCertificate = pb::adopt(cryX509IdentityCertificate(identity.get()));
    pair.clientCertificate = pb::adopt(ipcAccessClientCertificate(acc));
    auto pinned = pb::adopt(ipcAccessServerCertificate(acc));
    auto trusted = pb::adopt(cryX509StackOptionsTrustedCertificates(pair.x509.get()));
    // Both directions must hold. Say a merge is killed between its saves: the configuration has
    // server certificate S2 and trusts client C2, while the access file still pins S1 and holds
    // C1. S1 differs from S2, so the pair is not whole; repair then pins S2 in the access and
    // extends the trusted list to C2 and C1.
    pair.whole = cryX509CertificateEquals(pinned.get(), pair.serverCertificate.get()) && trusted &&
                 holds(trusted.get(), pair.clientCertificate.get());
    return pair;
}

/* Pins the configuration's server certificate in the access and adds the access's client to the
   server's trusted certificates, keeping both identities and every client trusted before: what
   clients and the server hold stays usable, no key is made anew. */
bool repair(pbStore *loaded, ipcAccess *present, Pair &pair, const Settings &s, pbMessageSink *out)
{
    pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_WARNING, nullptr,
                           "configuration and access file credentials do not match: repairing both", -1);
    auto trusted = pb::adopt(cryX509StackOptionsTrustedCertificates(pair.x509.get()));
    if (!trusted) trusted = pb::adopt(cryX509CertificatesCreate());
    // The client may already be trusted when just the pinned server certificate is out of step;
    // the check avoids a duplicate entry.
    if (!holds(trusted.get(), pair.clientCertificate.get()))
        cryX509CertificatesAppendCertificate(trusted.ptr(), pair.clientCertificate.get());
    cryX509StackOptionsSetTrustedCertificates(pair.x509.ptr(), trusted.get());
    auto config = pb::retain(loaded);
    // Needs no null check, unlike in configuration: pairOf found the X.509 object inside "objects"
    // before repair was called.
    auto objects = pb::adopt(pbStoreStoreCstr(config.get(), "objects", -1));
    setObject(objects.ptr(), kX509StackName, "CRY_X509_STACK",
              pb::adopt(cryX509StackOptionsStore(pair.x509.get(), PB_FALSE, PB_TRUE)).get());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    auto acc = pb::retain(present);
    // The access keeps its client certificate and key, so copies of them that are already in use
    // go on working.
    ipcAccessSetServerCertificate(acc.ptr(), pair.serverCertificate.get());
    // Uses the same save as a full run, so a failure here also puts the old files back.
    return save(config.get(), acc.get(), s, out);
}

// Can be null when there is no default path, so callers test it before use.
pb::Ref<pbPath> accessPath(const Settings &s)
{
    return s.accessFile ? s.accessFile : pb::adopt(ipc___AccessFilePath());
}

/* A write killed half-way leaves its temporary; safe mode may write nothing, so it clears them. */
void removeStaleTemporaries(const Settings &s)
{
    std::vector<pb::Ref<pbPath>> paths = {accessPath(s)};
    if (s.configurationFile) {
        paths.push_back(s.configurationFile);
    } else {
        paths.push_back(pb::adopt(cs___ConfigStoreFilePath(PB_FALSE)));
        paths.push_back(pb::adopt(cs___ConfigStoreFilePath(PB_TRUE)));
    }
    for (const auto &path : paths)
        if (path) pb___PathFileRemoveStaleTemporaries(path.get());
}

}  // namespace

extern "C" {

// Replaces the caller's certificate and key only after both were made, so a failure leaves the old
// values as they were and never a key without its certificate. The lifetime is in days.
PB_BOOL ipc___AccessToolInitializeGenerateCertificate(pbMessageSink *out, cryX509Certificate **certificate,
                                                      cryPkeyPrivate **privateKey, PB_INT days)
{
    PB_ASSERT(out);
    PB_ASSERT(certificate);
    PB_ASSERT(privateKey);
    auto key = pb::adopt(cryTryGenerateRsaKeyPair(4096));
    if (!key) {
        error(out, "failed to generate RSA key pair");
        return PB_FALSE;
    }
    auto cert = pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, nullptr, days));
    if (!cert) {
        error(out, "failed to generate certificate");
        return PB_FALSE;
    }
    // release hands each reference over to the caller, and replace drops whatever the caller held
    // before.
    pb::replace(certificate, cert.release());
    pb::replace(privateKey, key.release());
    return PB_TRUE;
}

// Returns true also when safe mode decides to change nothing. The steps that can fail for lack of
// an address or a key come before save, so such a failure leaves the configuration and access
// files unchanged.
PB_BOOL ipc___AccessToolInitialize(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    PB_ASSERT(argv);
    PB_ASSERT(out);
    Settings s;
    if (!parse(argv, out, s)) return PB_FALSE;

    removeStaleTemporaries(s);
    auto loaded = pb::adopt(s.configurationFile ? cs___ConfigStoreLoadFromFile(s.configurationFile.get())
                                                : cs___ConfigStoreLoad());
    auto present = pb::adopt(s.accessFile ? ipcAccessLoadFromFile(s.accessFile.get()) : ipcAccessLoad());
    // --merge and --overwrite skip this block, so they replace the credentials even where the two
    // files don't match.
    if ((s.mode == Mode::kUnset || s.mode == Mode::kSafe) && (loaded || present)) {
        std::optional<Pair> pair = pairOf(loaded.get(), present.get());
        // A repair uses the settings just for the file paths; options such as --port or --address
        // have no effect on it.
        if (pair && !pair->whole) return repair(loaded.get(), present.get(), *pair, s, out) ? PB_TRUE : PB_FALSE;
        auto path = accessPath(s);
        // An access file that exists but can't be loaded also leaves present null. The check on
        // the path keeps it from counting as missing, so safe mode doesn't overwrite it. The
        // server object must be there as well, as a sign that this tool set up the configuration.
        const bool accessMissing =
            !present && path && !pbPathFileExists(path.get()) && objectConfig(loaded.get(), kServerName, "IPC_SERVER");
        if (!accessMissing) {
            pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr,
                                   "configuration and/or access file already present and operating in safe mode", -1);
            return PB_TRUE;
        }
        // The client's side was never saved: nobody holds it, so the pair is made anew.
        pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_WARNING, nullptr,
                               "access file missing for the configured IPC server: initializing in merge mode", -1);
        s.mode = Mode::kMerge;
    }

    // Done before the keys are made, so a host without a matching address fails before the slow
    // RSA generation.
    auto address = chosenAddress(s);
    if (!address) {
        error(out, "no suitable network configuration found");
        return PB_FALSE;
    }
    // A stack with default options, used just to look up the name for the address. The lookup may
    // give null, and the access then carries the address alone.
    auto lookup = pb::adopt(inStackCreate(pb::adopt(inOptionsCreate()).get(), nullptr));
    auto host = pb::adopt(inDnsQueryDomainNameForAddress(lookup.get(), address.get(), nullptr, nullptr));

    Credentials credentials;
    const bool tls = s.transport == IPC_TRANSPORT_TLS;
    // The server's pair comes first, and a failure there skips the client's. For TCP neither is
    // made, and null goes to both builders below.
    if (tls && (!ipc___AccessToolInitializeGenerateCertificate(out, credentials.serverCertificate.ptr(),
                                                               credentials.serverKey.ptr(), s.lifetime) ||
                !ipc___AccessToolInitializeGenerateCertificate(out, credentials.clientCertificate.ptr(),
                                                               credentials.clientKey.ptr(), s.lifetime)))
        return PB_FALSE;

    // Both builders get the same credentials, which is what makes the certificates pinned on each
    // side match those the other side presents.
    auto config = configuration(loaded.get(), s, tls ? &credentials : nullptr);
    auto acc = access(s, address.get(), host.get(), tls ? &credentials : nullptr);
    return save(config.get(), acc.get(), s, out) ? PB_TRUE : PB_FALSE;
}

}  // extern "C"
