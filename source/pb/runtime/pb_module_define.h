/* Defines a module's exported module object, module record and version marker in one place, with
   the product identity of the build and the module's dependencies as the build lists them
   (zn_add_module DEPS, generated into zn_module_<name>.h). Used once per library, in its module
   source file, with named fields in this order (all but description and version may be left out):

       PB_MODULE_DEFINE(tr,
                        .description = "Tracing",
                        .version = "1.0",
                        .extensions = "",
                        .components = Components::hooks,
                        .personality = nullptr);

   A library with a component list names its runner's hooks (pb_components.h), which are start-up
   and shutdown, and halt and shutdown-wait where a component stops in them; a module without a
   list (the test modules) may give .startup, .halt, .shutdown and .shutdownWait by hand instead,
   not both. */
#pragma once

#include <stddef.h>

#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module.h"
#include "zn_product.h"

/* The build compiles each library with ZN_MODULE_HEADER naming its generated header. */
#ifdef ZN_MODULE_HEADER
#include ZN_MODULE_HEADER
#endif

/* What a module's source says about itself; the rest of the record comes from the build. */
struct pb___ModuleDefinition {
    const char *description = nullptr;
    const char *version = nullptr;
    const char *extensions = "";
    pb::ModuleHooks components = {};
    pb___ModuleStartupFunc startup = nullptr;
    pb___ModuleHookFunc halt = nullptr;
    pb___ModuleHookFunc shutdown = nullptr;
    pb___ModuleHookFunc shutdownWait = nullptr;
    pb___ModulePersonalityFunc personality = nullptr;
};

namespace pb::detail {

constexpr size_t cstrLength(const char *s)
{
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

constexpr bool cstrEqual(const char *a, const char *b)
{
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

/* A hook from the component list or given by hand, whichever the definition has. */
template <class F>
constexpr F hook(F byHand, F fromList)
{
    return byHand ? byHand : fromList;
}

constexpr bool hooksOneWay(const pb___ModuleDefinition &d)
{
    const pb::ModuleHooks &c = d.components;
    return !((c.startup || c.halt || c.shutdown || c.shutdownWait) &&
             (d.startup || d.halt || d.shutdown || d.shutdownWait));
}

/* The text of the version marker as one array: the product part, the module name and its version. */
template <size_t N>
struct VersionMarker {
    char text[N] = {};
    constexpr VersionMarker(const char *head, const char *version)
    {
        size_t n = 0;
        for (const char *p = head; *p; p++) text[n++] = *p;
        for (const char *p = version; *p; p++) text[n++] = *p;
    }
};

}  // namespace pb::detail

#define PB___MODULE_MARKER_HEAD(mod)                                                                \
    "###QJ_VERSION### " ZN_PRODUCT_NAME "-" ZN_PRODUCT_VERSION_TEXT " (" ZN_BUILD_TEXT "), " #mod " "

#define PB_MODULE_DEFINE(mod, ...)                                                                  \
    static_assert(pb::detail::cstrEqual(ZN_MODULE_NAME, #mod),                                    \
                  "PB_MODULE_DEFINE names another module than the library being built");            \
    namespace {                                                                                     \
    constexpr pb___ModuleDefinition mod##ModuleDefinition = {__VA_ARGS__};                          \
    static_assert(mod##ModuleDefinition.description != nullptr, "a module has a description");     \
    static_assert(mod##ModuleDefinition.version != nullptr, "a module has a version");             \
    static_assert(pb::detail::hooksOneWay(mod##ModuleDefinition),                                 \
                  "a module's hooks come from its component list or by hand, not both");            \
    constexpr pb::detail::VersionMarker<pb::detail::cstrLength(PB___MODULE_MARKER_HEAD(mod)) +       \
                                        pb::detail::cstrLength(mod##ModuleDefinition.version) + 1>  \
        mod##VersionMarker{PB___MODULE_MARKER_HEAD(mod), mod##ModuleDefinition.version};            \
    }                                                                                               \
    extern "C" {                                                                                    \
    extern const pb___ModuleRecord mod##___module_record;                                           \
    const pb___ModuleRecord mod##___module_record = {                                               \
        PB___MODULE_RECORD_LAYOUT_VERSION, ZN_PRODUCT_NAME, ZN_PRODUCT_FRIENDLY_NAME,               \
        ZN_PRODUCT_VERSION_MAJOR, ZN_PRODUCT_VERSION_MINOR, ZN_PRODUCT_VERSION_RELEASE,             \
        zn___ProductBuildTime, ZN_PRODUCT_VENDOR_NAME, ZN_PRODUCT_COPYRIGHT,                        \
        #mod, mod##ModuleDefinition.description, mod##ModuleDefinition.version,                     \
        ZN_MODULE_DEPENDENCIES, mod##ModuleDefinition.extensions};                                  \
    pb___Module mod##___module = {PB___OBJ_STATIC_HEADER(PB___OBJ_TYPE_MODULE),                     \
                                  &mod##___module_record,                                           \
                                  pb::detail::hook(mod##ModuleDefinition.startup,                  \
                                                   mod##ModuleDefinition.components.startup),       \
                                  pb::detail::hook(mod##ModuleDefinition.halt,                     \
                                                   mod##ModuleDefinition.components.halt),          \
                                  pb::detail::hook(mod##ModuleDefinition.shutdown,                 \
                                                   mod##ModuleDefinition.components.shutdown),      \
                                  pb::detail::hook(mod##ModuleDefinition.shutdownWait,             \
                                                   mod##ModuleDefinition.components.shutdownWait),  \
                                  mod##ModuleDefinition.personality,                                \
                                  0,                                                                \
                                  NULL,                                                             \
                                  NULL};                                                            \
    extern const char *const mod##___module_version_string;                                         \
    const char *const mod##___module_version_string = mod##VersionMarker.text;                      \
    }                                                                                               \
    PB___DECLARATION_END
