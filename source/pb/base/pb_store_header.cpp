/* The store header record and its file header form. */
#include "pb/base/pb_store_header.h"
#include "pb/base/pb_store_header_private.h"

#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_header.h"
#include "pb/io/pb_header_private.h"
#include "pb/io/pb_header_fields_private.h"
#include "pb/io/pb_header_info.h"
#include "pb/runtime/pb_ref.h"

// Keeps the type, module version, info and encoding of a store file as a reference-counted value
// and converts it to and from the generic file header. The type and module version go through the
// shared Fields template, while info and encoding are handled here. Setters take a pointer to the
// caller's pointer, since a shared header is replaced by a private copy before it changes.
// Encoding writes the optional fields as members of the file header's store, and decoding reads
// the same members back.
PB_TYPE_CREATE_DECLARE(pbStoreHeader, pbStoreHeader);

namespace {

using Fields = pb::HeaderFields<pbStoreHeader, pbStoreHeaderCreateFrom>;

// Info lies outside the Fields template, so it is released here; a further owned field would need
// the same, and a line in pbStoreHeaderCreateFrom as well.
void headerFree(pbObj *obj)
{
    auto *h = (pbStoreHeader *)obj;
    Fields::free(h);
    pb::replace(&h->info, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_STORE_HEADER, pbStoreHeader, pbStoreHeader, headerFree, nullptr, nullptr);

extern "C" {

pbStoreHeader *pbStoreHeaderCreate(pbString *type)
{
    PB_ASSERT(type);
    PB_ASSERT(pbNameOk( type, PB_TRUE ));
    pbStoreHeader *h = pbStoreHeaderCreateObj();
    h->type = pb::retainedField(type);
    // Zero would mean PB_STORE_ENCODING_STANDARD, so an unset encoding needs a value outside 0 to
    // 7.
    h->encoding = -1;
    return h;
}

// The Fields template has this as its copy function for a shared header that is about to change,
// so a field left out here would be lost on the first edit of such a header.
pbStoreHeader *pbStoreHeaderCreateFrom(pbStoreHeader *header)
{
    PB_ASSERT(header);
    pbStoreHeader *h = pbStoreHeaderCreateObj();
    Fields::copy(h, header);
    h->info = pb::retainedField(header->info);
    h->encoding = header->encoding;
    return h;
}

pbStoreHeader *pbStoreHeaderCreateFromSort(pbSort *sort, PB_BOOL withModuleVersion)
{
    return Fields::createFromSort(pbStoreHeaderCreate, sort, withModuleVersion);
}

pbString *pbStoreHeaderType(pbStoreHeader *header) { return Fields::type(header); }

void pbStoreHeaderSetType(pbStoreHeader **header, pbString *type) { Fields::setType(header, type); }

void pbStoreHeaderSetTypeFromSort(pbStoreHeader **header, pbSort *sort, PB_BOOL withModuleVersion)
{
    Fields::setTypeFromSort(header, sort, withModuleVersion);
}

PB_BOOL pbStoreHeaderIsType(pbStoreHeader *header, pbString *type) { return Fields::isType(header, type); }

PB_BOOL pbStoreHeaderIsTypeSort(pbStoreHeader *header, pbSort *sort) { return Fields::isTypeSort(header, sort); }

pb___ModuleVersion *pbStoreHeaderModuleVersion(pbStoreHeader *header) { return Fields::moduleVersion(header); }

PB_BOOL pbStoreHeaderHasModuleVersion(pbStoreHeader *header) { return Fields::hasModuleVersion(header); }

void pbStoreHeaderSetModuleVersion(pbStoreHeader **header, pb___ModuleVersion *version)
{
    Fields::setModuleVersion(header, version);
}

void pbStoreHeaderDelModuleVersion(pbStoreHeader **header) { Fields::delModuleVersion(header); }

void pbStoreHeaderUpdateModuleVersionFromSort(pbStoreHeader **header, pbSort *sort)
{
    Fields::updateModuleVersionFromSort(header, sort);
}

pbHeaderInfo *pbStoreHeaderInfo(pbStoreHeader *header)
{
    PB_ASSERT(header);
    return pb::retainedField(header->info);
}

PB_BOOL pbStoreHeaderHasInfo(pbStoreHeader *header)
{
    PB_ASSERT(header);
    return header->info != nullptr;
}

// The header takes a reference of its own, so the caller keeps the one it passed in.
void pbStoreHeaderSetInfo(pbStoreHeader **header, pbHeaderInfo *info)
{
    PB_ASSERT(info);
    pb::replace(&Fields::editable(header)->info, pb::retainedField(info));
}

void pbStoreHeaderDelInfo(pbStoreHeader **header) { pb::replace(&Fields::editable(header)->info, nullptr); }

void pbStoreHeaderGenerateInfo(pbStoreHeader **header)
{
    // The setter retains the info for the header; the reference from pbHeaderInfoGenerate ends
    // with this scope.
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

// Only a defined code can be set; pbStoreHeaderDelEncoding is the way back to none.
void pbStoreHeaderSetEncoding(pbStoreHeader **header, PB_INT encoding)
{
    PB_ASSERT(PB_STORE_ENCODING_OK( encoding ));
    Fields::editable(header)->encoding = encoding;
}

void pbStoreHeaderDelEncoding(pbStoreHeader **header) { Fields::editable(header)->encoding = -1; }

pbHeader *pbStoreHeaderEncodeToHeader(pbStoreHeader *header)
{
    PB_ASSERT(header);
    auto fileHeader = pb::adopt(pbHeaderCreate(header->type));
    if (header->moduleVersion) pbHeaderSetModuleVersion(fileHeader.ptr(), header->moduleVersion);
    auto store = pb::adopt(pbStoreCreate());
    // The encoding is stored by name, and an unset one leaves the member out, which decoding turns
    // back into -1.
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
        // Info that cannot be restored is dropped and the header is still returned, unlike an
        // unknown encoding below.
        auto info = pb::adopt(pbHeaderInfoTryRestore(infoStore.get()));
        if (info) pbStoreHeaderSetInfo(header.ptr(), info.get());
    }
    auto encodingText = pb::adopt(pbStoreValueCstr(store.get(), "encoding", -1));
    if (encodingText) {
        // An unknown name gives -1, which fails the range check; the half-built header is then
        // released by its holder.
        const PB_INT encoding = pbStoreEncodingFromString(encodingText.get());
        if (!PB_STORE_ENCODING_OK(encoding)) return nullptr;
        pbStoreHeaderSetEncoding(header.ptr(), encoding);
    }
    return header.release();
}

}  // extern "C"
