/* The store header record and its file header form. */
#include "pb/base/pb_store_header.h"

#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_header.h"
#include "pb/io/pb_header_info.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"

PB_TYPE_CREATE_DECLARE(pbStoreHeader, pbStoreHeader)

namespace {

template <class T>
T *retained(T *p)
{
    if (p) pbObjRetain(reinterpret_cast<pbObj *>(p));
    return p;
}

template <class T>
void put(T *&field, T *value)
{
    T *old = field;
    field = retained(value);
    if (old) pbObjRelease(reinterpret_cast<pbObj *>(old));
}

void headerFree(pbObj *obj)
{
    auto *h = (pbStoreHeader *)obj;
    put(h->type, (pbString *)nullptr);
    put(h->moduleVersion, (pb___ModuleVersion *)nullptr);
    put(h->info, (pbHeaderInfo *)nullptr);
}

pbStoreHeader *editable(pbStoreHeader **header)
{
    PB_ASSERT(header);
    PB_ASSERT(*header);
    pb::makePrivate(header, pbStoreHeaderCreateFrom);
    return *header;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_STORE_HEADER, pbStoreHeader, pbStoreHeader, headerFree, nullptr, nullptr)

extern "C" {

pbStoreHeader *pbStoreHeaderCreate(pbString *type)
{
    PB_ASSERT(type);
    PB_ASSERT(pbNameOk( type, PB_TRUE ));
    pbStoreHeader *h = pbStoreHeaderCreateObj();
    h->type = retained(type);
    h->encoding = -1;
    return h;
}

pbStoreHeader *pbStoreHeaderCreateFrom(pbStoreHeader *header)
{
    PB_ASSERT(header);
    pbStoreHeader *h = pbStoreHeaderCreateObj();
    h->type = retained(header->type);
    h->moduleVersion = retained(header->moduleVersion);
    h->info = retained(header->info);
    h->encoding = header->encoding;
    return h;
}

pbStoreHeader *pbStoreHeaderCreateFromSort(pbSort *sort, PB_BOOL withModuleVersion)
{
    PB_ASSERT(sort);
    auto name = pb::adopt(pbSortName(sort));
    auto header = pb::adopt(pbStoreHeaderCreate(name.get()));
    if (withModuleVersion) pbStoreHeaderUpdateModuleVersionFromSort(header.ptr(), sort);
    return header.release();
}

pbString *pbStoreHeaderType(pbStoreHeader *header)
{
    PB_ASSERT(header);
    return retained(header->type);
}

void pbStoreHeaderSetType(pbStoreHeader **header, pbString *type)
{
    PB_ASSERT(type);
    PB_ASSERT(pbNameOk( type, PB_TRUE ));
    put(editable(header)->type, type);
}

void pbStoreHeaderSetTypeFromSort(pbStoreHeader **header, pbSort *sort, PB_BOOL withModuleVersion)
{
    PB_ASSERT(sort);
    auto name = pb::adopt(pbSortName(sort));
    pbStoreHeaderSetType(header, name.get());
    if (withModuleVersion) pbStoreHeaderUpdateModuleVersionFromSort(header, sort);
}

PB_BOOL pbStoreHeaderIsType(pbStoreHeader *header, pbString *type)
{
    PB_ASSERT(header);
    PB_ASSERT(type);
    PB_ASSERT(pbNameOk( type, PB_TRUE ));
    return pbStringEquals(header->type, type);
}

PB_BOOL pbStoreHeaderIsTypeSort(pbStoreHeader *header, pbSort *sort)
{
    PB_ASSERT(sort);
    auto name = pb::adopt(pbSortName(sort));
    return pbStoreHeaderIsType(header, name.get());
}

pb___ModuleVersion *pbStoreHeaderModuleVersion(pbStoreHeader *header)
{
    PB_ASSERT(header);
    return retained(header->moduleVersion);
}

PB_BOOL pbStoreHeaderHasModuleVersion(pbStoreHeader *header)
{
    PB_ASSERT(header);
    return header->moduleVersion != nullptr;
}

void pbStoreHeaderSetModuleVersion(pbStoreHeader **header, pb___ModuleVersion *version)
{
    PB_ASSERT(version);
    put(editable(header)->moduleVersion, version);
}

void pbStoreHeaderDelModuleVersion(pbStoreHeader **header)
{
    put(editable(header)->moduleVersion, (pb___ModuleVersion *)nullptr);
}

void pbStoreHeaderUpdateModuleVersionFromSort(pbStoreHeader **header, pbSort *sort)
{
    PB_ASSERT(sort);
    pb___Module *module = pbSortModule(sort);
    if (!module) {
        pbStoreHeaderDelModuleVersion(header);
        return;
    }
    auto version = pb::adopt(pbModuleVersion(module));
    pbStoreHeaderSetModuleVersion(header, version.get());
}

pbHeaderInfo *pbStoreHeaderInfo(pbStoreHeader *header)
{
    PB_ASSERT(header);
    return retained(header->info);
}

PB_BOOL pbStoreHeaderHasInfo(pbStoreHeader *header)
{
    PB_ASSERT(header);
    return header->info != nullptr;
}

void pbStoreHeaderSetInfo(pbStoreHeader **header, pbHeaderInfo *info)
{
    PB_ASSERT(info);
    put(editable(header)->info, info);
}

void pbStoreHeaderDelInfo(pbStoreHeader **header) { put(editable(header)->info, (pbHeaderInfo *)nullptr); }

void pbStoreHeaderGenerateInfo(pbStoreHeader **header)
{
    auto info = pb::adopt(pbHeaderInfoGenerate());
    pbStoreHeaderSetInfo(header, info.get());
}

PB_INT pbStoreHeaderEncoding(pbStoreHeader *header)
{
    PB_ASSERT(header);
    return header->encoding;
}

PB_BOOL pbStoreHeaderHasEncoding(pbStoreHeader *header)
{
    PB_ASSERT(header);
    return header->encoding != -1;
}

void pbStoreHeaderSetEncoding(pbStoreHeader **header, PB_INT encoding)
{
    PB_ASSERT(PB_STORE_ENCODING_OK( encoding ));
    editable(header)->encoding = encoding;
}

void pbStoreHeaderDelEncoding(pbStoreHeader **header) { editable(header)->encoding = -1; }

pbHeader *pbStoreHeaderEncodeToHeader(pbStoreHeader *header)
{
    PB_ASSERT(header);
    auto fileHeader = pb::adopt(pbHeaderCreate(header->type));
    if (header->moduleVersion) pbHeaderSetModuleVersion(fileHeader.ptr(), header->moduleVersion);
    auto store = pb::adopt(pbStoreCreate());
    if (header->encoding != -1) {
        auto name = pb::adopt(pbStoreEncodingToString(header->encoding));
        pbStoreSetValueCstr(store.ptr(), "encoding", -1, name.get());
    }
    if (header->info) {
        auto infoStore = pb::adopt(pbHeaderInfoStore(header->info));
        pbStoreSetStoreCstr(store.ptr(), "info", -1, infoStore.get());
    }
    pbHeaderSetStore(fileHeader.ptr(), store.get());
    return fileHeader.release();
}

pbStoreHeader *pbStoreHeaderTryDecodeFromHeader(pbHeader *fileHeader)
{
    PB_ASSERT(fileHeader);
    auto type = pb::adopt(pbHeaderType(fileHeader));
    auto header = pb::adopt(pbStoreHeaderCreate(type.get()));
    auto version = pb::adopt(pbHeaderModuleVersion(fileHeader));
    if (version) pbStoreHeaderSetModuleVersion(header.ptr(), version.get());
    auto store = pb::adopt(pbHeaderStore(fileHeader));
    auto infoStore = pb::adopt(pbStoreStoreCstr(store.get(), "info", -1));
    if (infoStore) {
        auto info = pb::adopt(pbHeaderInfoTryRestore(infoStore.get()));
        if (info) pbStoreHeaderSetInfo(header.ptr(), info.get());
    }
    auto encodingText = pb::adopt(pbStoreValueCstr(store.get(), "encoding", -1));
    if (encodingText) {
        const PB_INT encoding = pbStoreEncodingFromString(encodingText.get());
        if (!PB_STORE_ENCODING_OK(encoding)) return nullptr;
        pbStoreHeaderSetEncoding(header.ptr(), encoding);
    }
    return header.release();
}

}  // extern "C"
