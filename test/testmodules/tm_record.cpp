/* Test libraries whose module records the loader must refuse: tmother was built by another build
   (another build time), tmwrong exports tmwrong___module whose record names another module. */
#include "pb/runtime/pb_module_define.h"

namespace {

constexpr bool otherBuild = pb::detail::cstrEqual(ZN_MODULE_NAME, "tmother");

}  // namespace

extern "C" {

extern const pb___ModuleRecord TM_RECORD_SYMBOL;
const pb___ModuleRecord TM_RECORD_SYMBOL = {
    PB___MODULE_RECORD_LAYOUT_VERSION, ZN_PRODUCT_NAME, ZN_PRODUCT_FRIENDLY_NAME,
    ZN_PRODUCT_VERSION_MAJOR, ZN_PRODUCT_VERSION_MINOR, ZN_PRODUCT_VERSION_RELEASE,
    otherBuild ? "UTC 2000-01-01 00:00:00 (Saturday)" : zn___ProductBuildTime, ZN_PRODUCT_VENDOR_NAME,
    ZN_PRODUCT_COPYRIGHT, otherBuild ? "tmother" : "tmright", "Test Module", "1.0", "", ""};

extern pb___Module TM_MODULE_SYMBOL;
pb___Module TM_MODULE_SYMBOL = {PB___OBJ_STATIC_HEADER(PB___OBJ_TYPE_MODULE),
                                &TM_RECORD_SYMBOL, nullptr, nullptr, nullptr, nullptr, nullptr, 0, NULL, NULL};
}
