/* Defines a module's exported module object, module record and version marker in one place, with
   the product identity of the build. Used once per library, in its module source file. */
#pragma once

#include "pb/runtime/pb_module.h"
#include "zn_product.h"

#define PB___STR2(x) #x
#define PB___STR(x) PB___STR2(x)

#define PB_MODULE_DEFINE(mod, description, version, deps, exts, startupFn, haltFn, shutdownFn,      \
                         shutdownWaitFn, personalityFn)                                             \
    extern "C" {                                                                                    \
    extern const pb___ModuleRecord mod##___module_record;                                           \
    const pb___ModuleRecord mod##___module_record = {                                               \
        PB___MODULE_RECORD_LAYOUT_VERSION, ZN_PRODUCT_NAME, ZN_PRODUCT_FRIENDLY_NAME,               \
        ZN_PRODUCT_VERSION_MAJOR, ZN_PRODUCT_VERSION_MINOR, ZN_PRODUCT_VERSION_RELEASE,             \
        ZN_PRODUCT_BUILD_TIME, ZN_PRODUCT_VENDOR_NAME, ZN_PRODUCT_COPYRIGHT,                        \
        #mod, (description), (version), (deps), (exts)};                                            \
    pb___Module mod##___module = {PB___OBJ_STATIC_HEADER(PB___OBJ_TYPE_MODULE),                     \
                                  &mod##___module_record,                                           \
                                  (startupFn),                                                      \
                                  (haltFn),                                                         \
                                  (shutdownFn),                                                     \
                                  (shutdownWaitFn),                                                 \
                                  (personalityFn),                                                  \
                                  0,                                                                \
                                  NULL,                                                             \
                                  NULL};                                                            \
    extern const char *const mod##___module_version_string;                                         \
    const char *const mod##___module_version_string =                                               \
        "###QJ_VERSION### " ZN_PRODUCT_NAME "-" ZN_PRODUCT_VERSION_TEXT " (" PB___STR(ZN_BUILD_OS)  \
        " " PB___STR(ZN_BUILD_HARDWARE) " " PB___STR(ZN_BUILD_VARIANT) "), " #mod " " version;       \
    }
