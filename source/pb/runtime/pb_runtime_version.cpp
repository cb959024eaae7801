/* Runtime version component: application texts and the build platform's names. */
#include "pb/runtime/pb_runtime_version.h"
#include "pb/runtime/pb_runtime_version_private.h"

#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_hardware.h"
#include "pb/runtime/pb_runtime_hardware_private.h"
#include "pb/runtime/pb_runtime_os.h"
#include "pb/runtime/pb_runtime_os_private.h"
#include "pb/runtime/pb_runtime_variant.h"
#include "pb/runtime/pb_runtime_variant_private.h"
#include "pb/sys/pb_mem.h"
#include "zn_product.h"

// Tells what is running from two sources: product and build values fixed at build time, and three
// application texts given at run time. The application texts take two steps: the set call only
// notes the caller's pointers, and start-up then copies them into memory owned here, which
// shutdown frees. Readers of those texts thus see null before start-up and again after shutdown.
// The string functions create a new value on each call, while the product and application Cstr
// functions return the stored pointer itself.
#define VERSION_TEXT2(major, minor, release) #major "." #minor "." #release
// The extra step is needed because # turns its argument into text unexpanded. Here the arguments
// expand first, so 4, 2 and 1 become "4.2.1"; used directly, VERSION_TEXT2 would give the macro
// names.
#define VERSION_TEXT(major, minor, release) VERSION_TEXT2(major, minor, release)

namespace {

// Owned copies, null outside the time between start-up and shutdown and for a text that was not
// given.
char *applicationIdentifier = nullptr;
char *applicationFriendlyName = nullptr;
char *applicationVersion = nullptr;

// What pbRuntimeStartup was given, until the start-up copies it.
const char *givenIdentifier = nullptr;
const char *givenFriendlyName = nullptr;
const char *givenVersion = nullptr;

// Null stays null, which keeps a text that was not given apart from an empty one.
char *copyOrNull(const char *text) { return text ? pbMemDupCstr(text, -1) : nullptr; }

pbString *copyOrNullString(const char *text) { return text ? pbStringCreateFromUtf8(text, -1) : nullptr; }

}  // namespace

extern "C" {

// Nothing is copied yet, so the texts must stay valid until pb___RuntimeVersionStartup has run.
void pb___RuntimeVersionSetApplication(const char *identifier, const char *friendlyName, const char *version)
{
    givenIdentifier = identifier;
    givenFriendlyName = friendlyName;
    givenVersion = version;
}

void pb___RuntimeVersionStartup(void)
{
    // The old values are overwritten, not freed, so a further start-up needs a shutdown before it.
    applicationIdentifier = copyOrNull(givenIdentifier);
    applicationFriendlyName = copyOrNull(givenFriendlyName);
    applicationVersion = copyOrNull(givenVersion);
    // After this no pointer into the caller's memory remains, and the caller may release its
    // texts.
    givenIdentifier = givenFriendlyName = givenVersion = nullptr;
}

void pb___RuntimeVersionShutdown(void)
{
    pbMemFree(applicationIdentifier);
    pbMemFree(applicationFriendlyName);
    pbMemFree(applicationVersion);
    // Makes the readers report no text again instead of returning freed memory.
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
    // The text is parsed afresh on each call. The holder releases the string on return, while the
    // time goes to the caller.
    auto text = pb::adopt(pbStringCreateFromCstr(zn___ProductBuildTime, -1));
    pbTime *time = pbTimeTryCreateFromString(text.get());
    PB_ASSERT(time);
    return time;
}

// These point into the copies made at start-up, so they must not be freed by the caller or used
// after shutdown.
const char *pb___RuntimeVersionApplicationIdentifierCstr(void) { return applicationIdentifier; }
const char *pb___RuntimeVersionApplicationFriendlyNameCstr(void) { return applicationFriendlyName; }
const char *pb___RuntimeVersionApplicationVersionCstr(void) { return applicationVersion; }

// The ZN_BUILD values are constants of the build: these functions name the platform built for,
// which need not be the one the process runs on.
const char *pb___RuntimeBuildOsFriendlyNameCstr(void) { return pb___RuntimeOsFriendlyNameCstr(ZN_BUILD_OS); }
const char *pb___RuntimeBuildOsIdentifierCstr(void) { return pb___RuntimeOsIdentifierCstr(ZN_BUILD_OS); }
const char *pb___RuntimeBuildHardwareFriendlyNameCstr(void) { return pb___RuntimeHardwareFriendlyNameCstr(ZN_BUILD_HARDWARE); }
const char *pb___RuntimeBuildHardwareIdentifierCstr(void) { return pb___RuntimeHardwareIdentifierCstr(ZN_BUILD_HARDWARE); }
const char *pb___RuntimeBuildVariantFriendlyNameCstr(void) { return pb___RuntimeVariantFriendlyNameCstr(ZN_BUILD_VARIANT); }

const char *pb___RuntimeVersionProductNameCstr(void) { return ZN_PRODUCT_NAME; }
const char *pb___RuntimeVersionProductFriendlyNameCstr(void) { return ZN_PRODUCT_FRIENDLY_NAME; }
const char *pb___RuntimeVersionProductBuildTimeCstr(void) { return zn___ProductBuildTime; }
const char *pb___RuntimeVersionProductVendorNameCstr(void) { return ZN_PRODUCT_VENDOR_NAME; }
const char *pb___RuntimeVersionProductCopyrightCstr(void) { return ZN_PRODUCT_COPYRIGHT; }

pbString *pbRuntimeVersionApplicationIdentifier(void) { return copyOrNullString(applicationIdentifier); }
pbString *pbRuntimeVersionApplicationFriendlyName(void) { return copyOrNullString(applicationFriendlyName); }
pbString *pbRuntimeVersionApplicationVersion(void) { return copyOrNullString(applicationVersion); }
// Tests the pointer and not the content, so an empty text given at start-up still counts as
// present.
PB_BOOL pbRuntimeVersionApplicationHasIdentifier(void) { return applicationIdentifier != nullptr; }
PB_BOOL pbRuntimeVersionApplicationHasFriendlyName(void) { return applicationFriendlyName != nullptr; }
PB_BOOL pbRuntimeVersionApplicationHasVersion(void) { return applicationVersion != nullptr; }

}  // extern "C"
