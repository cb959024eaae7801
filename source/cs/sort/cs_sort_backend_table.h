/* The sort backend of a configured type, made from the type's table: an object of the type is made
   from an options object and takes new options later, and its configuration is the store form of
   its options. Header-only, so that every library that registers a sort makes its callbacks itself
   and no C++ binds across libraries. */
#pragma once

#include <type_traits>

#include "cs/sort/cs_sort_backend.h"
#include "pb/runtime/pb_ref.h"

namespace cs {

/* The options' store function, in the form the options type has: some store the whole options
   and take no flags, some leave defaults out unless full, a few leave private data out. */
template <class Options>
class OptionsStoreFunc {
public:
    constexpr OptionsStoreFunc(pbStore *(*store)(Options *)) : whole_(store) {}
    constexpr OptionsStoreFunc(pbStore *(*store)(Options *, PB_BOOL full)) : full_(store) {}
    constexpr OptionsStoreFunc(pbStore *(*store)(Options *, PB_BOOL full, PB_BOOL includePrivateData)) : private_(store)
    {
    }

    pbStore *operator()(Options *options, PB_BOOL full, PB_BOOL includePrivateData) const
    {
        if (whole_) return whole_(options);
        if (full_) return full_(options, full);
        return private_(options, full, includePrivateData);
    }

private:
    pbStore *(*whole_)(Options *) = nullptr;
    pbStore *(*full_)(Options *, PB_BOOL) = nullptr;
    pbStore *(*private_)(Options *, PB_BOOL, PB_BOOL) = nullptr;
};

/* The type's create function, with the anchor of its trace stream or, for a type without one,
   without it. */
template <class Object, class Options>
class ObjectCreateFunc {
public:
    constexpr ObjectCreateFunc(Object *(*create)(Options *, trAnchor *optionalAnchor)) : anchored_(create) {}
    constexpr ObjectCreateFunc(Object *(*create)(Options *)) : plain_(create) {}

    Object *operator()(Options *options, trAnchor *optionalAnchor) const
    {
        return anchored_ ? anchored_(options, optionalAnchor) : plain_(options);
    }

private:
    Object *(*anchored_)(Options *, trAnchor *) = nullptr;
    Object *(*plain_)(Options *) = nullptr;
};

/* What a configured type gives, in this order: its sort; its create and options accessors; its
   options' create, restore and store; where it has them, the completion of a trace anchor with its
   trace stream and its status. Written as one row,

       constexpr cs::SortBackendTable kStackSort(inStackSort, inStackCreate, inStackOptions, ...);

   whose types say which type and options it configures and catch a function out of place. */
template <class Object, class Options>
struct SortBackendTable {
    using ObjectType = Object;

    constexpr SortBackendTable(pbSort *(*sortFunc)(void),
                               std::type_identity_t<ObjectCreateFunc<Object, Options>> createFunc,
                               Options *(*optionsFunc)(Object *), void (*setOptionsFunc)(Object *, Options *),
                               Options *(*optionsCreateFunc)(void), Options *(*optionsRestoreFunc)(pbStore *),
                               std::type_identity_t<OptionsStoreFunc<Options>> optionsStoreFunc,
                               void (*traceCompleteAnchorFunc)(Object *, trAnchor *) = nullptr,
                               csStatus *(*statusFunc)(Object *) = nullptr)
        : sort(sortFunc),
          create(createFunc),
          options(optionsFunc),
          setOptions(setOptionsFunc),
          optionsCreate(optionsCreateFunc),
          optionsRestore(optionsRestoreFunc),
          optionsStore(optionsStoreFunc),
          traceCompleteAnchor(traceCompleteAnchorFunc),
          status(statusFunc)
    {
    }

    pbSort *(*sort)(void);
    ObjectCreateFunc<Object, Options> create;
    Options *(*options)(Object *);
    void (*setOptions)(Object *, Options *);
    Options *(*optionsCreate)(void);
    Options *(*optionsRestore)(pbStore *);
    OptionsStoreFunc<Options> optionsStore;
    void (*traceCompleteAnchor)(Object *, trAnchor *);
    csStatus *(*status)(Object *);
};

/* The callbacks of one table. The sort record has checked that the object is given and of the
   table's sort, and that a configuration is given, before it calls one; so an object is taken as
   the type's by a cast, as every object starts with its header. */
template <const auto &table>
struct SortBackendCallbacks {
    using Object = typename std::remove_cvref_t<decltype(table)>::ObjectType;

    static Object *from(pbObj *object) { return reinterpret_cast<Object *>(object); }

    static pbObj *tryCreate(pbObj *, pbStore *optionalConfig, trAnchor *optionalAnchor)
    {
        auto options = pb::adopt(optionalConfig ? table.optionsRestore(optionalConfig) : table.optionsCreate());
        return reinterpret_cast<pbObj *>(table.create(options.get(), optionalAnchor));
    }

    static pbStore *config(pbObj *, pbObj *object, PB_BOOL full, PB_BOOL includePrivateData)
    {
        auto options = pb::adopt(table.options(from(object)));
        return table.optionsStore(options.get(), full, includePrivateData);
    }

    static void setConfig(pbObj *, pbObj *object, pbStore *store)
    {
        auto options = pb::adopt(table.optionsRestore(store));
        table.setOptions(from(object), options.get());
    }

    // Restoring drops unknown keys and invalid entries; storing again gives the normal form.
    static pbStore *normalizeConfig(pbObj *, pbStore *store, PB_BOOL full, PB_BOOL includePrivateData)
    {
        auto options = pb::adopt(table.optionsRestore(store));
        return table.optionsStore(options.get(), full, includePrivateData);
    }

    static void traceCompleteAnchor(pbObj *, pbObj *object, trAnchor *anchor)
    {
        table.traceCompleteAnchor(from(object), anchor);
    }

    static csStatus *status(pbObj *, pbObj *object) { return table.status(from(object)); }
};

/* Whether the table gives a function (a call, so that GCC does not warn that a function's address
   is never null). */
template <class F>
constexpr bool given(F *function)
{
    return function != nullptr;
}

/* The registration of a table's sort, from its library's start-up hook to its shutdown hook. */
template <const auto &table>
constinit csSortBackend *sortBackend = nullptr;

/* Registers the table's sort with callbacks made from the table (see csSortBackendCreate); a
   function the table leaves out registers no callback. */
template <const auto &table>
void sortBackendStartup()
{
    using Callbacks = SortBackendCallbacks<table>;
    sortBackend<table> =
        csSortBackendCreate(table.sort(), Callbacks::tryCreate, Callbacks::config, Callbacks::setConfig,
                            Callbacks::normalizeConfig, given(table.status) ? Callbacks::status : nullptr,
                            given(table.traceCompleteAnchor) ? Callbacks::traceCompleteAnchor : nullptr, nullptr);
}

/* Removes the registration; objects of the sort that are still configured stay. */
template <const auto &table>
void sortBackendShutdown()
{
    pb::replace(&sortBackend<table>, nullptr);
}

}  // namespace cs
