/* The installation's process: it waits for the whole file, checks its signature, finds out whose
   package it is, stops that product's service and runs apt-get as an argument vector, without a
   shell, non-interactive and with no input. A package of this product runs detached once the
   daemon has gone, and the daemon ends. Each upload lands in a directory of its own below the
   module's temporary directory; a file apt-get may still read is never deleted (the module's
   next start clears what is left). */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "main/base/main_terminate.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_states.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_path_directory.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/sys/pb_abort.h"
#include "res/res_file.h"
#include "res/res_name.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "zna_admin/base/zna_admin_install_registry_private.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/execute/zna_admin_execute_line_queue_private.h"
#include "zna_admin/execute/zna_admin_execute_private.h"
#include "zna_admin/function/zna_admin_function_package_install_private.h"
#include "zna_admin/service/zna_admin_service.h"

namespace {

// Carries an installation through three states, stepped by one process function that runs with the
// monitor held. The first state waits for the bytes, checks the signature and starts the command;
// the second passes its output lines on and picks up its result; the last removes the package and
// asserts the end signal. Write shares the monitor with these steps and schedules the process
// after the final byte, while Halt and Abort only set atomic flags and schedule it. The command's
// end and its output wake the same process. A package of this product leaves this path: once its
// detached command has been created, the daemon itself ends.
enum class InstallState : PB_INT { kNull, kInstall, kEnd };

/* How long finding a package's name may take. */
constexpr PB_INT kFieldTimeLimitMs = 10000;

// Null in normal running, where a self-update ends the daemon. When set, the function is called
// instead and the process lives on.
std::atomic<znaAdmin___FunctionPackageInstallExitFunc> exitOverride{nullptr};

}  // namespace

// The monitor guards state, sink and received, which both Write and the process use. The two
// request flags and endResult are atomic because they are set or read from outside without the
// monitor. The received count never exceeds fileSize.
struct znaAdmin___FunctionPackageInstallImp {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;
    pbProcess *process;
    pbSignalable *signalable;
    pbAlertable *alertable;
    znaAdminExecute *intExecute;
    InstallState state;
    pbPath *path;       // the package file
    resName *res;       // resource mode: the file's resource name
    pbPath *uploadDir;  // upload mode: the upload's own directory
    pbByteSink *sink;
    PB_INT fileSize;
    PB_INT received;
    std::atomic<bool> extHalt;
    std::atomic<bool> extAbort;
    pbSignal *endSignal;
    std::atomic<PB_INT> endResult;
    znaAdmin___ExecuteLineQueue *output;
    pbString *product;
    pbString *initiator;  // kept only while the package's own name is still to decide
    pbString *signature;
    bool initiatorIsProduct;
    bool selfUpdate;
    bool nameDecides;  // no product given: the package's name decides after the check
    bool finished;
};

namespace {

bool commandRunning(znaAdmin___FunctionPackageInstallImp *imp)
{
    // False both before a command exists and after it has ended, so a true result means the
    // package file may still be in use.
    return imp->intExecute && !znaAdminExecuteEnd(imp->intExecute);
}

/* The package file and its upload directory, unless a self-update's command needs them or
   apt-get may still be reading. A resource goes through the resource layer, which leaves a
   read-only root alone. */
void deletePackage(znaAdmin___FunctionPackageInstallImp *imp)
{
    // A self-update's command reads the file after this process has gone, so the file has to stay.
    // Without a path, preparation failed before there was a file to remove.
    if (imp->selfUpdate || commandRunning(imp) || !imp->path) return;
    if (imp->res) {
        if (resFileExists(imp->res)) (void)resFileDelete(imp->res);
        return;
    }
    // The file goes first, so that the upload's own directory is empty when its turn comes. This
    // function can run twice, from stateEnd and again from the free function; the existence check
    // and the ignored results allow for that.
    if (pbPathFileExists(imp->path)) (void)pbPathFileDelete(imp->path);
    if (imp->uploadDir) (void)pbPathDirectoryDelete(imp->uploadDir);
}

void packageInstallImpFree(pbObj *obj)
{
    auto *imp = znaAdmin___FunctionPackageInstallImpFrom(obj);
    pb::replace(&imp->sink, nullptr);  // closes the file before it goes
    // Has to run before the releases below, since it reads path, res, uploadDir and intExecute.
    deletePackage(imp);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->alertable, nullptr);
    pb::replace(&imp->intExecute, nullptr);
    pb::replace(&imp->path, nullptr);
    pb::replace(&imp->res, nullptr);
    pb::replace(&imp->uploadDir, nullptr);
    pb::replace(&imp->endSignal, nullptr);
    pb::replace(&imp->output, nullptr);
    pb::replace(&imp->product, nullptr);
    pb::replace(&imp->initiator, nullptr);
    pb::replace(&imp->signature, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___FUNCTION_PACKAGE_INSTALL_IMP, znaAdmin___FunctionPackageInstallImp,
               znaAdmin___FunctionPackageInstallImp, packageInstallImpFree, nullptr, nullptr);

namespace {

using zna::admin::utf8Bytes;

void installNotable(znaAdmin___FunctionPackageInstallImp *imp, const char *text)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, text, -1);
}

// The name that packages and products are compared with to recognise a self-update.
std::string thisProduct() { return utf8Bytes(pb::adopt(pbRuntimeVersionProductName()).get()); }

// A null text equals nothing, not even an empty string.
bool equalText(pbString *a, const std::string &b) { return a && utf8Bytes(a) == b; }

/* Stops the process for good and leaves the registry; the end signal stays as it is. */
void stopFollowing(znaAdmin___FunctionPackageInstallImp *imp)
{
    // From here on each later process run returns before it touches the states, even one that was
    // already scheduled.
    imp->finished = true;
    pbProcessHalt(imp->process);
    // An installation whose preparation failed also gets here, through stateEnd, without ever
    // having been added; the removal has to accept an entry that is not there.
    znaAdmin___DelFunctionPackageInstall(znaAdmin___FunctionPackageInstallImpObj(imp));
}

/* The argument vector's strings. */
pb::Ref<pbVector> stringVector(std::initializer_list<std::string> items)
{
    auto vec = pb::adopt(pbVectorCreate());
    // Each item is appended with its length and stays one argument, so a space in a path cannot
    // split it.
    for (const std::string &item : items) pbVectorAppendStringCstr(vec.ptr(), item.c_str(), (PB_INT)item.size());
    return vec;
}

/* The package's "Package" field as dpkg-deb reads it from the file; empty when it cannot. */
std::string packageName(znaAdmin___FunctionPackageInstallImp *imp, const std::string &file)
{
    // Runs dpkg-deb and waits for it inside the process run, with the monitor held: a Write made
    // meanwhile blocks until this returns. kFieldTimeLimitMs is there to bound that wait. The
    // caller has to have checked the signature first, because dpkg-deb already parses the file.
    auto argv = stringVector({"/usr/bin/dpkg-deb", "--field", file, "Package"});
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(pb::adopt(pbStringCreateFromCstr("dpkg-deb --field", -1)).get()));
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    auto exec = pb::adopt(znaAdmin___ExecuteArgvTryCreate(options.get(), argv.get(), nullptr, 0, kFieldTimeLimitMs,
                                                          4096, anchor.get()));
    if (!exec) return {};
    auto ended = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
    znaAdminExecuteEndAddSignalable(exec.get(), signalable.get());
    // The output and the exit status are read only after the end, when both are complete.
    pbSignalWait(ended.get());
    znaAdminExecuteEndDelSignalable(exec.get(), signalable.get());
    auto line = pb::adopt(znaAdminExecuteOutput(exec.get()));
    // A nonzero status voids the answer even if a line was printed, and a zero status without a
    // line counts as failure too.
    if (znaAdminExecuteEndResult(exec.get()) != 0 || !line) return {};
    // Trailing blanks, tabs and carriage returns are cut because the name is compared exactly:
    // "abc \r" becomes "abc".
    std::string name = utf8Bytes(line.get());
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r')) name.pop_back();
    return name;
}

// Stops the product's service before its files are replaced. Failures are only traced, and the
// installation goes on regardless.
void stopService(znaAdmin___FunctionPackageInstallImp *imp)
{
    pbString *product = imp->product;
    const PB_INT state = znaAdminServiceState(product);
    if (state < 0)
        trStreamTextFormatCstr(imp->trs, "[znaAdminServiceState(%s)] could not retrieve state!", -1, product);
    // A negative state means it could not be read; it must not be tested for bits, as a negative
    // number would have many of them set.
    if (state >= 0 && (state & ZNA_ADMIN_SERVICE_STATE_STARTED)) {
        // Keeps the enabled bit and drops the started one: a service that was started and enabled
        // is stopped but remains enabled, and one that was not enabled does not become so.
        if (znaAdminSetServiceState(product, state & ZNA_ADMIN_SERVICE_STATE_ENABLED))
            trStreamTextFormatCstr(imp->trs, "[znaAdminServiceState(%s)] service was stopped", -1, product);
        else
            trStreamTextFormatCstr(imp->trs, "[znaAdminServiceState(%s)] could not stop service!", -1, product);
    }
    // Tried in every case, also when the state was unknown or the stop above succeeded.
    if (znaAdminKillService(product))
        trStreamTextFormatCstr(imp->trs, "[znaAdminKillService(%s)] service was killed", -1, product);
    else
        trStreamTextFormatCstr(imp->trs, "[znaAdminKillService(%s)] could not kill service!", -1, product);
}

// Results are stored before stateEnd asserts the end signal, so whoever is woken by the signal
// reads the final value.
void endWith(znaAdmin___FunctionPackageInstallImp *imp, PB_INT result) { imp->endResult = result; }

// Runs again on each wake-up until the upload is complete, then does all the rest in one pass.
// Every failure stores its result before moving to kEnd, where the package is removed.
InstallState stateNull(znaAdmin___FunctionPackageInstallImp *imp)
{
    PB_ASSERT(!imp->intExecute);
    // With 1000 bytes announced and 600 received the state stays as it is; the Write that reaches
    // 1000 schedules the next run. Resource mode has fileSize 0 and passes straight through.
    if (imp->fileSize != 0 && imp->received < imp->fileSize) return InstallState::kNull;
    // Must stay ahead of everything that opens the package or acts on it: dpkg-deb, the stop of
    // the service and apt-get.
    if (!znaAdmin___FunctionPackageInstallImpSignaturesCheck(imp->path, imp->signature, imp->trs)) {
        installNotable(imp, "[znaAdmin___FunctionPackageInstallImpSignaturesCheck()] signature did not match!");
        endWith(imp, ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_SIGNATURE);
        return InstallState::kEnd;
    }
    // The commands take the path in the platform's own encoding, and a path that has none cannot
    // be handed to them.
    auto encoded = pb::adopt(pbPathPlatformTryEncode(imp->path));
    if (!encoded) {
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpStateNull()] pbPathPlatformTryEncode(%o)",
                               -1, pbPathObj(imp->path));
        endWith(imp, ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_NOT_STARTED);
        return InstallState::kEnd;
    }
    const std::string file = utf8Bytes(encoded.get());
    if (imp->nameDecides) {
        // A file name says nothing about what the package holds: its own name does.
        const std::string name = packageName(imp, file);
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpStateNull()] package %s", -1,
                               pb::adopt(pbStringCreateFromCstr(name.c_str(), (PB_INT)name.size())).get());
        // The test for an empty name keeps an unreadable package from ever being taken for this
        // product.
        imp->selfUpdate = !name.empty() && name == thisProduct();
        // From this point Halt is ignored if the package turns out to be the initiator's own.
        imp->initiatorIsProduct = !name.empty() && equalText(imp->initiator, name);
        pb::replace(&imp->initiator, nullptr);
    }

    // This text goes only into the options; the arguments the command is given are built
    // separately below.
    const std::string commandText = "apt-get -y install -- " + file;
    auto options =
        pb::adopt(znaAdminExecuteOptionsCreate(pb::adopt(pbStringCreateFromCstr(commandText.c_str(), -1)).get()));
    if (imp->selfUpdate) {
        // The log sits beside the package: "/t/abc_1.deb" loses its last three characters and
        // gains "log", giving "/t/abc_1.log". In upload mode that is the upload's own directory,
        // which deletePackage leaves alone for a self-update.
        const size_t deb = file.rfind(".deb");
        if (deb != std::string::npos && deb > 0) {
            auto log = pb::adopt(pbStringCreateFromCstr((file.substr(0, file.size() - 3) + "log").c_str(), -1));
            trStreamTextFormatCstr(imp->trs, "znaAdminExecuteOptionsSetDaemonizeLog( %s )", -1, log.get());
            znaAdminExecuteOptionsSetDaemonizeLog(options.ptr(), log.get());
        }
        // Both settings are needed: the command must be detached to outlive the daemon, and must
        // hold back until the daemon has gone.
        znaAdminExecuteOptionsSetDaemonize(options.ptr(), PB_TRUE);
        znaAdminExecuteOptionsSetReplaceParent(options.ptr(), PB_TRUE);
    } else if (imp->product) {
        // Reached only when the caller named a product. If the package's own name decided,
        // imp->product is null and no service is stopped here.
        stopService(imp);
    }

    // The "--" ends apt-get's options, so whatever follows is read as a package and never as a
    // switch.
    auto argv = stringVector({"/usr/bin/apt-get", "-y", "install", "--", file});
    // Keeps debconf from asking questions, which nobody could answer as the command has no input.
    auto environment = stringVector({"DEBIAN_FRONTEND=noninteractive"});
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    imp->intExecute =
        znaAdmin___ExecuteArgvTryCreate(options.get(), argv.get(), environment.get(), 0, -1, -1, anchor.get());
    if (!imp->intExecute) {
        installNotable(imp, "[znaAdmin___FunctionPackageInstallImpStateNull()] znaAdminExecuteTryCreate failed");
        endWith(imp, ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_NOT_STARTED);
        return InstallState::kEnd;
    }
    // A self-update is not followed to its end: kInstall is never entered and no result is stored,
    // because the process that would report it is about to exit.
    if (imp->selfUpdate) {
        trStreamTextCstr(imp->trs, "znaAdmin___FunctionPackageInstallImpStateReceive(runAsDaemon): now terminating", -1);
        if (znaAdmin___FunctionPackageInstallExitFunc exitFunc = exitOverride.load()) {
            exitFunc();
            // Needed because the process survives here. The state returned next no longer matters,
            // as the finished flag turns away later runs.
            stopFollowing(imp);
            return InstallState::kNull;
        }
        mainTerminate();
        exit(0);
    }
    // Both objects wrap this installation's process, so the command's end or a new line schedules
    // another run, which continues in stateInstall.
    znaAdminExecuteEndAddSignalable(imp->intExecute, imp->signalable);
    znaAdminExecuteOutputAddAlertable(imp->intExecute, imp->alertable);
    return InstallState::kInstall;
}

// The order of the steps is what keeps lines from being lost: take what is there, register for
// more, test for the end, then take once more. If the end were tested after the last take, a line
// arriving between the two would be dropped.
InstallState stateInstall(znaAdmin___FunctionPackageInstallImp *imp)
{
    while (auto line = pb::adopt(znaAdminExecuteOutput(imp->intExecute))) {
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpStateInstall()] stdout: %s", -1,
                               line.get());
        // Moves the line to the queue that callers empty through Output, where it outlasts the
        // command object's own copy.
        znaAdmin___ExecuteLineQueueAppend(imp->output, line.get());
    }
    // The alertable fell off the alert when it fired: lines after this run come at the end.
    znaAdminExecuteOutputAddAlertable(imp->intExecute, imp->alertable);
    if (!znaAdminExecuteEnd(imp->intExecute)) return InstallState::kInstall;
    // Lines that came between the take and the end.
    while (auto line = pb::adopt(znaAdminExecuteOutput(imp->intExecute))) {
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpStateInstall()] stdout: %s", -1,
                               line.get());
        znaAdmin___ExecuteLineQueueAppend(imp->output, line.get());
    }
    // Status 0 gives 0 and status 100 gives 100. A negative result leaves endResult at
    // RESULT_NONE, or at RESULT_ABORTED after an abort. A command that still exits normally after
    // an abort therefore reports its own status.
    const PB_INT result = znaAdminExecuteEndResult(imp->intExecute);
    if (result != 0) {
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpStateInstall()] znaAdminExecute failed with %i",
                               -1, result);
        // A command that did not exit normally keeps the result it had (-1, or an abort's).
        if (result > 0) endWith(imp, result);
    } else {
        endWith(imp, 0);
    }
    return InstallState::kEnd;
}

InstallState stateEnd(znaAdmin___FunctionPackageInstallImp *imp)
{
    // Stops a further step from asserting the signal and leaving the registry a second time.
    if (imp->finished) return InstallState::kEnd;
    trStreamTextCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpStateEnd()]", -1);
    // Done before the signal, so a caller woken by it finds the package already dealt with.
    // Installations that failed early come through here too, which is how their uploads are
    // removed.
    deletePackage(imp);
    pbSignalAssert(imp->endSignal);
    stopFollowing(imp);
    return InstallState::kEnd;
}

// The rows must follow the order of the enumerators; a new state needs its enumerator and its row
// at the same position, which the assertion below checks.
constexpr pb::states::Row<InstallState, znaAdmin___FunctionPackageInstallImp> kInstallStates[] = {
    {InstallState::kNull, "znaAdmin___FunctionPackageInstallImpStateNull", stateNull},
    {InstallState::kInstall, "znaAdmin___FunctionPackageInstallImpStateInstall", stateInstall},
    {InstallState::kEnd, "znaAdmin___FunctionPackageInstallImpStateEnd", stateEnd},
};
static_assert(pb::states::ordered(kInstallStates));

void traceInstallTransition(znaAdmin___FunctionPackageInstallImp *imp, const char *line)
{
    trStreamTextCstr(imp->trs, line, -1);
}

/* Each request from outside is handled once per run, before the states step. */
void znaAdmin___FunctionPackageInstallImpProcessFunc(pbObj *argument)
{
    auto *imp = znaAdmin___FunctionPackageInstallImpFrom(argument);
    // Held for the whole run, including the wait in packageName, so Write never sees a state or
    // sink that is half changed.
    pb::MonitorGuard guard(imp->monitor);
    if (imp->finished) return;
    // Only the following stops: no result is stored, the end signal is not asserted and the
    // command is not told to abort. Once the end signal is asserted a halt has no effect.
    if (imp->extHalt && !pbSignalAsserted(imp->endSignal)) {
        trStreamTextCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpProcessFunc()] extHalt = true", -1);
        stopFollowing(imp);
        return;
    }
    if (imp->extAbort) {
        trStreamTextCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpProcessFunc()] extAbort = true", -1);
        endWith(imp, ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_ABORTED);
        // With no command there is nothing to pass the abort on to, so the states are not stepped
        // and the command is never started.
        if (!imp->intExecute) {
            stopFollowing(imp);
            return;
        }
        znaAdminExecuteAbort(imp->intExecute);
        // Cleared so that later runs, woken by output or by the end, do not send the abort again.
        // The states still step below and collect the command's remaining lines.
        imp->extAbort = false;
    }
    pb::states::run(kInstallStates, traceInstallTransition, imp, &imp->state);
}

/* The runtime's temporary directory for uploads, made when missing. */
pb::Ref<pbPath> temporaryDirectory(znaAdmin___FunctionPackageInstallImp *imp)
{
    // Returns an empty reference after tracing the cause; preparePackage then gives up.
    auto paths = pb::adopt(pbRuntimePaths());
    auto dir = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA_TEMP));
    if (!dir) {
        installNotable(imp, "[znaAdmin___FunctionPackageInstallImpCreate()] "
                            "pbRuntimePath(PB_RUNTIME_PATH_DATA_TEMP) failed!");
        return {};
    }
    pbPathAppendComponentDirectoryCstr(dir.ptr(), "znadmin", -1);
    if (!pbPathDirectoryExists(dir.get()) && !pbPathDirectoryCreate(dir.get())) {
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpCreate()] pbPathDirectoryCreate(%o) failed!",
                               -1, pbPathObj(dir.get()));
        return {};
    }
    return dir;
}

/* A directory of the upload's own (mode 0700), so that equal names never meet. */
pb::Ref<pbPath> uploadDirectory(znaAdmin___FunctionPackageInstallImp *imp, pbPath *temp)
{
    auto encoded = pb::adopt(pbPathPlatformTryEncode(temp));
    std::string pattern = encoded ? utf8Bytes(encoded.get()) : std::string();
    // Adds a separator only where it is missing: "/t/znadmin" gives "/t/znadmin/upload-XXXXXX".
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += "upload-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs the string's writable
    // buffer, and pattern holds the real directory name afterwards.
    if (!encoded || !mkdtemp(pattern.data())) {
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpCreate()] pbPathDirectoryCreate(%o) failed!",
                               -1, pbPathObj(temp));
        return {};
    }
    auto dir = pb::retain(temp);
    // Takes only what follows the last slash: "/t/znadmin/upload-a1B2c3" adds the component
    // "upload-a1B2c3".
    pbPathAppendComponentDirectoryCstr(dir.ptr(), pattern.c_str() + pattern.rfind('/') + 1, -1);
    return dir;
}

/* Resolves the resource or prepares the upload's file; false after the trace of what failed. */
bool preparePackage(znaAdmin___FunctionPackageInstallImp *imp, pbPath *optFilePath, resName *optRes)
{
    if (optRes) {
        // Kept for deletePackage, which removes the file by its resource name. It is set even if
        // the resolving below fails.
        imp->res = resNameCreateFrom(optRes);
        imp->path = resNameTryResolve(optRes);
        if (!imp->path) {
            trStreamSetNotable(imp->trs);
            trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpCreate()] resNameTryResolve(%o) failed!",
                                   -1, resNameObj(optRes));
            return false;
        }
        return true;
    }
    const PB_INT components = pbPathComponentsLength(optFilePath);
    if (components == 0) {
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpCreate()] pbPathComponentsLength(%o) == 0!",
                               -1, pbPathObj(optFilePath));
        return false;
    }
    // Only the last component of the caller's path is used: "/home/abc.deb" is written as
    // "abc.deb" inside the upload directory. It is checked before anything is created on disk.
    auto name = pb::adopt(pbPathComponentAt(optFilePath, components - 1));
    if (!znaAdmin___FunctionPackageInstallFileNameOk(name.get())) {
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpCreate()] invalid file name %s!", -1,
                               name.get());
        return false;
    }
    auto temp = temporaryDirectory(imp);
    if (!temp) return false;
    auto dir = uploadDirectory(imp, temp.get());
    if (!dir) return false;
    // Stored before the file is opened, so that a failed open still leaves deletePackage a
    // directory to remove.
    imp->uploadDir = dir.release();
    auto path = pb::retain(imp->uploadDir);
    pbPathAppendComponentFilename(path.ptr(), name.get());
    imp->path = path.release();
    imp->sink = pbPathFileOpenByteSink(imp->path);
    if (!imp->sink) {
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs, "[znaAdmin___FunctionPackageInstallImpCreate()] pbFileOpenByteSink(%o) failed!",
                               -1, pbPathObj(imp->path));
        return false;
    }
    return true;
}

/* Who asked and whose package it is (exact comparisons). Without a product, the package's own
   name decides once its signature was checked. */
void setProductFlags(znaAdmin___FunctionPackageInstallImp *imp, pbString *initiator, pbString *product)
{
    const std::string self = thisProduct();
    // A named product settles both flags at once, and stateNull then does not run dpkg-deb for the
    // name.
    if (product) {
        imp->initiatorIsProduct = initiator && utf8Bytes(initiator) == utf8Bytes(product);
        imp->selfUpdate = utf8Bytes(product) == self;
        return;
    }
    // Both flags stay false until stateNull has read the name. Until then a Halt takes effect even
    // if the package is the initiator's own.
    imp->nameDecides = true;
    imp->initiator = pb::retain(initiator).release();
}

}  // namespace

extern "C" {

// Sets up the trace stream first, as the later steps report through it, and the process last, by
// scheduling it. Fields not set here, such as received, the request flags and finished, count on
// the object starting out zeroed.
znaAdmin___FunctionPackageInstallImp *znaAdmin___FunctionPackageInstallImpCreate(pbPath *optFilePath, resName *optRes,
                                                                               PB_INT fileSize, pbString *signature,
                                                                               pbString *initiator, pbString *product,
                                                                               trAnchor *anchor)
{
    PB_ASSERT(PB_BOOL_FROM( optFilePath ) != PB_BOOL_FROM( optRes ));
    PB_ASSERT(fileSize >= 0);
    PB_ASSERT(!initiator || pbStringLength(initiator) > 0);
    auto imp = pb::adopt(znaAdmin___FunctionPackageInstallImpCreateObj());
    imp->trs = trStreamCreateCstr("ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL", -1);
    if (anchor) trAnchorComplete(anchor, imp->trs);
    imp->endSignal = pbSignalCreate();
    imp->monitor = pbMonitorCreate();
    imp->output = znaAdmin___ExecuteLineQueueCreate();
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, znaAdmin___FunctionPackageInstallImpProcessFunc,
                                      znaAdmin___FunctionPackageInstallImpObj(imp.get()),
                                      "znaAdmin___FunctionPackageInstallImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->alertable = pbAlertableCreateWithProcess(imp->process);
    imp->product = pb::retain(product).release();
    imp->signature = pb::retain(signature).release();
    imp->state = InstallState::kNull;
    imp->endResult = ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_NONE;
    // Zero makes stateNull skip the wait for bytes, whatever size was passed along with a
    // resource.
    imp->fileSize = optRes ? 0 : fileSize;

    if (!preparePackage(imp.get(), optFilePath, optRes)) {
        // Closes a file that may have been opened, and makes Write refuse. Starting in kEnd lets
        // the process clean up and assert the end signal, with the result still RESULT_NONE.
        pb::replace(&imp->sink, nullptr);
        imp->state = InstallState::kEnd;
        pbProcessSchedule(imp->process);
        return imp.release();
    }
    setProductFlags(imp.get(), initiator, product);
    // Must come before the process is scheduled: a run that ended at once would otherwise leave
    // the registry before it was entered, and the entry would stay.
    znaAdmin___AddFunctionPackageInstall(znaAdmin___FunctionPackageInstallImpObj(imp.get()));
    pbProcessSchedule(imp->process);
    return imp.release();
}

void znaAdmin___FunctionPackageInstallImpTraceCompleteAnchor(znaAdmin___FunctionPackageInstallImp *imp,
                                                             trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trs);
}

PB_BOOL znaAdmin___FunctionPackageInstallImpWrite(znaAdmin___FunctionPackageInstallImp *imp, pbBuffer *buffer)
{
    PB_ASSERT(imp);
    PB_ASSERT(buffer);
    pb::MonitorGuard guard(imp->monitor);
    // The sink is null in resource mode and after the last byte, so this one test covers both.
    if (imp->state != InstallState::kNull || !imp->sink) return PB_FALSE;
    const PB_INT length = pbBufferLength(buffer);
    // Compares with the remainder instead of adding, which cannot overflow. With 1000 announced
    // and 900 received, 100 bytes are taken and 101 are refused as a whole.
    if (length > imp->fileSize - imp->received) return PB_FALSE;
    if (!pbByteSinkWrite(imp->sink, buffer)) return PB_FALSE;
    imp->received += length;
    if (imp->received == imp->fileSize) {
        // The file has to be closed before the process is woken, as its signature is checked and
        // its contents read from disk.
        pb::replace(&imp->sink, nullptr);
        pbProcessSchedule(imp->process);
    }
    return PB_TRUE;
}

pbSignal *znaAdmin___FunctionPackageInstallImpEndSignal(znaAdmin___FunctionPackageInstallImp *imp)
{
    PB_ASSERT(imp);
    // The caller gets a reference of its own and has to release it.
    return pbSignalRetain(imp->endSignal);
}

PB_INT znaAdmin___FunctionPackageInstallImpEndResult(znaAdmin___FunctionPackageInstallImp *imp)
{
    PB_ASSERT(imp);
    return imp->endResult.load();
}

pbString *znaAdmin___FunctionPackageInstallImpOutput(znaAdmin___FunctionPackageInstallImp *imp)
{
    PB_ASSERT(imp);
    return znaAdmin___ExecuteLineQueueTake(imp->output);
}

pbAlert *znaAdmin___FunctionPackageInstallImpOutputAlert(znaAdmin___FunctionPackageInstallImp *imp)
{
    PB_ASSERT(imp);
    return znaAdmin___ExecuteLineQueueAlert(imp->output);
}

void znaAdmin___FunctionPackageInstallImpHalt(znaAdmin___FunctionPackageInstallImp *imp)
{
    PB_ASSERT(imp);
    // stopService may stop the very product that asked for the installation; the holder's end must
    // not cut the following short in that case.
    if (imp->initiatorIsProduct) return;
    imp->extHalt = true;
    pbProcessSchedule(imp->process);
}

void znaAdmin___FunctionPackageInstallImpAbort(pbObj *installation)
{
    PB_ASSERT(installation);
    auto *imp = znaAdmin___FunctionPackageInstallImpFrom(installation);
    // The flag is set before the scheduling, so the run that follows is sure to see it. The call
    // returns without waiting for that run.
    imp->extAbort = true;
    pbProcessSchedule(imp->process);
}

PB_BOOL znaAdmin___FunctionPackageInstallFileNameOk(pbString *name)
{
    PB_ASSERT(name);
    const std::string text = utf8Bytes(name);
    // The shortest name accepted is "a.deb" with 5 characters; ".deb" alone is refused. The suffix
    // is compared in lower case only.
    if (text.size() < 5 || text.size() > 255 || text.compare(text.size() - 4, 4, ".deb") != 0) return PB_FALSE;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    // A leading dot or dash is refused, so no name is hidden or looks like an option.
    if (!alnum(text[0])) return PB_FALSE;
    // Checks what lies between the first character and the suffix: for "ab.deb" just the "b". A
    // slash is not among the characters allowed, so the name cannot lead out of the upload
    // directory.
    for (size_t i = 1; i + 4 < text.size(); i++) {
        const char c = text[i];
        if (!alnum(c) && c != '.' && c != '_' && c != '+' && c != '~' && c != '-') return PB_FALSE;
    }
    return PB_TRUE;
}

void znaAdmin___FunctionPackageInstallSetExitFunc(znaAdmin___FunctionPackageInstallExitFunc exitFunc)
{
    // Null brings back the normal ending. The value is read when a self-update's command has been
    // created, so it has to be set before that.
    exitOverride.store(exitFunc);
}

}  // extern "C"
