/* The runtime information store, keys in their fixed order. */
#include "pb/runtime/pb_runtime_info.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_time_private.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_computer_info.h"
#include "pb/runtime/pb_runtime_hardware.h"
#include "pb/runtime/pb_runtime_os.h"
#include "pb/runtime/pb_runtime_user_information.h"
#include "pb/runtime/pb_runtime_variant.h"
#include "pb/runtime/pb_runtime_version.h"

namespace {

/* Sets key to text, which it consumes; nothing when text is null. */
void putText(pbStore **store, const char *key, pbString *text)
{
    // Adopting before the test gives the reference one owner, which drops it at the end of the
    // function.
    auto owned = pb::adopt(text);
    if (owned) pbStoreSetValueCstr(store, key, -1, owned.get());
}

void putTime(pbStore **store, const char *key, pbTime *time)
{
    // Two objects are consumed here: the time is dropped by owned, and the text made from it by
    // putText.
    auto owned = pb::adopt(time);
    putText(store, key, pbTimeToString(owned.get()));
}

}  // namespace

// Builds a new store on each call and passes its ownership to the caller. The getters return
// references that putText and putTime consume, which is why their calls can be nested without a
// release.
extern "C" pbStore *pbRuntimeInfo(void)
{
    auto store = pb::adopt(pbStoreCreate());
    // The platform entries hold friendly names, such as "x86 (64 bit)" for the hardware. The
    // installation store uses the same keys for identifiers such as "x64", so the two formats
    // cannot be exchanged.
    putText(store.ptr(), "os", pbRuntimeOsFriendlyName(pbRuntimeOs()));
    putText(store.ptr(), "hardware", pbRuntimeHardwareFriendlyName(pbRuntimeHardware()));
    putText(store.ptr(), "variant", pbRuntimeVariantFriendlyName(pbRuntimeVariant()));
    putText(store.ptr(), "product", pbRuntimeVersionProductName());
    putText(store.ptr(), "friendlyName", pbRuntimeVersionProductFriendlyName());
    putText(store.ptr(), "version", pbRuntimeVersionProductVersion());
    pbStoreSetValueIntCstr(store.ptr(), "versionMajor", -1, pbRuntimeVersionProductVersionMajor());
    pbStoreSetValueIntCstr(store.ptr(), "versionMinor", -1, pbRuntimeVersionProductVersionMinor());
    pbStoreSetValueIntCstr(store.ptr(), "versionRelease", -1, pbRuntimeVersionProductVersionRelease());
    putTime(store.ptr(), "buildTime", pbRuntimeVersionProductBuildTime());
    // The compatibility number comes from the version of the pb module, not from the product
    // version above.
    auto version = pb::adopt(pbModuleVersion(pbModule()));
    pbStoreSetValueIntCstr(store.ptr(), "compatibility", -1, pbModuleVersionCompatibility(version.get()));
    putText(store.ptr(), "applicationIdentifier", pbRuntimeVersionApplicationIdentifier());
    putText(store.ptr(), "applicationFriendlyName", pbRuntimeVersionApplicationFriendlyName());
    putText(store.ptr(), "applicationVersion", pbRuntimeVersionApplicationVersion());
    // The three computer texts may be null, when the system gave none or start-up has not read
    // them; their keys are then absent rather than empty.
    putText(store.ptr(), "computerName", pbRuntimeComputerName());
    putText(store.ptr(), "operatingSystemInfo", pbRuntimeOperatingSystemInfo());
    putText(store.ptr(), "cpuInfo", pbRuntimeCpuInfo());
    putTime(store.ptr(), "startTime", pb___TimeStarted());
    // User information goes in as a nested store under one key, and the local reference to it is
    // dropped on return.
    auto user = pb::adopt(pbRuntimeUserInformation());
    pbStoreSetStoreCstr(store.ptr(), "userInformation", -1, user.get());
    // Gives up the local ownership; without this the store would be released on leaving the
    // function.
    return store.release();
}
