/* The module record of every library, one row each. Each pbtest::ModuleEnvironment registers the
   check of its module's row as the test <Module>ModuleRecord.MatchesTable of its program; the check
   reads the module object the runtime loaded by name, so a library's record, accessor, version
   marker and component list are seen as a program sees them. A component added to a list joins
   its row; one whose hooks are misspelt shows as absent. */
#include <ctype.h>
#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_component.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"
#include "zn_product.h"

namespace {

/* A library's component list as its accessor <m>___ModuleComponent reports it: the names in
   start-up order, the ones whose hooks the build lacks, and the order each stop hook runs them in
   (pb's runtime stops in its shutdown). Blank-separated names. */
struct Components {
    // Empty means that the module has no component list; checkComponents then expects no accessor
    // and leaves the other four fields unread.
    const char *startup = "";
    // A subset of startup, in the same order: run puts an absent name in both lists. Every row
    // expects none.
    const char *absent = "";
    // A name here may come up again in a later stop hook: Firewall of misc stands in halt,
    // shutdown and shutdownWait.
    const char *halt = "";
    // Not always the reverse of startup, so it has to be written out: rfc stops in reverse, while
    // dbg stops in its start-up order.
    const char *shutdown = "";
    // A component may take part in no stop hook at all, as VaultLoad of cry does, so the stop
    // lists together need not cover startup.
    const char *shutdownWait = "";
};

// The expected values for one module, compared with the loaded object by checkRecord. The rows are
// filled by position, so a field added in the middle shifts the values of every row that reaches
// it.
struct ModuleRow {
    // Also the stem of the exported symbols: rfc leads to rfcModule, rfc___module,
    // rfc___ModuleComponent and rfc___module_version_string.
    const char *name;
    const char *description;
    std::vector<std::string> deps;
    // Each module named here has this module among its own deps, as trio has tr. The check takes
    // one row at a time and does not compare the two.
    std::vector<std::string> exts;
    // One flag stands for both pointers, so a module has to have both hooks or neither. It says
    // nothing of components: pb has false here and still a full component list.
    bool hooks;  // start-up and shutdown
    const char *version = "0.0";
    // In this table the flag is true exactly where components.halt has names, but nothing here
    // ties the two together: the flag is compared with the haltFunc pointer, the names with the
    // accessor. The same goes for shutdownWait.
    bool halt = false;
    bool shutdownWait = false;
    Components components = {};  // none: the library has no list and no accessor
    bool personality = false;
};

// The rows may stand in any order, since TestBody looks them up by name and each test checks one
// row. Inside the braces of components, a hook left out keeps its empty default and is then
// expected to run nothing. The long lists are adjacent literals that the compiler joins, so each
// piece but the last must end in a blank: without it "Vector " and "Dict" would become the one
// name VectorDict.
const ModuleRow kModules[] = {
    {"pb", "Platform Independent System Base", {}, {}, false, "0.0", false, false,
     {
         .startup = "RuntimeVersion Mem Unique Timestamp Obj StackTrace ExecEncapsulate String Buffer Vector "
                    "Dict Generation FormatFlags Format BoxedNull BoxedBool StoreHints StoreValueHints "
                    "StoreValue StoreEncoding Store StoreDecodeErrorCode Time Timezone Random RuntimeFlags "
                    "RuntimePath RuntimeOs RuntimeHardware RuntimeVariant UnicodeNormalForm UnicodeGenc "
                    "UnicodeCccv UnicodeCdmt UnicodeScript CharsetFlags Charset PathFlags "
                    "PathDirectoryListFlags Path HeaderDecodeErrorCode MessageLevel NlfFlags "
                    "RuntimeComputerName RuntimeComputerInfo RuntimeUserInformation JsonFlags JsonType "
                    "JsonDecodeErrorCode JsonValue JsonOptions TagColor TagMatchType TagRewriteOperationType "
                    "TagSet RuntimePlatform Abort ThreadPriority Thread Timer ProcessSystemMode "
                    "ProcessPriority ProcessStatisticsFlags ProcessStatisticsDb ProcessSystem RuntimeSessions",
         .shutdown = "RuntimeSessions ProcessSystem ProcessStatisticsDb ProcessStatisticsFlags ProcessPriority "
                     "ProcessSystemMode Timer Thread ThreadPriority Abort RuntimePlatform TagColor "
                     "TagMatchType TagRewriteOperationType TagSet JsonOptions JsonValue JsonDecodeErrorCode "
                     "JsonType JsonFlags RuntimeUserInformation RuntimeComputerInfo RuntimeComputerName "
                     "NlfFlags MessageLevel HeaderDecodeErrorCode Path PathDirectoryListFlags PathFlags "
                     "Charset CharsetFlags UnicodeScript UnicodeCdmt UnicodeCccv UnicodeGenc "
                     "UnicodeNormalForm RuntimeVariant RuntimeHardware RuntimeOs RuntimePath RuntimeFlags "
                     "Random Timezone Time StoreDecodeErrorCode Store StoreEncoding StoreValue "
                     "StoreValueHints StoreHints BoxedBool BoxedNull Format FormatFlags Generation Dict "
                     "Vector Buffer String ExecEncapsulate StackTrace Obj Timestamp Unique Mem RuntimeVersion"}},
    {"rfc", "Various RFCs", {"pb"}, {}, true, "0.0", false, false,
     {
         .startup = "BaseEncodingEnum BaseEncodingNames BaseFlags CrcAlgorithm QuopFlags",
         .shutdown = "QuopFlags CrcAlgorithm BaseFlags BaseEncodingNames BaseEncodingEnum"}},
    {"iri", "Internationalized Resource Identifiers", {"pb"}, {}, false},
    {"tr", "Trace", {"pb"}, {"trio"}, true, "0.0", false, false,
     {
         .startup = "StreamFlag PropertyValueType Stream System TimeSync",
         .shutdown = "TimeSync System Stream PropertyValueType StreamFlag"}},
    {"unix", "Unix Platform Functionality", {"pb", "tr"}, {}, true, "0.0", false, true,
     {
         .startup = "Sigpipe FileFlags FilePollStatus ProcessFlags ProcessChildImp Term FilePollThreads",
         .shutdown = "FilePollThreads",
         .shutdownWait = "Term ProcessChildImp ProcessFlags FilePollStatus FileFlags Sigpipe"}},
    {"in", "Internetworking", {"cs", "iri", "pb", "rfc", "tr", "unix"}, {}, true, "20.0", false, true,
     {
         .startup = "AddressVersion Flags StackCs Csupdate20130104 Csupdate20171013 Csupdate20180703 "
                    "Csupdate20190306 Csupdate20200204 Csupdate20200219 FilterCs FilterEntryFlags DnsQueryImp ImpDns "
                    "ImpQos MapStackBackend MapStackCs MapStaticMapResult MapStaticStackBackend "
                    "MapStaticStackCs NwAddressType NwInterfaceStatus NwInterfaceFlags NwInterfaces NwStackCs "
                    "QosDefaults QosLayer2Pcp QosStackCs QosWindowsTrafficType TcpFlags TcpChannelUnix "
                    "TcpChannelListenerUnix UdpFlags UdpChannelUnix ModuleBackend",
         .shutdown = "ModuleBackend UdpChannelUnix TcpChannelListenerUnix QosStackCs NwInterfaces NwStackCs "
                     "MapStaticStackCs MapStaticStackBackend MapStackCs FilterCs StackCs",
         .shutdownWait = "UdpFlags TcpChannelUnix TcpFlags QosWindowsTrafficType QosLayer2Pcp QosDefaults "
                         "NwInterfaces NwInterfaceFlags NwInterfaceStatus NwAddressType MapStaticMapResult "
                         "MapStackBackend ImpQos ImpDns DnsQueryImp FilterEntryFlags Csupdate20200219 Csupdate20200204 "
                         "Csupdate20190306 Csupdate20180703 Csupdate20171013 Csupdate20130104 Flags "
                         "AddressVersion"}},
    {"openssl", "OpenSSL Wrapper", {"pb"}, {}, true, "0.0", false, false,
     {
         .startup = "UserInformation",
         .shutdown = "UserInformation"}},
    {"bn", "Big Numbers", {"openssl", "pb"}, {}, false},
    {"cry", "Cryptography", {"bn", "cs", "in", "openssl", "pb", "rfc", "tr"}, {}, true, "0.2", true, true,
     {
         .startup = "AesMode AesOperation HashAlgorithm PkeyEcNamedCurve PkeyType UuidStringFlags UuidVariant "
                    "UuidVersion VaultItemType Vault X509System X509StackIdentityMode X509StackTrustMode "
                    "X509PolicyFlags X509ExtendedKeyUsage X509KeyUsage X509NetscapeCertType X509SanType "
                    "X509TNAuthListEntryType X509StackCs VaultLoad",
         .halt = "X509System Vault",
         .shutdownWait = "X509StackCs X509TNAuthListEntryType X509SanType X509NetscapeCertType X509KeyUsage "
                         "X509ExtendedKeyUsage X509PolicyFlags X509StackTrustMode X509StackIdentityMode X509System "
                         "Vault VaultItemType UuidVersion UuidVariant UuidStringFlags PkeyType PkeyEcNamedCurve "
                         "HashAlgorithm AesOperation AesMode"}},
    {"cs", "Configuration and Status", {"pb", "rfc", "tr"}, {"zna_admin", "misc"}, true, "6.0", true, true,
     {
         .startup = "ModuleTrStream StatusReporter ModuleStatusReporter ModuleRegion ModuleOptions "
                    "StatusItemType ConditionRulesetOperator ConditionRuleOperator SchedulerInterval "
                    "SchedulerScheduleFlags WrappedMode Update UpdateObject ObjectTable SortTable ModuleTable "
                    "UpdateTable ControlTerminateDb Config StartupComplete ConditionCs WrappedCs StubCs "
                    "ModuleCs SchedulerCs Update20000101 Update20240402",
         .halt = "ObjectTable",
         .shutdown = "Update20240402 Update20000101 SchedulerCs ModuleCs StubCs WrappedCs ConditionCs "
                     "StartupComplete Config ControlTerminateDb UpdateTable ModuleTable SortTable ObjectTable "
                     "UpdateObject Update ModuleOptions ModuleStatusReporter",
         .shutdownWait = "WrappedMode SchedulerScheduleFlags SchedulerInterval ConditionRuleOperator "
                         "ConditionRulesetOperator StatusItemType ModuleRegion StatusReporter ModuleTrStream"}},
    {"res", "Resource access, file upload and download", {"ipc", "pb"}, {}, true, "0.0", false, false,
     {
         .startup = "Root IpcFile",
         .shutdown = "IpcFile Root"},
     true},
    {"dbg", "Debugging", {"ipc", "pb", "trio"}, {}, true, "0.0", false, false,
     {
         .startup = "IpcAbort IpcProcesses IpcStatistics IpcTrace",
         .shutdown = "IpcAbort IpcProcesses IpcStatistics IpcTrace"}},
    {"csipc", "IPC bindings for Configuration and Status", {"cs", "ipc", "pb", "tr"}, {}, true, "3.0", true, true,
     {
         .startup = "FunctionControl FunctionModule FunctionObject FunctionSort FunctionUpdate ExecuteControl "
                    "StatusServer",
         .halt = "StatusServer",
         .shutdown = "ExecuteControl FunctionUpdate FunctionSort FunctionObject FunctionModule FunctionControl",
         .shutdownWait = "StatusServer"}},
    {"trio", "Trace Input/Output", {"cs", "ipc", "pb", "res", "tr"}, {}, true, "8.1", false, true,
     {
         .startup = "ModuleDomain Flags Version Csupdate20140123 FileCs IpcExecute IpcFunctions SplitCs",
         .shutdown = "SplitCs IpcFunctions IpcExecute FileCs Csupdate20140123",
         .shutdownWait = "Version Flags ModuleDomain"}},
    {"ins", "Secure Internetworking", {"cry", "cs", "in", "openssl", "pb", "rfc", "tr"}, {}, true, "2.0", false, true,
     {
         .startup = "Mode DtlsFlags DtlsBioMethod DtlsOpensslContextIds DtlsSrtpProfileFlags DtlsChannelSslIndex "
                    "StackDefaults StackCryX509StackFallbackMode StackFlags StackCertificateFlags "
                    "StackOpensslSecurityLevel StackCs StackDtlsSrtp TlsSessionIdContext TlsChannelSslIndex "
                    "Csupdate20220401 Csupdate20220915",
         .shutdown = "StackDtlsSrtp StackCs",
         .shutdownWait = "Csupdate20220915 Csupdate20220401 TlsChannelSslIndex TlsSessionIdContext "
                         "StackOpensslSecurityLevel StackCertificateFlags StackFlags StackCryX509StackFallbackMode "
                         "StackDefaults DtlsChannelSslIndex DtlsSrtpProfileFlags DtlsOpensslContextIds DtlsBioMethod "
                         "DtlsFlags Mode"}},
    {"ipc", "Inter-process Communication", {"cry", "cs", "in", "ins", "pb", "tr"},
     {"zna_admin", "csipc", "dbg", "main", "res", "trio"}, true, "5.0", true, true,
     {
         .startup = "Transport SessionHaltSignal FunctionTable Builtins ServerSort ClientSort ExecuteTable "
                    "ControllableFeatures ControllableTable ControlNotifyFlags ControlServerSessionTable "
                    "ControlFunctions Csupdate AccessProbeIpc",
         .halt = "ControllableTable SessionHaltSignal",
         .shutdown = "AccessProbeIpc Csupdate ControlFunctions ControllableTable ExecuteTable ClientSort "
                     "ServerSort Builtins FunctionTable Transport",
         .shutdownWait = "ControlServerSessionTable ControlNotifyFlags ControllableFeatures SessionHaltSignal"},
     true},
    {"main", "Main Program", {"cs", "ipc", "pb", "tr"}, {}, true, "1.0", true, true,
     {
         .startup = "ModuleTrace ModuleDomain ModuleStatus ConfigFlags ConfigTaskType ControlFlags ControlState "
                    "ControlDb Terminate IpcPlainRequestType IpcControl IpcExecute IpcFunctions ModuleOptions",
         .halt = "IpcControl",
         .shutdown = "IpcFunctions IpcExecute",
         .shutdownWait = "ModuleOptions IpcControl IpcPlainRequestType Terminate ControlDb ControlState ControlFlags "
                         "ConfigTaskType ConfigFlags ModuleStatus ModuleDomain ModuleTrace"},
     true},
    {"misc", "various functionaliy", {"cry", "cs", "in", "ins", "ipc", "pb", "tr"}, {}, true, "1.0", true, true,
     {
         .startup = "PasswordVerificationFlags KeyboardStrings TimeDaysFlags TimeReporterCs TimezoneIpc "
                    "Firewall Virtualization ProbeTlsIpc OdbcInfoIpc",
         .halt = "Firewall",
         .shutdown = "OdbcInfoIpc ProbeTlsIpc Virtualization Firewall TimezoneIpc TimeReporterCs "
                     "TimeDaysFlags KeyboardStrings PasswordVerificationFlags",
         .shutdownWait = "Firewall"},
     true},
    {"zna_admin", "zentrel Administration",
     {"cry", "cs", "in", "ipc", "iri", "main", "misc", "pb", "res", "rfc", "tr", "trio"}, {}, true, "0.0", true, true,
     {
         .startup = "TempDirectory ExecuteRegistry InstallRegistry ServiceState UserState NetworkDeviceState "
                    "Capabilities "
                    "ShutdownType ShutdownIpc CapabilitiesIpc TimezoneIpc VersionsIpc HostnameIpc "
                    "AdminUserIpc SshdIpc RexecFunctionBackend RemoteExecute "
                    "RexecFunctionBackendSystemUpdate RexecFunctionBackendPackageInstall RexecFunctions "
                    "CarpState RepositoryProxyIpc CertificateStoreUser CertificateStoreLocation "
                    "CertificateStoreIpc FileSystemStatsIpc",
         .absent = "",
         .halt = "InstallRegistry ExecuteRegistry",
         .shutdown = "FileSystemStatsIpc CertificateStoreIpc CertificateStoreLocation CertificateStoreUser "
                     "RepositoryProxyIpc CarpState RexecFunctions RexecFunctionBackendPackageInstall "
                     "RexecFunctionBackendSystemUpdate RemoteExecute RexecFunctionBackend SshdIpc "
                     "AdminUserIpc HostnameIpc VersionsIpc TimezoneIpc CapabilitiesIpc ShutdownIpc "
                     "ShutdownType Capabilities NetworkDeviceState UserState ServiceState ExecuteRegistry",
         .shutdownWait = "InstallRegistry"},
     true},
};

// Turns a vector of pb strings into std::strings. It takes the vector over, so the caller passes
// the result of a call straight in and keeps no hold on it; the text is copied out before vec goes
// out of scope.
std::vector<std::string> names(pbVector *adopted)
{
    auto vec = pb::adopt(adopted);
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        out.push_back(pbtest::utf8(pbStringFrom(pbVectorBacking(vec.get())[i])));
    return out;
}

// Rebuilds the record's own form of a list: {"pb", "tr"} gives "pb tr" and an empty list gives "".
std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const auto &item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

/* A symbol of the loaded libraries by its C name. */
template <class T>
T *symbol(const std::string &name)
{
    // dlsym gives the address of the symbol, or null if no library in the global scope exports it;
    // the callers' checks cover that case. For a variable, T is the variable's own type, so a char
    // pointer comes back as a pointer to that pointer.
    return reinterpret_cast<T *>(dlsym(RTLD_DEFAULT, name.c_str()));
}

// The extraction skips runs of blanks, so an empty list in the table gives an empty vector, which
// equals the result of a hook that runs no component.
std::vector<std::string> words(const char *text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

using ComponentAccessor = const char *(PB_INT hook, PB_INT step, PB_BOOL *present);

/* The names of one hook's run; the absent ones of the start-up run go to *absent. */
std::vector<std::string> run(ComponentAccessor *at, pb::Component::Hook hook, std::vector<std::string> *absent)
{
    std::vector<std::string> out;
    PB_BOOL present = PB_TRUE;
    // The accessor is asked for steps 0, 1, 2 and so on until it returns null. For rfc the
    // start-up run reads BaseEncodingEnum at step 0 to QuopFlags at step 4 and ends at step 5.
    for (PB_INT step = 0; const char *name = at(hook, step, &present); step++) {
        // An absent component still takes up a step and is listed, so a missing hook shows in
        // absent without shifting the names after it.
        out.push_back(name);
        if (absent && !present) absent->push_back(name);
    }
    return out;
}

// Compares both ways: a module with an accessor but an empty row fails, and so does a filled row
// whose module has no accessor.
void checkComponents(const std::string &name, const Components &row)
{
    auto at = symbol<ComponentAccessor>(name + "___ModuleComponent");
    if (!*row.startup) {
        EXPECT_FALSE(at) << name << " has a component list its row lacks";
        return;
    }
    // Fatal, as the next lines call through the pointer. It leaves only this function, and
    // checkRecord goes on with the version marker.
    ASSERT_TRUE(at) << name << "___ModuleComponent is not exported";
    std::vector<std::string> absent;
    // This run also fills absent, so it has to come before the comparison of absent below.
    EXPECT_EQ(run(at, pb::Component::kStartup, &absent), words(row.startup));
    EXPECT_EQ(absent, words(row.absent));
    EXPECT_EQ(run(at, pb::Component::kHalt, nullptr), words(row.halt));
    EXPECT_EQ(run(at, pb::Component::kShutdown, nullptr), words(row.shutdown));
    EXPECT_EQ(run(at, pb::Component::kShutdownWait, nullptr), words(row.shutdownWait));
}

// Looks the module up as the runtime knows it, then compares identity, record, hooks, components
// and marker with the row. Assertions that guard a pointer are fatal; the rest are EXPECTs, so one
// run can show several differences of a module.
void checkRecord(const ModuleRow &row)
{
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    pb::Ref<pbString> moduleName = pb::adopt(pbStringCreateFromCstr(row.name, -1));
    // The lookup reads the runtime's state, so the module has to be loaded before the test body
    // runs; a null result ends the check.
    pb___Module *module = pbRuntimeModule(moduleName.get());
    ASSERT_TRUE(module) << "not loaded";
    auto accessor = symbol<pb___Module *(void)>(name + "Module");
    ASSERT_TRUE(accessor) << name << "Module is not exported";
    // The accessor, the exported object and the runtime's entry must be one address. Equal
    // contents would not do: code that reaches the module through its accessor and code that asks
    // the runtime have to share one object.
    EXPECT_EQ(accessor(), module);
    EXPECT_EQ(symbol<pb___Module>(name + "___module"), module);
    EXPECT_TRUE(pb___ModuleCheckCompatibility(module));

    const pb___ModuleRecord *record = module->moduleRecord;
    EXPECT_EQ(pbtest::textOf(pbModuleName(module)), name);
    EXPECT_EQ(pbtest::textOf(pbModuleDescription(module)), row.description);
    EXPECT_STREQ(record->version, row.version);
    // The record keeps each list as one text, while the functions below give it split into names.
    // Both forms are checked, order included: for unix "pb tr" and the names pb and tr.
    EXPECT_EQ(record->deps, joined(row.deps));
    EXPECT_EQ(record->exts, joined(row.exts));
    EXPECT_EQ(names(pbModuleDependenciesModuleNamesVector(module)), row.deps);
    EXPECT_EQ(names(pbModuleExtensionsModuleNamesVector(module)), row.exts);
    // The macros have the values this test was compiled with, so a library built with another
    // product name or version fails here.
    EXPECT_STREQ(record->productName, ZN_PRODUCT_NAME);
    EXPECT_EQ(record->productVersionMajor, ZN_PRODUCT_VERSION_MAJOR);
    EXPECT_EQ(record->productVersionMinor, ZN_PRODUCT_VERSION_MINOR);
    EXPECT_EQ(record->productVersionRelease, ZN_PRODUCT_VERSION_RELEASE);

    EXPECT_EQ(module->startupFunc != nullptr, row.hooks);
    EXPECT_EQ(module->shutdownFunc != nullptr, row.hooks);
    EXPECT_EQ(module->haltFunc != nullptr, row.halt);
    EXPECT_EQ(module->shutdownWaitFunc != nullptr, row.shutdownWait);
    EXPECT_EQ(pbModuleHasPersonality(module), row.personality);
    checkComponents(name, row.components);

    // The marker a version search in the binary finds: product, then module and version.
    auto marker = symbol<const char *const>(name + "___module_version_string");
    // Fatal, since the marker is read next. The symbol is a pointer variable, so marker points to
    // that pointer and one dereference gives the text.
    ASSERT_TRUE(marker);
    const std::string text = *marker;
    // rfind with position 0 tries only the start of the text: it returns 0 if the prefix is there
    // and npos otherwise.
    EXPECT_EQ(text.rfind("###QJ_VERSION### zentrelad-" ZN_PRODUCT_VERSION_TEXT " (", 0), 0u) << text;
    // From the first closing bracket to the end the text must match exactly, so for rfc it is "),
    // rfc 0.0". What stands between the brackets is not compared.
    EXPECT_EQ(text.substr(text.find(')')), "), " + name + " " + row.version) << text;
}

// Carries the module name as data, which lets one class serve every module; gtest makes each
// instance through the factory in registerModuleRecordTest instead of a TEST macro.
class ModuleRecordTest : public ::testing::Test {
public:
    explicit ModuleRecordTest(std::string module) : module_(std::move(module)) {}

    void TestBody() override
    {
        const ModuleRow *row = nullptr;
        for (const auto &r : kModules)
            if (module_ == r.name) row = &r;
        // A module without a row fails instead of passing unchecked, so a new module needs a row
        // as soon as its test is registered.
        ASSERT_TRUE(row) << module_ << " has no row in the module table";
        checkRecord(*row);
    }

private:
    std::string module_;
};

}  // namespace

namespace pbtest {

// Has to be called before RUN_ALL_TESTS, as gtest requires of RegisterTest. The factory runs only
// when the test does, so the lambda captures the name by value; its declared return type tells
// gtest the fixture class.
void registerModuleRecordTest(const std::string &module)
{
    std::string suite = module + "ModuleRecord";
    // cry gives CryModuleRecord. The cast matters because toupper is undefined for negative char
    // values other than EOF, and the fixed ending means that suite[0] is there even for an empty
    // name.
    suite[0] = (char)toupper((unsigned char)suite[0]);
    ::testing::RegisterTest(suite.c_str(), "MatchesTable", nullptr, module.c_str(), __FILE__, __LINE__,
                            [module]() -> ModuleRecordTest * { return new ModuleRecordTest(module); });
}

}  // namespace pbtest
