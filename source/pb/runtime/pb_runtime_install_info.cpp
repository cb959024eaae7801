/* Installation information: the object, its store form and loading the "install-info" file. */
#include "pb/runtime/pb_runtime_install_info.h"
#include "pb/runtime/pb_runtime_install_info_private.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_store_header.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_hardware.h"
#include "pb/runtime/pb_runtime_os.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_private.h"
#include "pb/runtime/pb_runtime_validate.h"
#include "pb/runtime/pb_runtime_variant.h"
#include "pb/runtime/pb_runtime_version.h"

namespace {

// Describes an installed product, as three platform numbers and five texts, in an object that can
// be turned into a store and restored from one. Loading goes step by step: a product name gives
// the runtime paths, these give a directory, the directory gives the "install-info" file, and the
// store read from it is checked before an object is made. A step that finds nothing usable ends
// the load with null. The fields are set at creation and only read afterwards, and the text
// getters return retained references.
void installInfoFree(pbObj *obj)
{
    auto *info = (pbRuntimeInstallInfo *)obj;
    // A text field added to the object must join this list, or its reference is never dropped.
    for (pbString *text : {info->productName, info->productFriendlyName, info->productVersion, info->productVendorName,
                           info->productCopyright})
        if (text) pbStringRelease(text);
}

/* The enumeration value an identifier under key names, or -1. */
PB_INT identifierValue(pbStore *store, const char *key, PB_INT (*fromIdentifier)(pbString *))
{
    auto text = pb::adopt(pbStoreValueCstr(store, key, -1));
    // A missing key needs no case of its own: -1 fails the caller's range check just as an unknown
    // identifier does.
    return text ? fromIdentifier(text.get()) : -1;
}

/* The text under key when it passes validate, else null. */
pb::Ref<pbString> validText(pbStore *store, const char *key, PB_BOOL (*validate)(pbString *))
{
    auto text = pb::adopt(pbStoreValueCstr(store, key, -1));
    // The rejected text is released by its Ref on this return, and the caller cannot tell it from
    // a missing key.
    if (text && !validate(text.get())) return {};
    return text;
}

void installPutText(pbStore **store, const char *key, pbString *text)
{
    // Consumes text. There is no null test as in the runtime information store, so it suits only
    // values that are known to exist.
    auto owned = pb::adopt(text);
    pbStoreSetValueCstr(store, key, -1, owned.get());
}

}  // namespace

// Ties the type to installInfoFree, which drops the texts when an object is freed.
PB_TYPE_DEFINE(pb, PB_RUNTIME_INSTALL_INFO, pbRuntimeInstallInfo, pbRuntimeInstallInfo, installInfoFree, nullptr,
               nullptr);

extern "C" {

// Asserts its arguments instead of reporting bad ones, so data from outside must come through
// pbRuntimeInstallInfoTryRestore, which tests the same conditions first. The object takes its own
// references to the texts, and the caller still has to release its own.
pbRuntimeInstallInfo *pb___RuntimeInstallInfoCreate(PB_INT os, PB_INT hardware, PB_INT variant, pbString *productName,
                                                    pbString *productFriendlyName, pbString *productVersion,
                                                    pbString *productVendorName, pbString *productCopyright)
{
    PB_ASSERT(PB_RUNTIME_OS_OK( os ));
    PB_ASSERT(PB_RUNTIME_HARDWARE_OK( hardware ));
    PB_ASSERT(PB_RUNTIME_VARIANT_OK( variant ));
    PB_ASSERT(pbRuntimeValidateProductName( productName ));
    PB_ASSERT(pbRuntimeValidateProductFriendlyName( productFriendlyName ));
    PB_ASSERT(pbRuntimeValidateProductVersion( productVersion ));
    PB_ASSERT(pbRuntimeValidateProductVendorName( productVendorName ));
    PB_ASSERT(pbRuntimeValidateProductCopyright( productCopyright ));
    auto *info = pbRuntimeInstallInfoCreateObj();
    info->os = os;
    info->hardware = hardware;
    info->variant = variant;
    info->productName = pbStringRetain(productName);
    info->productFriendlyName = pbStringRetain(productFriendlyName);
    info->productVersion = pbStringRetain(productVersion);
    info->productVendorName = pbStringRetain(productVendorName);
    info->productCopyright = pbStringRetain(productCopyright);
    return info;
}

pbStore *pbRuntimeInstallInfoStore(pbRuntimeInstallInfo *info)
{
    PB_ASSERT(info);
    auto store = pb::adopt(pbStoreCreate());
    // The platform is written as identifiers, for example "arm64" rather than 5, because restoring
    // looks them up by identifier.
    installPutText(store.ptr(), "os", pbRuntimeOsToIdentifier(info->os));
    installPutText(store.ptr(), "hardware", pbRuntimeHardwareToIdentifier(info->hardware));
    installPutText(store.ptr(), "variant", pbRuntimeVariantToIdentifier(info->variant));
    // These texts belong to the object, so they are set directly; installPutText would release
    // references the object still needs.
    pbStoreSetValueCstr(store.ptr(), "productName", -1, info->productName);
    pbStoreSetValueCstr(store.ptr(), "productFriendlyName", -1, info->productFriendlyName);
    pbStoreSetValueCstr(store.ptr(), "productVersion", -1, info->productVersion);
    pbStoreSetValueCstr(store.ptr(), "productVendorName", -1, info->productVendorName);
    pbStoreSetValueCstr(store.ptr(), "productCopyright", -1, info->productCopyright);
    return store.release();
}

// All eight keys must be present and valid; the first that is not ends the restore with null, and
// the Refs release whatever was read before it. The keys must match those written by
// pbRuntimeInstallInfoStore, and the checks those asserted by pb___RuntimeInstallInfoCreate.
pbRuntimeInstallInfo *pbRuntimeInstallInfoTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    const PB_INT os = identifierValue(store, "os", pbRuntimeOsFromIdentifier);
    if (!PB_RUNTIME_OS_OK( os )) return nullptr;
    // With "x64" this gives 1 and passes the range check; an identifier that is not in the table
    // ends the restore.
    const PB_INT hardware = identifierValue(store, "hardware", pbRuntimeHardwareFromIdentifier);
    if (!PB_RUNTIME_HARDWARE_OK( hardware )) return nullptr;
    const PB_INT variant = identifierValue(store, "variant", pbRuntimeVariantFromIdentifier);
    if (!PB_RUNTIME_VARIANT_OK( variant )) return nullptr;
    auto name = validText(store, "productName", pbRuntimeValidateProductName);
    if (!name) return nullptr;
    auto friendlyName = validText(store, "productFriendlyName", pbRuntimeValidateProductFriendlyName);
    if (!friendlyName) return nullptr;
    auto version = validText(store, "productVersion", pbRuntimeValidateProductVersion);
    if (!version) return nullptr;
    auto vendor = validText(store, "productVendorName", pbRuntimeValidateProductVendorName);
    if (!vendor) return nullptr;
    auto copyright = validText(store, "productCopyright", pbRuntimeValidateProductCopyright);
    if (!copyright) return nullptr;
    // The new object retains the five texts itself, so the local Refs may drop theirs on return.
    return pb___RuntimeInstallInfoCreate(os, hardware, variant, name.get(), friendlyName.get(), version.get(),
                                         vendor.get(), copyright.get());
}

pbRuntimeInstallInfo *pbRuntimeInstallInfoTryLoadFromFile(pbPath *path)
{
    PB_ASSERT(path);
    pb::Ref<pbStoreHeader> header;
    auto store = pb::adopt(pbPathFileReadStore(path, header.ptr()));
    if (!store) return nullptr;
    // The header is optional: without one the content alone decides. When there is one, a
    // different type rejects the file before its keys are looked at.
    if (header) {
        auto type = pb::adopt(pbStringCreateFromCstr("PB_RUNTIME_INSTALL_INFO", -1));
        if (!pbStoreHeaderIsType(header.get(), type.get())) return nullptr;
    }
    return pbRuntimeInstallInfoTryRestore(store.get());
}

pbRuntimeInstallInfo *pbRuntimeInstallInfoTryLoadWithRuntimePaths(pb___RuntimePaths *paths)
{
    PB_ASSERT(paths);
    auto dir = pb::adopt(pbRuntimePathsPath(paths, PB_RUNTIME_PATH_INSTALL));
    // The product directory is tried only when there is no install directory. An install directory
    // without a usable file does not lead to a second attempt here.
    if (!dir) dir = pb::adopt(pbRuntimePathsPath(paths, PB_RUNTIME_PATH_PRODUCT));
    if (!dir) return nullptr;
    // The file name is appended to a path created from dir, so the directory obtained from paths
    // is left unchanged.
    auto file = pb::adopt(pbPathCreateFrom(dir.get()));
    pbPathAppendComponentFilenameCstr(file.ptr(), "install-info", -1);
    return pbRuntimeInstallInfoTryLoadFromFile(file.get());
}

pbRuntimeInstallInfo *pbRuntimeInstallInfoTryLoadForProduct(pbString *productName)
{
    PB_ASSERT(productName);
    // An invalid name is a caller's error, not a failed load, so a name from outside must be
    // validated before the call.
    PB_ASSERT(pbRuntimeValidateProductName( productName ));
    auto paths = pb::adopt(pb___RuntimePathsForProduct(0, productName));
    // Null paths, like a missing or invalid file, give null, so the caller cannot tell the causes
    // apart.
    return paths ? pbRuntimeInstallInfoTryLoadWithRuntimePaths(paths.get()) : nullptr;
}

pbRuntimeInstallInfo *pbRuntimeInstallInfoTryLoad(void)
{
    // The running product's own name goes through the assertions of
    // pbRuntimeInstallInfoTryLoadForProduct, so version information must be available and valid by
    // now.
    auto name = pb::adopt(pbRuntimeVersionProductName());
    return pbRuntimeInstallInfoTryLoadForProduct(name.get());
}

// The three platform getters return plain numbers that were range-checked at creation, so they can
// be passed straight to functions such as pbRuntimeHardwareFriendlyName.
PB_INT pbRuntimeInstallInfoOs(pbRuntimeInstallInfo *info)
{
    PB_ASSERT(info);
    return info->os;
}

PB_INT pbRuntimeInstallInfoHardware(pbRuntimeInstallInfo *info)
{
    PB_ASSERT(info);
    return info->hardware;
}

PB_INT pbRuntimeInstallInfoVariant(pbRuntimeInstallInfo *info)
{
    PB_ASSERT(info);
    return info->variant;
}

// The caller releases the returned text, which stays valid even after info itself is released; the
// other text getters work the same way.
pbString *pbRuntimeInstallInfoProductName(pbRuntimeInstallInfo *info)
{
    PB_ASSERT(info);
    return pbStringRetain(info->productName);
}

pbString *pbRuntimeInstallInfoProductFriendlyName(pbRuntimeInstallInfo *info)
{
    PB_ASSERT(info);
    return pbStringRetain(info->productFriendlyName);
}

pbString *pbRuntimeInstallInfoProductVersion(pbRuntimeInstallInfo *info)
{
    PB_ASSERT(info);
    return pbStringRetain(info->productVersion);
}

pbString *pbRuntimeInstallInfoProductVendorName(pbRuntimeInstallInfo *info)
{
    PB_ASSERT(info);
    return pbStringRetain(info->productVendorName);
}

pbString *pbRuntimeInstallInfoProductCopyright(pbRuntimeInstallInfo *info)
{
    PB_ASSERT(info);
    return pbStringRetain(info->productCopyright);
}

}  // extern "C"
