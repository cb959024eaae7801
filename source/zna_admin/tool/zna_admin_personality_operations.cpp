/* The tool's sub-commands that follow a running operation ("execute", "update", "install"), hold a
   temporary address ("temporary"), list an ar archive ("ar") and check a package signature
   ("signature"). Each is false exactly when it wrote an error or a followed operation ended with
   a result other than 0. */
#include "in/base/in_address.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_time.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/io/pb_path_stat.h"
#include "pb/io/pb_stat.h"
#include "res/res_file.h"
#include "res/res_name.h"
#include "zna_admin/execute/zna_admin_execute.h"
#include "zna_admin/execute/zna_admin_execute_options.h"
#include "zna_admin/function/zna_admin_function_package_install.h"
#include "zna_admin/function/zna_admin_function_package_install_private.h"
#include "zna_admin/function/zna_admin_function_system_update.h"
#include "zna_admin/misc/zna_admin_ar.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address_options.h"
#include "zna_admin/tool/zna_admin_personality_private.h"
#include "zna_admin/tool/zna_admin_personality_tool_private.h"

namespace zna_admin_operations {

using zna_admin_tool::Messages;
using zna_admin_tool::Options;

/* The calls an operation run in its own process offers to be followed, and the line its end
   result is written with. */
template <typename Operation>
struct Follow {
    // True once the operation is over; follow() polls it between its pauses.
    PB_BOOL (*end)(Operation *);
    // Hands over the next line of output as a reference the caller must release, or null when no
    // line is waiting.
    pbString *(*output)(Operation *);
    // Asks the operation to stop, called when the abort signal is asserted.
    void (*abort)(Operation *);
    // The number that decides success: 0 is good, any other value makes the sub-command's result
    // false.
    PB_INT (*endResult)(Operation *);
    // A format with exactly one %i, which receives the end result.
    const char *closing;
};

/* The row of an operation whose API names its calls <Api>End, <Api>Output, <Api>Abort and
   <Api>EndResult. */
#define ZNA_ADMIN___FOLLOW(Api) \
    Follow<Api> { Api##End, Api##Output, Api##Abort, Api##EndResult, #Api " terminated with %i" }

/* Writes its output until it ends or the abort signal asks it to stop, then its end result; true
   when that result is 0 and nothing wrote an error. */
template <typename Operation>
PB_BOOL follow(Messages &messages, Operation *operation, const Follow<Operation> &calls, pbSignal *abortSignal)
{
    // Takes lines until output returns null, which means none is waiting now and not that the
    // operation is over. Each line's reference is released before the next is fetched.
    auto drain = [&] {
        while (pb::Ref<pbString> line = pb::adopt(calls.output(operation))) messages.normal("> %s", line.get());
    };
    while (!calls.end(operation)) {
        drain();
        pbSleepTimed(abortSignal, 50);
        // Looked at after each pause. The loop is left straight after the abort call, without
        // polling end again. Without an abort signal just the operation's own end stops the loop.
        if (abortSignal && pbSignalAsserted(abortSignal)) {
            calls.abort(operation);
            break;
        }
    }
    // Lines may arrive between the last drain in the loop and the end of the operation; without
    // this second pass they would be lost.
    drain();
    const PB_INT result = calls.endResult(operation);
    messages.normal(calls.closing, result);
    // The end result alone is not enough: 0 together with an error message written earlier still
    // gives false.
    return PB_BOOL_FROM(result == 0 && messages.ok());
}

/* The command text cut before its last "." (unless that is its first character), then ".log". */
pb::Ref<pbString> daemonizeLog(pbString *command)
{
    // For "/opt/job.sh" the dot is at 8, the first 8 characters are kept and the log is
    // "/opt/job.log". "job" has no dot and gives "job.log". In ".profile" the dot is at 0, so
    // nothing is cut and the log is ".profile.log".
    const PB_INT dot = pbStringFindCharFromRight(command, -1, '.');
    auto log = pb::adopt(dot > 0 ? pbStringCreateFromLeading(command, dot) : pbStringCreateFrom(command));
    pbStringAppendCstr(log.ptr(), ".log", -1);
    return log;
}

/* A member is written only where its name is one plain file name in the current directory. */
bool plainFileName(pbString *name)
{
    // A slash would lead into another directory, and a NUL would end the name early in a system
    // call. "." and ".." hold no slash but name directories, so they are compared whole; a name
    // such as "..a" passes.
    return pbStringLength(name) > 0 && pbStringFindChar(name, 0, '/') < 0 && pbStringFindChar(name, 0, 0) < 0 &&
           !pbStringEqualsCstr(name, ".", -1) && !pbStringEqualsCstr(name, "..", -1);
}

void extract(Messages &messages, znaAdminArFile *file, pbString *name)
{
    // A refused member is an error, so the sub-command ends false, but the caller goes on to the
    // next member.
    if (!plainFileName(name)) {
        messages.error("member %s not extracted: not a plain file name", name);
        return;
    }
    auto path = pb::adopt(pbPathTryDecode(name));
    auto data = pb::adopt(znaAdminArFileData(file));
    if (!path || !data) return;
    if (auto sink = pb::adopt(pbPathFileOpenByteSink(path.get()))) pbByteSinkWrite(sink.get(), data.get());
}

/* A resource name that exists, or null after the message. */
pb::Ref<resName> existingResource(Messages &messages, pbString *name)
{
    // Tells a name that cannot be decoded from one that decodes but has no file, with a message
    // for each. On success the caller gets the reference.
    auto resource = pb::adopt(resNameTryDecode(name));
    if (!resource)
        messages.error("%s is no valid resource!", name);
    else if (!resFileExists(resource.get()))
        messages.error("resource can not be found: %s", name);
    else
        return resource;
    return {};
}

/* Feeds the file to the installation in pieces of at most 65535 bytes. */
void upload(znaAdminFunctionPackageInstall *installation, pbByteSource *source)
{
    auto buffer = pb::adopt(pbBufferCreate());
    while (!pbByteSourceEnd(source)) {
        pbByteSourceRead(source, buffer.ptr(), 65535);
        // A read may bring nothing, for instance at the end of the source, and then no empty piece
        // is passed on.
        if (pbBufferLength(buffer.get()) > 0) znaAdminFunctionPackageInstallWrite(installation, buffer.get());
        // The one buffer serves all pieces, so it is emptied before the next read. A file of 70000
        // bytes goes over as 65535 and 4465 when the reads are filled.
        pbBufferClear(buffer.ptr());
    }
}

/* The temporary address's states as they come, until it fails, ends or the abort signal is
   asserted; true only for the last. */
bool hold(Messages &messages, znaAdminTemporaryInAddress *address, pbSignal *abortSignal)
{
    // Each round makes its own signal, registers it, reads the state, waits if the address is
    // still alive, and takes the registrations back.
    for (;;) {
        auto update = pb::adopt(pbSignalCreate());
        if (abortSignal) pbSignalAddSignal(abortSignal, update.get());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(update.get()));
        // Registered before the state is read below. In the other order, a change between the
        // reading and the wait would go unnoticed.
        znaAdminTemporaryInAddressUpdateAddSignalable(address, signalable.get());
        bool stop = false;
        // Error is asked before end, so an address that reports both is described as failed.
        if (znaAdminTemporaryInAddressError(address)) {
            messages.error("temporary in address %o has gone to state error!", znaAdminTemporaryInAddressObj(address));
            stop = true;
        } else if (znaAdminTemporaryInAddressEnd(address)) {
            messages.error("temporary in address %o has gone to state end!", znaAdminTemporaryInAddressObj(address));
            stop = true;
        } else {
            // Written in each round that finds the address up, so a wake-up that leaves it up
            // repeats the message. While it is not yet up, nothing is written.
            if (znaAdminTemporaryInAddressUp(address))
                messages.alarm("temporary in address %o has gone to state up!", znaAdminTemporaryInAddressObj(address));
            // Both the address's updates and the abort signal lead to this one signal, so a single
            // wait covers both.
            pbSignalWait(update.get());
        }
        // Reached on every way out of the round, so that neither the address nor the abort signal
        // keeps a registration for objects released at its end.
        znaAdminTemporaryInAddressUpdateDelSignalable(address, signalable.get());
        if (abortSignal) pbSignalDelSignal(abortSignal, update.get());
        if (stop) return false;
        // The state was read before the wait. If the address fails and the abort comes during the
        // same wait, the abort counts and the result is true.
        if (abortSignal && pbSignalAsserted(abortSignal)) return true;
    }
}

/* An integer, or false. */
bool integer(pbString *text, PB_INT *value)
{
    // The scan may stop at the first character that is no digit, so the consumed length is
    // compared with the whole text: "24" uses 2 of 2 and is accepted, "24x" uses 2 of 3 and is
    // not.
    PB_INT consumed = 0;
    return pbStringScanInt(text, 0, -1, 10, value, &consumed) && consumed == pbStringLength(text);
}

}  // namespace zna_admin_operations

extern "C" {

PB_BOOL znaAdmin___ModulePersonalityExecute(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    using namespace zna_admin_operations;
    // The enumerators index the option list passed to read below, so both must keep the same
    // order. The other sub-commands here follow the same pattern.
    enum { kCmd, kDaemonize, kReplace };
    Messages messages(out);
    Options options;
    if (!options.read(argv, messages, {{"cmd", true}, {"daemonize", false}, {"replace", false}})) return PB_FALSE;
    pbString *command = options.value(kCmd);
    if (!command) {
        messages.error("you need to specify a command to execute!");
        return PB_FALSE;
    }
    auto executeOptions = pb::adopt(znaAdminExecuteOptionsCreate(command));
    pb::Ref<pbString> log;
    // The log name is derived from the command, and log stays null without --daemonize; further
    // down it is what tells the two modes apart.
    if (options.given(kDaemonize)) {
        log = daemonizeLog(command);
        znaAdminExecuteOptionsSetDaemonize(executeOptions.ptr(), PB_TRUE);
        znaAdminExecuteOptionsSetDaemonizeLog(executeOptions.ptr(), log.get());
    }
    if (options.given(kReplace)) znaAdminExecuteOptionsSetReplaceParent(executeOptions.ptr(), PB_TRUE);
    auto execute = pb::adopt(znaAdminExecuteTryCreate(executeOptions.get(), nullptr));
    if (!execute) {
        messages.error("znaAdminExecuteTryCreate( %s ) failed!", command);
        return PB_FALSE;
    }
    // A daemonized command is not followed: its output goes to the log, so this just waits for the
    // abort signal and returns true. With no signal to wait for, it returns at once.
    if (log) {
        messages.normal("waiting for parent process to be aborted with ctrl-c - logging into %s", log.get());
        if (abortSignal) pbSignalWait(abortSignal);
        return PB_TRUE;
    }
    return follow(messages, execute.get(), ZNA_ADMIN___FOLLOW(znaAdminExecute), abortSignal);
}

PB_BOOL znaAdmin___ModulePersonalitySystemUpdate(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    using namespace zna_admin_operations;
    enum { kProductOnly, kSingleShot };
    Messages messages(out);
    Options options;
    if (!options.read(argv, messages, {{"zentrel-only", false}, {"single-shot", false}})) return PB_FALSE;
    // The creation takes single-shot first and the other switch second, the reverse of the
    // enumerators' order.
    auto update = pb::adopt(znaAdminFunctionSystemUpdateCreate(
        PB_BOOL_FROM(options.given(kSingleShot)), PB_BOOL_FROM(options.given(kProductOnly)), nullptr, nullptr));
    return follow(messages, update.get(), ZNA_ADMIN___FOLLOW(znaAdminFunctionSystemUpdate), abortSignal);
}

PB_BOOL znaAdmin___ModulePersonalityInstallPackage(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    using namespace zna_admin_operations;
    enum { kFilename, kLocal, kSignature };
    Messages messages(out);
    Options options;
    if (!options.read(argv, messages, {{"filename", true}, {"local", false}, {"signature", true}})) return PB_FALSE;
    pbString *name = options.value(kFilename);
    if (!name) {
        messages.error("filename needs to be specified!");
        return PB_FALSE;
    }
    // Without a signature the installation refuses the package anyway: fail before it starts.
    if (!options.value(kSignature)) {
        messages.error("--signature must be specified");
        return PB_FALSE;
    }
    // Two ways lead to the installation. With --local just resource is set, size stays 0 and
    // source stays null; otherwise path, size and source are set and resource stays null.
    pb::Ref<resName> resource;
    pb::Ref<pbPath> path;
    pb::Ref<pbByteSource> source;
    PB_INT size = 0;
    if (options.given(kLocal)) {
        if (!(resource = existingResource(messages, name))) return PB_FALSE;
    } else {
        path = pb::adopt(pbPathTryDecode(name));
        auto stat = path ? pb::adopt(pbPathStat(path.get())) : pb::Ref<pbStat>();
        if (!stat) {
            messages.error("pbPathStat(%s) failed", name);
            return PB_FALSE;
        }
        size = pbStatSize(stat.get());
        // An empty file is refused here, before an installation is created for it.
        if (size < 1) {
            messages.error("file %s is too small for installation: %i", name, size);
            return PB_FALSE;
        }
        // Opened before the installation is created, so that a file that cannot be read does not
        // leave one begun without its data.
        source = pb::adopt(pbPathFileOpenByteSource(path.get()));
        if (!source) {
            messages.error("byte source could not be opened for %o", pbPathObj(path.get()));
            return PB_FALSE;
        }
    }
    // No product: the installation tells a self-update by the package's own name.
    auto initiator = pb::adopt(pbStringCreateFromCstr("zentrelad", -1));
    auto installation = pb::adopt(znaAdminFunctionPackageInstallCreate(
        path.get(), resource.get(), size, options.value(kSignature), initiator.get(), nullptr, nullptr));
    // The whole file is handed over before following begins, so output lines produced meanwhile
    // are written afterwards. A local resource has no source and skips this.
    if (source) upload(installation.get(), source.get());
    return follow(messages, installation.get(), ZNA_ADMIN___FOLLOW(znaAdminFunctionPackageInstall), abortSignal);
}

PB_BOOL znaAdmin___ModulePersonalityTemporary(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    using namespace zna_admin_operations;
    enum { kAddress, kInterface, kBits };
    Messages messages(out);
    Options options;
    if (!options.read(argv, messages, {{"address", true}, {"interface", true}, {"bits", true}})) return PB_FALSE;
    pb::Ref<inAddress> address;
    // A malformed address is reported at once, while a missing one is reported after the prefix
    // length has been checked.
    if (pbString *text = options.value(kAddress)) {
        address = pb::adopt(inAddressTryCreateFromString(text));
        if (!address) {
            messages.error("%s: invalid ip address specified", text);
            return PB_FALSE;
        }
    }
    // 24 applies when --bits is not given. It fits both IPv4 and IPv6, so the version check
    // further down can fail just for a length the user typed, and bitsText is then not null in its
    // message.
    PB_INT bits = 24;
    pbString *bitsText = options.value(kBits);
    // A first check that needs no address: 64 passes here and is refused below if the address is
    // IPv4. A length of 0 is refused as well, though the options themselves could hold it.
    if (bitsText && (!integer(bitsText, &bits) || bits < 1 || bits > 128)) {
        messages.error("invalid address matching bits: %s", bitsText);
        return PB_FALSE;
    }
    if (!address) {
        messages.error("--address must be specified");
        return PB_FALSE;
    }
    pbString *interfaceName = options.value(kInterface);
    if (!interfaceName) {
        messages.error("--interface must be specified");
        return PB_FALSE;
    }
    // An IPv4 prefix is at most 32 bits long.
    if (!znaAdminTemporaryInAddressOptionsMatchingBitsOk(address.get(), bits)) {
        messages.error("invalid address matching bits: %s", bitsText);
        return PB_FALSE;
    }
    // All checks must be done by now, since creating the options with a length that does not fit
    // is a programming error and not a reported failure.
    auto addressOptions = pb::adopt(znaAdminTemporaryInAddressOptionsCreate(interfaceName, address.get(), bits));
    // The address is held for as long as this object exists. Releasing the reference on return
    // halts it, and its thread then removes the address it added.
    auto temporary = pb::adopt(znaAdminTemporaryInAddressCreate(addressOptions.get(), nullptr));
    return PB_BOOL_FROM(hold(messages, temporary.get(), abortSignal) && messages.ok());
}

PB_BOOL znaAdmin___ModulePersonalityAr(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    using namespace zna_admin_operations;
    enum { kName, kExtract };
    Messages messages(out);
    Options options;
    if (!options.read(argv, messages, {{"name", true}, {"extract", false}})) return PB_FALSE;
    pbString *name = options.value(kName);
    if (!name) {
        messages.error("--name has to be specified!");
        return PB_FALSE;
    }
    auto path = pb::adopt(pbPathTryDecode(name));
    auto source = path ? pb::adopt(pbPathFileOpenByteSource(path.get())) : pb::Ref<pbByteSource>();
    // A name that cannot be decoded and a file that cannot be opened both end here with the same
    // message.
    if (!source) {
        messages.error("pbFileOpenByteSource( %s ) failed", name);
        return PB_FALSE;
    }
    auto ar = pb::adopt(znaAdminArTryCreateFromByteSource(source.get(), nullptr));
    if (!ar) {
        messages.error("znaAdminArTryCreateFromByteSource( %s ) failed!", name);
        return PB_FALSE;
    }
    auto files = pb::adopt(znaAdminArFiles(ar.get()));
    // Writes each member's name, modification time and size in archive order. Extraction follows
    // directly on a member's own line, so a refusal appears below the member it concerns.
    for (PB_INT i = 0; i < pbVectorLength(files.get()); i++) {
        auto file = pb::adopt(znaAdminArFileFrom(pbVectorObjAt(files.get(), i)));
        auto identifier = pb::adopt(znaAdminArFileIdentifier(file.get()));
        messages.normal("znaAdminArFile: %s %~o %i", identifier.get(),
                        pbTimeObj(znaAdminArFileModificationTimestamp(file.get())), znaAdminArFileSize(file.get()));
        if (options.given(kExtract)) extract(messages, file.get(), identifier.get());
    }
    return messages.result();
}

// Both forms of --filename are brought down to a path, which is then checked against the
// signature; no installation is created.
PB_BOOL znaAdmin___ModulePersonalitySignatureCheck(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    using namespace zna_admin_operations;
    enum { kFilename, kLocal, kSignature };
    Messages messages(out);
    Options options;
    if (!options.read(argv, messages, {{"filename", true}, {"local", false}, {"signature", true}})) return PB_FALSE;
    pbString *name = options.value(kFilename);
    pbString *signature = options.value(kSignature);
    if (!name) {
        messages.error("parameter --filename expected!");
        return PB_FALSE;
    }
    if (!signature) {
        messages.error("parameter --signature expected!");
        return PB_FALSE;
    }
    pb::Ref<pbPath> path;
    if (options.given(kLocal)) {
        auto resource = existingResource(messages, name);
        if (!resource) return PB_FALSE;
        // The resource is known to exist by now, but the check works on a path, so its name must
        // still be resolved.
        if (!(path = pb::adopt(resNameTryResolve(resource.get())))) {
            messages.error("resource can not be resolved: %s", name);
            return PB_FALSE;
        }
    } else if (!(path = pb::adopt(pbPathTryDecode(name)))) {
        messages.error("pbPathTryDecode(%s) failed", name);
        return PB_FALSE;
    }
    // A failed verification is written as an error, and that is what makes the result below false.
    if (znaAdmin___FunctionPackageInstallImpSignaturesCheck(path.get(), signature, nullptr))
        messages.normal("signature was verified");
    else
        messages.error("signature was NOT verified!");
    return messages.result();
}

}  // extern "C"
