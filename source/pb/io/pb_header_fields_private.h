/* The file header and the store header record both carry a type name and an optional
   module version with the same accessors; they are written once here. Header is a copy-on-write
   value with fields `type` and `moduleVersion`; createFrom is its copy function. */
#pragma once

#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace pb {

/* Another reference to p (null stays null), for fields that share the caller's object. */
template <class T>
T *retainedField(T *p)
{
    if (p) pbObjRetain(reinterpret_cast<pbObj *>(p));
    return p;
}

template <class Header, Header *(*createFrom)(Header *)>
struct HeaderFields {
    /* The caller's header, made private for an edit. */
    static Header *editable(Header **header)
    {
        PB_ASSERT(header);
        PB_ASSERT(*header);
        return pb::makePrivate(header, createFrom);
    }

    /* Releases the shared fields (the type's free function). */
    static void free(Header *header)
    {
        pb::replace(&header->type, nullptr);
        pb::replace(&header->moduleVersion, nullptr);
    }

    /* Copies the shared fields into a new header. */
    static void copy(Header *to, Header *from)
    {
        to->type = retainedField(from->type);
        to->moduleVersion = retainedField(from->moduleVersion);
    }

    /* create(type), with the module version of the sort's module when asked for. */
    static Header *createFromSort(Header *(*create)(pbString *), pbSort *sort, PB_BOOL withModuleVersion)
    {
        PB_ASSERT(sort);
        auto name = pb::adopt(pbSortName(sort));
        auto header = pb::adopt(create(name.get()));
        if (withModuleVersion) updateModuleVersionFromSort(header.ptr(), sort);
        return header.release();
    }

    static pbString *type(Header *header)
    {
        PB_ASSERT(header);
        return retainedField(header->type);
    }

    static void setType(Header **header, pbString *type)
    {
        PB_ASSERT(type);
        PB_ASSERT(pbNameOk( type, PB_TRUE ));
        pb::replace(&editable(header)->type, retainedField(type));
    }

    static void setTypeFromSort(Header **header, pbSort *sort, PB_BOOL withModuleVersion)
    {
        PB_ASSERT(sort);
        auto name = pb::adopt(pbSortName(sort));
        setType(header, name.get());
        if (withModuleVersion) updateModuleVersionFromSort(header, sort);
    }

    static PB_BOOL isType(Header *header, pbString *type)
    {
        PB_ASSERT(header);
        PB_ASSERT(type);
        PB_ASSERT(pbNameOk( type, PB_TRUE ));
        return pbStringEquals(header->type, type);
    }

    static PB_BOOL isTypeSort(Header *header, pbSort *sort)
    {
        PB_ASSERT(sort);
        auto name = pb::adopt(pbSortName(sort));
        return isType(header, name.get());
    }

    static pb___ModuleVersion *moduleVersion(Header *header)
    {
        PB_ASSERT(header);
        return retainedField(header->moduleVersion);
    }

    static PB_BOOL hasModuleVersion(Header *header)
    {
        PB_ASSERT(header);
        return header->moduleVersion != nullptr;
    }

    static void setModuleVersion(Header **header, pb___ModuleVersion *version)
    {
        PB_ASSERT(version);
        pb::replace(&editable(header)->moduleVersion, retainedField(version));
    }

    static void delModuleVersion(Header **header) { pb::replace(&editable(header)->moduleVersion, nullptr); }

    /* The version of the sort's module; none for a sort without a module. */
    static void updateModuleVersionFromSort(Header **header, pbSort *sort)
    {
        PB_ASSERT(sort);
        pb___Module *module = pbSortModule(sort);
        if (!module) {
            delModuleVersion(header);
            return;
        }
        auto version = pb::adopt(pbModuleVersion(module));
        setModuleVersion(header, version.get());
    }
};

}  // namespace pb
