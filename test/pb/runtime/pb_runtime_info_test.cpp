/* Runtime information: the three enumerations, the build's own values, the information store
   against the system's tools, processor descriptions from fixture files in a private mount
   namespace, and user information. */
#include "pb/runtime/pb_runtime_info.h"

#include <stdio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_computer_info.h"
#include "pb/runtime/pb_runtime_computer_info_private.h"
#include "pb/runtime/pb_runtime_hardware.h"
#include "pb/runtime/pb_runtime_os.h"
#include "pb/runtime/pb_runtime_user_information.h"
#include "pb/runtime/pb_runtime_variant.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/runtime/pb_runtime_version_private.h"
#include "pb_runtime_child.h"
#include "support/pb_test_support.h"

namespace pb_runtime_info_test {

namespace {

using pbtest::textOf;

// The temporary holder in str(x).get() lives until the end of the full expression, so the raw
// pointer is good for the call it is passed to and must not be kept beyond that statement. Tests
// that need a string for longer keep the holder in a variable.
pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

/* A command's standard output without the final newline. */
std::string commandOutput(const std::string &command)
{
    std::string out;
    // popen runs the command through the shell and connects only its standard output, so error
    // messages do not get into the compared text. The exit status is not looked at: a command that
    // fails shows up as a text that does not match.
    FILE *p = popen(command.c_str(), "r");
    if (!p) return "(popen)";
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string trimmed(std::string text)
{
    const char *blanks = " \t\r\n\v\f";
    // For a text of blanks only, find_first_not_of gives npos and this erases everything. The next
    // line then finds nothing either, and npos + 1 wraps to 0, so it erases from 0 of an empty
    // string, which is allowed.
    text.erase(0, text.find_first_not_of(blanks));
    text.erase(text.find_last_not_of(blanks) + 1);
    return text;
}

TEST(RuntimeInfoTest, OsTable)
{
    // One row for each kind of system: the constant, its three texts and the expected answers of
    // the five predicates. MacOSX is the row that counts as Unix without being Linux, and Debian
    // and RHEL exclude each other while both are Linux. Ubuntu counts as Debian.
    struct Row {
        PB_INT os;
        const char *name, *identifier, *friendly;
        bool windows, linux_, debian, rhel, unix_;
    };
    const Row rows[] = {
        {PB_RUNTIME_OS_WINDOWS, "PB_RUNTIME_OS_WINDOWS", "windows", "Windows", true, false, false, false, false},
        {PB_RUNTIME_OS_DEBIAN_9, "PB_RUNTIME_OS_DEBIAN_9", "debian9", "Debian 9", false, true, true, false, true},
        {PB_RUNTIME_OS_DEBIAN_13, "PB_RUNTIME_OS_DEBIAN_13", "debian13", "Debian 13", false, true, true, false, true},
        {PB_RUNTIME_OS_UBUNTU_2204, "PB_RUNTIME_OS_UBUNTU_2204", "ubuntu2204", "Ubuntu 22.04", false, true, true, false,
         true},
        {PB_RUNTIME_OS_RHEL_10, "PB_RUNTIME_OS_RHEL_10", "rhel10", "RHEL 10", false, true, false, true, true},
        {PB_RUNTIME_OS_MACOSX, "PB_RUNTIME_OS_MACOSX", "macosx", "MacOSX", false, false, false, false, true},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(textOf(pbRuntimeOsToString(r.os)), r.name);
        EXPECT_EQ(pbRuntimeOsFromString(str(r.name).get()), r.os);
        EXPECT_EQ(textOf(pbRuntimeOsToIdentifier(r.os)), r.identifier);
        EXPECT_EQ(pbRuntimeOsFromIdentifier(str(r.identifier).get()), r.os);
        EXPECT_EQ(textOf(pbRuntimeOsFriendlyName(r.os)), r.friendly);
        // The predicates return an integer, so != 0 reduces the answer to a bool before it is
        // compared with the column; any nonzero value passes as true.
        EXPECT_EQ(pbRuntimeOsIsWindows(r.os) != 0, r.windows) << r.identifier;
        EXPECT_EQ(pbRuntimeOsIsLinux(r.os) != 0, r.linux_) << r.identifier;
        EXPECT_EQ(pbRuntimeOsIsDebian(r.os) != 0, r.debian) << r.identifier;
        EXPECT_EQ(pbRuntimeOsIsRhel(r.os) != 0, r.rhel) << r.identifier;
        EXPECT_EQ(pbRuntimeOsIsUnix(r.os) != 0, r.unix_) << r.identifier;
    }
    // Identifiers match exactly.
    for (const char *bad : {"Debian13", "debian 13", "debian13 ", "", "DEBIAN13", "PB_RUNTIME_OS_DEBIAN_13"})
        EXPECT_EQ(pbRuntimeOsFromIdentifier(str(bad).get()), -1) << bad;
    // Constant names and identifiers are two separate vocabularies: pbRuntimeOsFromString knows
    // only the former, as pbRuntimeOsFromIdentifier knows only the latter. An unknown text gives
    // -1, whereas a null pointer aborts.
    EXPECT_EQ(pbRuntimeOsFromString(str("debian13").get()), -1);
    // Every identifier and friendly name is distinct and the identifiers go both ways.
    for (PB_INT os = 0; os <= 13; os++)
        EXPECT_EQ(pbRuntimeOsFromIdentifier(pb::adopt(pbRuntimeOsToIdentifier(os)).get()), os);
}

// Samples the table of supported pairs at places where neighbours differ: RISC-V is refused for
// Debian 11 and accepted for Debian 13, and Ubuntu 24.04 takes x32 but not arm64. A change to the
// supported systems or hardware has to be reflected here.
TEST(RuntimeInfoTest, OsHardwareColumns)
{
    EXPECT_FALSE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_DEBIAN_11, PB_RUNTIME_HARDWARE_RISCV64));
    EXPECT_TRUE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_DEBIAN_13, PB_RUNTIME_HARDWARE_RISCV64));
    EXPECT_TRUE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_DEBIAN_9, PB_RUNTIME_HARDWARE_RPI2));
    EXPECT_TRUE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_WINDOWS, PB_RUNTIME_HARDWARE_ARM64));
    EXPECT_FALSE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_WINDOWS, PB_RUNTIME_HARDWARE_ARMHF));
    EXPECT_TRUE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_UBUNTU_2404, PB_RUNTIME_HARDWARE_X32));
    EXPECT_FALSE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_UBUNTU_2404, PB_RUNTIME_HARDWARE_ARM64));
    EXPECT_TRUE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_RHEL_9, PB_RUNTIME_HARDWARE_X64));
    EXPECT_FALSE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_RHEL_9, PB_RUNTIME_HARDWARE_X32));
    // Support and platform names are independent: Windows supports ARM64 above, yet has no
    // platform name for any hardware. Where HasHardwarePlatformName is false, the name itself is a
    // null pointer and not an abort.
    for (PB_INT hw = 0; hw <= 6; hw++) {
        EXPECT_FALSE(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_MACOSX, hw));
        EXPECT_FALSE(pbRuntimeOsHasHardwarePlatformName(PB_RUNTIME_OS_WINDOWS, hw));
        EXPECT_EQ(pbRuntimeOsHardwarePlatformName(PB_RUNTIME_OS_WINDOWS, hw), nullptr);
        EXPECT_EQ(pbRuntimeOsHardwarePlatformName(PB_RUNTIME_OS_MACOSX, hw), nullptr);
    }
    // Indexed by the hardware value, so the order must follow the enumeration. Values 2, 3 and 4
    // (rpi2, rpi3 and armhf) share the name "armhf", so a platform name does not lead back to a
    // single hardware value.
    const std::array<const char *, 7> platform = {"i386", "amd64", "armhf", "armhf", "armhf", "arm64", "riscv64"};
    for (PB_INT hw = 0; hw <= 6; hw++)
        for (PB_INT os = 1; os <= 12; os++) {
            // The name depends on the hardware alone: for values 1 to 12 of the system, the same
            // hw gives the same text. Windows and MacOSX, which have no names, are the two valid
            // values outside that range.
            EXPECT_TRUE(pbRuntimeOsHasHardwarePlatformName(os, hw));
            EXPECT_EQ(textOf(pbRuntimeOsHardwarePlatformName(os, hw)), platform[hw]) << os << " " << hw;
        }
}

TEST(RuntimeInfoTest, HardwareAndVariantTables)
{
    struct Hw {
        const char *identifier, *friendly;
        bool intel, arm, riscv;
    };
    // The position in the array is the hardware value that the loop below passes, so a new entry
    // must go where its constant falls in the enumeration, and the loop bound must grow with it.
    const Hw hws[] = {{"x32", "x86 (32 bit)", true, false, false},
                      {"x64", "x86 (64 bit)", true, false, false},
                      {"rpi2", "Raspberry Pi 2", false, true, false},
                      {"rpi3", "Raspberry Pi 3", false, true, false},
                      {"armhf", "Generic ARM (armhf)", false, true, false},
                      {"arm64", "Generic ARM (arm64)", false, true, false},
                      {"riscv64", "Generic RISC-V", false, false, true}};
    for (PB_INT hw = 0; hw <= 6; hw++) {
        const auto &h = hws[hw];
        EXPECT_EQ(textOf(pbRuntimeHardwareToIdentifier(hw)), h.identifier);
        EXPECT_EQ(pbRuntimeHardwareFromIdentifier(str(h.identifier).get()), hw);
        EXPECT_EQ(textOf(pbRuntimeHardwareFriendlyName(hw)), h.friendly);
        EXPECT_EQ(pbRuntimeHardwareIsIntel(hw) != 0, h.intel) << hw;
        EXPECT_EQ(pbRuntimeHardwareIsArm(hw) != 0, h.arm) << hw;
        EXPECT_EQ(pbRuntimeHardwareIsRiscv(hw) != 0, h.riscv) << hw;
        EXPECT_TRUE(pbRuntimeHardwareIsLittleEndian(hw));
        EXPECT_FALSE(pbRuntimeHardwareIsBigEndian(hw));
        // The constant's name is only checked for coming back to the same value here; the spelling
        // is pinned for one value, RPI3, after the loop.
        EXPECT_EQ(pbRuntimeHardwareFromString(pb::adopt(pbRuntimeHardwareToString(hw)).get()), hw);
    }
    EXPECT_EQ(textOf(pbRuntimeHardwareToString(PB_RUNTIME_HARDWARE_RPI3)), "PB_RUNTIME_HARDWARE_RPI3");
    EXPECT_EQ(pbRuntimeHardwareFromIdentifier(str("X64").get()), -1);
    // "amd64" is the platform name of x64, not its identifier, so the lookup refuses it. The line
    // before shows that case matters too.
    EXPECT_EQ(pbRuntimeHardwareFromIdentifier(str("amd64").get()), -1);

    // The columns are the constant's name, the identifier and the friendly name; the row number is
    // the variant's value.
    const char *variants[][3] = {{"PB_RUNTIME_VARIANT_RELEASE", "release", "Release"},
                                 {"PB_RUNTIME_VARIANT_DEBUG", "debug", "Debug"},
                                 {"PB_RUNTIME_VARIANT_PROFILE", "profile", "Profile"},
                                 {"PB_RUNTIME_VARIANT_CHECK", "check", "Check"}};
    for (PB_INT var = 0; var <= 3; var++) {
        EXPECT_EQ(textOf(pbRuntimeVariantToString(var)), variants[var][0]);
        EXPECT_EQ(pbRuntimeVariantFromString(str(variants[var][0]).get()), var);
        EXPECT_EQ(textOf(pbRuntimeVariantToIdentifier(var)), variants[var][1]);
        EXPECT_EQ(pbRuntimeVariantFromIdentifier(str(variants[var][1]).get()), var);
        EXPECT_EQ(textOf(pbRuntimeVariantFriendlyName(var)), variants[var][2]);
    }
    // "Release" is the friendly name of variant 0. It differs from the identifier "release" only
    // in its first letter, and that is enough for -1.
    EXPECT_EQ(pbRuntimeVariantFromIdentifier(str("Release").get()), -1);
}

// EXPECT_DEATH runs each call in a child process, so the abort does not end the test program. The
// values 14, 7 and 4 are the first ones past the systems, hardware and variants, and -1 lies just
// below. Each expected report names the source file and the condition that failed, so adding an
// enumeration value means moving these numbers up.
TEST(RuntimeInfoDeathTest, InvalidValuesAbort)
{
    EXPECT_DEATH(pbRuntimeOsFriendlyName(14), pbtest::abortReport("source/pb/runtime/pb_runtime_os", "PB_RUNTIME_OS_OK( os )"));
    EXPECT_DEATH(pbRuntimeOsIsLinux(-1), pbtest::abortReport("source/pb/runtime/pb_runtime_os", "PB_RUNTIME_OS_OK( os )"));
    EXPECT_DEATH(pbRuntimeOsSupportsHardware(PB_RUNTIME_OS_DEBIAN_12, 7),
                 pbtest::abortReport("source/pb/runtime/pb_runtime_os", "PB_RUNTIME_HARDWARE_OK( hw )"));
    EXPECT_DEATH(pbRuntimeHardwareIsArm(7),
                 pbtest::abortReport("source/pb/runtime/pb_runtime_hardware", "PB_RUNTIME_HARDWARE_OK( hw )"));
    EXPECT_DEATH(pbRuntimeVariantToIdentifier(4),
                 pbtest::abortReport("source/pb/runtime/pb_runtime_variant", "PB_RUNTIME_VARIANT_OK( var )"));
    EXPECT_DEATH(pbRuntimeOsFromString(nullptr), pbtest::abortReport("source/pb/runtime/pb_runtime_os", "pbs"));
}

/* The build's own values follow the machine it was built on. */
TEST(RuntimeInfoTest, BuildValues)
{
    struct utsname uts;
    ASSERT_EQ(uname(&uts), 0);
    const std::string machine = uts.machine;
    // Only these two machine names are tied to a hardware value. On another machine neither branch
    // applies and the hardware goes unchecked, as one uname name may stand for several of the ARM
    // values.
    if (machine == "x86_64") {
        EXPECT_EQ(pbRuntimeHardware(), PB_RUNTIME_HARDWARE_X64);
    }
    if (machine == "aarch64") {
        EXPECT_EQ(pbRuntimeHardware(), PB_RUNTIME_HARDWARE_ARM64);
    }
    EXPECT_TRUE(pbRuntimeOsIsDebian(pbRuntimeOs()));
    std::ifstream debian("/etc/debian_version");
    std::string release;
    // Debian's testing releases can hold a code name such as "trixie/sid" in this file, which has
    // no number to compare, so the check applies only when the text starts with a digit. A
    // successful >> means release has at least one character, so release[0] exists.
    if (debian >> release && isdigit((unsigned char)release[0])) {
        // "12.5" is cut at the dot to "12" and gives "debian12". Without a dot, find returns npos
        // and substr keeps the whole text.
        EXPECT_EQ(textOf(pbRuntimeOsToIdentifier(pbRuntimeOs())), "debian" + release.substr(0, release.find('.')));
    }
    // The test build is sanitized.
    EXPECT_EQ(pbRuntimeVariant(), PB_RUNTIME_VARIANT_CHECK);
    EXPECT_STREQ(pb___RuntimeVersionProductNameCstr(), "zentrelad");
    EXPECT_STREQ(pb___RuntimeVersionProductFriendlyNameCstr(), "zentrel administration");
}

std::string storeText(pbStore *store, const char *key)
{
    return textOf(pbStoreValueCstr(store, key, -1));
}

TEST(RuntimeInfoTest, InfoAgreesWithTheSystem)
{
    auto info = pb::adopt(pbRuntimeInfo());
    ASSERT_TRUE(info);

    // The store keeps its members sorted; the application keys are absent (the tests give no
    // application texts).
    std::vector<std::string> keys;
    for (PB_INT i = 0; i < pbStoreLength(info.get()); i++) keys.push_back(textOf(pbStoreAddressAt(info.get(), i)));
    std::vector<std::string> expected = {
        "os",          "hardware",     "variant",      "product",   "friendlyName",
        "version",     "versionMajor", "versionMinor", "versionRelease", "buildTime",
        "compatibility", "computerName", "operatingSystemInfo", "cpuInfo", "startTime", "userInformation"};
    // Both lists are sorted, so the comparison is about which keys there are and not about their
    // order in the store. A missing, an additional or a repeated key fails it.
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(storeText(info.get(), "os"), textOf(pbRuntimeOsFriendlyName(pbRuntimeOs())));
    EXPECT_EQ(storeText(info.get(), "hardware"), textOf(pbRuntimeHardwareFriendlyName(pbRuntimeHardware())));
    EXPECT_EQ(storeText(info.get(), "variant"), "Check");
    EXPECT_EQ(storeText(info.get(), "product"), "zentrelad");
    EXPECT_EQ(storeText(info.get(), "friendlyName"), "zentrel administration");
    // The -1 values cannot be mistaken for version parts that were read: if a read fails and
    // leaves its variable alone, the composed text below does not match either.
    PB_INT major = -1, minor = -1, release = -1, compatibility = -1;
    EXPECT_TRUE(pbStoreValueIntCstr(info.get(), &major, "versionMajor", -1));
    EXPECT_TRUE(pbStoreValueIntCstr(info.get(), &minor, "versionMinor", -1));
    EXPECT_TRUE(pbStoreValueIntCstr(info.get(), &release, "versionRelease", -1));
    EXPECT_TRUE(pbStoreValueIntCstr(info.get(), &compatibility, "compatibility", -1));
    // The version text is checked against its own parts, so 3, 1 and 4 must give "3.1.4", and then
    // against the runtime's own function. No version number is written here, so a new release does
    // not need a change.
    EXPECT_EQ(storeText(info.get(), "version"),
              std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release));
    EXPECT_EQ(storeText(info.get(), "version"), textOf(pbRuntimeVersionProductVersion()));
    // rfind with position 0 can match only at the start, so the result is 0 when the text begins
    // with "UTC " and npos otherwise. The times themselves vary and are not compared.
    EXPECT_EQ(storeText(info.get(), "buildTime").rfind("UTC ", 0), 0u);
    EXPECT_EQ(storeText(info.get(), "startTime").rfind("UTC ", 0), 0u);

    EXPECT_EQ(storeText(info.get(), "computerName"), commandOutput("hostname"));
    // "<debian_version> [<release>, <version>, <machine>]"
    std::string os = commandOutput("uname -r") + ", " + commandOutput("uname -v") + ", " + commandOutput("uname -m");
    std::ifstream debian("/etc/debian_version");
    std::string debianVersion((std::istreambuf_iterator<char>(debian)), std::istreambuf_iterator<char>());
    // The file ends with a newline that the runtime's text does not contain. If the file is
    // missing, the iterators yield an empty string, and the expected text is then the three uname
    // values without brackets.
    debianVersion = trimmed(debianVersion);
    if (!debianVersion.empty()) os = debianVersion + " [" + os + "]";
    EXPECT_EQ(storeText(info.get(), "operatingSystemInfo"), os);
    const std::string cpu = storeText(info.get(), "cpuInfo");
    const std::string cores = ", cores:" + commandOutput("getconf _NPROCESSORS_ONLN");
    // This has to stop the test before the substr below: with a cpu text shorter than the suffix
    // the unsigned subtraction would wrap, and substr would throw.
    ASSERT_GE(cpu.size(), cores.size());
    EXPECT_EQ(cpu.substr(cpu.size() - cores.size()), cores);
    // The processor name depends on the machine, so only the suffix has a fixed expectation; the
    // whole text is compared with a second, direct read.
    EXPECT_EQ(cpu, textOf(pb___RuntimeCpuInfoRead()));

    auto user = pb::adopt(pbStoreStoreCstr(info.get(), "userInformation", -1));
    ASSERT_TRUE(user);
    // Holds only while no user information is set. The UserInformation test deletes both of its
    // keys before it ends, so the two tests may run in either order; a test that sets a key must
    // do the same.
    EXPECT_EQ(pbStoreLength(user.get()), 0);
    EXPECT_FALSE(pbRuntimeVersionApplicationHasIdentifier());
    EXPECT_EQ(pbRuntimeVersionApplicationIdentifier(), nullptr);
}

TEST(RuntimeInfoTest, UserInformation)
{
    auto a = str("a.module"), b = str("b.module");
    auto storeA = pb::adopt(pbStoreCreate());
    // The setters take the address of the holder's pointer, which ptr() gives, while functions
    // that only read take the pointer from get().
    pbStoreSetValueCstr(storeA.ptr(), "version", -1, str("3.0.13").get());
    auto storeB = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(storeB.ptr(), "fips", -1, 1);

    // b is set before a on purpose: the array below has to list a.module first, which shows that
    // the order comes from the keys and not from the calls.
    pbRuntimeSetUserInformationKey(b.get(), storeB.get());
    pbRuntimeSetUserInformationKey(a.get(), storeA.get());
    EXPECT_TRUE(pbRuntimeHasUserInformationKey(a.get()));
    auto got = pb::adopt(pbRuntimeUserInformationKey(a.get()));
    ASSERT_TRUE(got);
    EXPECT_EQ(storeText(got.get(), "version"), "3.0.13");

    // In key order; an array handed out stays as it was after a change.
    auto array = pb::adopt(pbRuntimeUserInformation());
    ASSERT_EQ(pbStoreLength(array.get()), 2);
    auto first = pb::adopt(pbStoreStoreAt(array.get(), 0));
    // Each element is a store with two members: "key" holds the name and "store" the information
    // set under it.
    EXPECT_EQ(storeText(first.get(), "key"), "a.module");
    auto inner = pb::adopt(pbStoreStoreCstr(first.get(), "store", -1));
    EXPECT_EQ(storeText(inner.get(), "version"), "3.0.13");
    auto second = pb::adopt(pbStoreStoreAt(array.get(), 1));
    EXPECT_EQ(storeText(second.get(), "key"), "b.module");

    auto info = pb::adopt(pbRuntimeInfo());
    auto user = pb::adopt(pbStoreStoreCstr(info.get(), "userInformation", -1));
    // The same two entries must show up in a newly made information store, where the
    // InfoAgreesWithTheSystem test expects none.
    EXPECT_EQ(pbStoreLength(user.get()), 2);

    pbRuntimeDelUserInformationKey(a.get());
    pbRuntimeDelUserInformationKey(b.get());
    // The second deletion of b is intended: deleting a key that is not there must pass without an
    // abort.
    pbRuntimeDelUserInformationKey(b.get());
    EXPECT_FALSE(pbRuntimeHasUserInformationKey(a.get()));
    EXPECT_EQ(pbRuntimeUserInformationKey(a.get()), nullptr);
    EXPECT_EQ(pbStoreLength(array.get()), 2);
    EXPECT_EQ(pbStoreLength(pb::adopt(pbRuntimeUserInformation()).get()), 0);
}

/* pb___RuntimeCpuInfoRead in a child that sees content as /proc/cpuinfo; "(skip)" where mount
   namespaces are denied. */
std::string cpuInfoWith(const std::string &content)
{
    // makeTempDir gives a new directory on each call, so the fixtures of different cases do not
    // overwrite each other.
    const std::string file = pbtest::makeTempDir("cpuinfo") + "/cpuinfo";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child reads it.
    std::ofstream(file) << content;
    return pbtest::inMountNamespace({{file, "/proc/cpuinfo"}}, [] { return textOf(pb___RuntimeCpuInfoRead()); });
}

TEST(RuntimeInfoTest, CpuInfoFromFixtures)
{
    // The count of cores comes from the system and not from the fixture: the x86 case lists two
    // processors, yet its expected suffix is that of the machine running the test.
    const std::string cores = ", cores:" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
    struct Case {
        const char *name;
        std::string content;
        std::string expected;
    };
    // The cases fix how the text is put together: the first model name, then " / " and the
    // hardware, then the revision in parentheses. A missing part takes its separator with it, and
    // a revision counts only with a hardware. A key that is present with an empty value still
    // counts as found, so an empty model and the hardware "h" give " / h", and the later model
    // name is not used.
    const Case cases[] = {
        {"x86",
         "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
         "model name\t: Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\nstepping\t: 7\n\n"
         "processor\t: 1\nmodel name\t: second model is ignored\n",
         "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz"},
        {"arm with model, hardware and revision",
         "processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\nBogoMIPS\t: 38.40\n\n"
         "Hardware\t: BCM2835\nRevision\t: a02082\nSerial\t\t: 00000000c0ffee00\nModel\t\t: Raspberry Pi 3\n",
         "ARMv7 Processor rev 4 (v7l) / BCM2835 (a02082)"},
        {"arm without revision", "model name : Cortex-A72\nHardware : BCM2711\n", "Cortex-A72 / BCM2711"},
        {"arm64 without model name", "processor\t: 0\nBogoMIPS\t: 108.00\nCPU implementer\t: 0x41\n"
                                     "Hardware\t:  Qualcomm Kryo  \nRevision\t: 0001\n",
         "Qualcomm Kryo (0001)"},
        {"hardware alone", "Hardware\t: sun50i\n", "sun50i"},
        {"revision without hardware is ignored", "model name\t: QEMU Virtual CPU\nRevision\t: 1\n",
         "QEMU Virtual CPU"},
        {"none of the keys", "processor\t: 0\nBogoMIPS\t: 50.00\nFeatures\t: fp asimd\n", "CPU unknown"},
        {"no colon-blank", "model name:Intel\nHardware\t:x\n", "CPU unknown"},
        {"empty model fills its slot", "model name\t: \nmodel name\t: later\nHardware\t: h\n", " / h"},
        {"carriage-return newlines", "model name\t: CR model\rHardware\t: CR hw\r\nRevision\t: 7\r", "CR model / CR hw (7)"},
        {"empty file", "", "CPU unknown"},
    };
    for (const auto &c : cases) {
        const std::string got = cpuInfoWith(c.content);
        // Skipping leaves the whole test at once. Mount namespaces are denied for every case
        // alike, so this happens on the first one.
        if (got == "(skip)") GTEST_SKIP() << "mount namespaces are not available to this user";
        EXPECT_EQ(got, c.expected + cores) << c.name;
    }
}

/* /etc/debian_version is read as a regular file up to PB___PATH_FILE_MAX_BYTES: a larger one
   (sparse) counts as none rather than being read whole. */
TEST(RuntimeInfoTest, OperatingSystemInfoReadsABoundedFile)
{
    struct utsname uts;
    ASSERT_EQ(uname(&uts), 0);
    // What the runtime reports when there is no usable version file: release, version and machine,
    // joined by commas and without brackets.
    const std::string system = std::string(uts.release) + ", " + uts.version + ", " + uts.machine;
    const std::string dir = pbtest::makeTempDir("debian_version");
    std::ofstream(dir + "/plain") << "12.5\n";
    std::ofstream(dir + "/huge") << "12.5\n";
    // Extends the file to one byte over the limit without writing the data. Its beginning is still
    // "12.5\n", the same as in the plain file, so only the size can make the results differ.
    ASSERT_EQ(truncate((dir + "/huge").c_str(), PB___PATH_FILE_MAX_BYTES + 1), 0);
    // The plain file gives "12.5 [release, version, machine]", the huge one only the part inside
    // the brackets, as if the file did not exist.
    for (const auto &[file, expected] : {std::pair<std::string, std::string>{"plain", "12.5 [" + system + "]"},
                                         std::pair<std::string, std::string>{"huge", system}}) {
        const std::string got = pbtest::inMountNamespace(
            {{dir + "/" + file, "/etc/debian_version"}}, [] { return textOf(pb___RuntimeOperatingSystemInfoRead()); });
        if (got == "(skip)") GTEST_SKIP() << "mount namespaces are not available to this user";
        EXPECT_EQ(got, expected) << file;
    }
}

}  // namespace

}  // namespace pb_runtime_info_test
