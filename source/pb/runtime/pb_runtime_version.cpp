/* Runtime version component: application texts and the build platform's names. */
#include "pb/runtime/pb_runtime_version.h"

#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "zn_product.h"

#define VERSION_TEXT2(major, minor, release) #major "." #minor "." #release
#define VERSION_TEXT(major, minor, release) VERSION_TEXT2(major, minor, release)

// Enumerant values as the runtime information defines them; the build picks one of each.
#define PB_RUNTIME_OS_DEBIAN_9 1
#define PB_RUNTIME_OS_DEBIAN_10 2
#define PB_RUNTIME_OS_DEBIAN_11 3
#define PB_RUNTIME_OS_DEBIAN_12 4
#define PB_RUNTIME_OS_DEBIAN_13 5
#define PB_RUNTIME_HARDWARE_X32 0
#define PB_RUNTIME_HARDWARE_X64 1
#define PB_RUNTIME_HARDWARE_ARMHF 4
#define PB_RUNTIME_HARDWARE_ARM64 5
#define PB_RUNTIME_HARDWARE_RISCV64 6
#define PB_RUNTIME_VARIANT_RELEASE 0
#define PB_RUNTIME_VARIANT_DEBUG 1
#define PB_RUNTIME_VARIANT_CHECK 3

namespace {

char *applicationIdentifier = nullptr;
char *applicationFriendlyName = nullptr;
char *applicationVersion = nullptr;

char *copyOrNull(const char *text) { return text ? pbMemDupCstr(text, -1) : nullptr; }

const char *const osIdentifiers[] = {"windows",    "debian9",    "debian10",   "debian11", "debian12",
                                     "debian13",   "ubuntu1804", "ubuntu2004", "ubuntu2204", "ubuntu2404",
                                     "rhel8",      "rhel9",      "rhel10",     "macosx"};
const char *const osFriendly[] = {"Windows",      "Debian 9",     "Debian 10",    "Debian 11",    "Debian 12",
                                  "Debian 13",    "Ubuntu 18.04", "Ubuntu 20.04", "Ubuntu 22.04", "Ubuntu 24.04",
                                  "RHEL 8",       "RHEL 9",       "RHEL 10",      "MacOSX"};
const char *const hwIdentifiers[] = {"x32", "x64", "rpi2", "rpi3", "armhf", "arm64", "riscv64"};
const char *const hwFriendly[] = {"x86 (32 bit)",        "x86 (64 bit)",        "Raspberry Pi 2", "Raspberry Pi 3",
                                  "Generic ARM (armhf)", "Generic ARM (arm64)", "Generic RISC-V"};
const char *const variantFriendly[] = {"Release", "Debug", "Profile", "Check"};

}  // namespace

extern "C" {

void pb___RuntimeVersionStartup(const char *identifier, const char *friendlyName, const char *version)
{
    applicationIdentifier = copyOrNull(identifier);
    applicationFriendlyName = copyOrNull(friendlyName);
    applicationVersion = copyOrNull(version);
}

void pb___RuntimeVersionShutdown(void)
{
    pbMemFree(applicationIdentifier);
    pbMemFree(applicationFriendlyName);
    pbMemFree(applicationVersion);
    applicationIdentifier = applicationFriendlyName = applicationVersion = nullptr;
}

pbString *pbRuntimeVersionProductName(void) { return pbStringCreateFromCstr(ZN_PRODUCT_NAME, -1); }
pbString *pbRuntimeVersionProductFriendlyName(void) { return pbStringCreateFromCstr(ZN_PRODUCT_FRIENDLY_NAME, -1); }
pbString *pbRuntimeVersionProductVendorName(void) { return pbStringCreateFromCstr(ZN_PRODUCT_VENDOR_NAME, -1); }
pbString *pbRuntimeVersionProductCopyright(void) { return pbStringCreateFromCstr(ZN_PRODUCT_COPYRIGHT, -1); }
PB_INT pbRuntimeVersionProductVersionMajor(void) { return ZN_PRODUCT_VERSION_MAJOR; }
PB_INT pbRuntimeVersionProductVersionMinor(void) { return ZN_PRODUCT_VERSION_MINOR; }
PB_INT pbRuntimeVersionProductVersionRelease(void) { return ZN_PRODUCT_VERSION_RELEASE; }

pbString *pbRuntimeVersionProductVersion(void)
{
    return pbStringCreateFromCstr(VERSION_TEXT(ZN_PRODUCT_VERSION_MAJOR, ZN_PRODUCT_VERSION_MINOR,
                                               ZN_PRODUCT_VERSION_RELEASE),
                                  -1);
}

pbTime *pbRuntimeVersionProductBuildTime(void)
{
    auto text = pb::adopt(pbStringCreateFromCstr(ZN_PRODUCT_BUILD_TIME, -1));
    pbTime *time = pbTimeTryCreateFromString(text.get());
    PB_ASSERT(time);
    return time;
}

const char *pb___RuntimeVersionApplicationIdentifierCstr(void) { return applicationIdentifier; }
const char *pb___RuntimeVersionApplicationFriendlyNameCstr(void) { return applicationFriendlyName; }
const char *pb___RuntimeVersionApplicationVersionCstr(void) { return applicationVersion; }

const char *pb___RuntimeBuildOsFriendlyNameCstr(void) { return osFriendly[ZN_BUILD_OS]; }
const char *pb___RuntimeBuildOsIdentifierCstr(void) { return osIdentifiers[ZN_BUILD_OS]; }
const char *pb___RuntimeBuildHardwareFriendlyNameCstr(void) { return hwFriendly[ZN_BUILD_HARDWARE]; }
const char *pb___RuntimeBuildHardwareIdentifierCstr(void) { return hwIdentifiers[ZN_BUILD_HARDWARE]; }
const char *pb___RuntimeBuildVariantFriendlyNameCstr(void) { return variantFriendly[ZN_BUILD_VARIANT]; }

}  // extern "C"
