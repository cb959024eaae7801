/* Tag definitions: fields, store form and the order by tag, comment and colour. */
#include "pb/tag/pb_tag_definition.h"
#include "pb/tag/pb_tag_definition_private.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/tag/pb_tag_color.h"
#include "pb/tag/pb_tag_set.h"

namespace {

// Implements a reference-counted value made of a tag, an optional comment and an optional colour,
// with null and -1 standing for absent. An editor checks its arguments, makes the caller's object
// private by way of the copying creator, and then replaces one field. String getters hand out a
// new reference that the caller has to release. The store form leaves absent fields out, and
// restoring goes back through the ordinary creator and setters, so stored data has to be checked
// before it reaches their assertions.
void definitionFree(pbObj *obj)
{
    auto *def = (pbTagDefinition *)obj;
    if (def->tag) pbStringRelease(def->tag);
    if (def->comment) pbStringRelease(def->comment);
}

// The first difference decides. A missing comment sorts before a present one, and a missing colour
// (-1) sorts before red (0).
PB_INT definitionCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (pbTagDefinition *)objA;
    auto *b = (pbTagDefinition *)objB;
    PB_INT r = pbStringCompare(a->tag, b->tag);
    if (r != 0) return r;
    // The negations reduce both pointers to present or absent, so this returns only when exactly
    // one side has a comment. After it both are set or both are null, which is why the next line
    // tests a alone.
    if (!a->comment != !b->comment) return a->comment ? 1 : -1;
    if (a->comment && (r = pbStringCompare(a->comment, b->comment)) != 0) return r;
    return a->color < b->color ? -1 : a->color > b->color ? 1 : 0;
}

// Has to run before a field is written, or other holders of a shared definition would see the
// change. It may put a different object in *def, so editors read *def again afterwards.
void makePrivate(pbTagDefinition **def) { pb::makePrivate(def, pbTagDefinitionCreateFrom); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_TAG_DEFINITION, pbTagDefinition, pbTagDefinition, definitionFree, definitionCompare, nullptr);

extern "C" {

pbTagDefinition *pbTagDefinitionCreate(pbString *tag)
{
    PB_ASSERT(pbTagOk( tag ));
    pbTagDefinition *def = pbTagDefinitionCreateObj();
    def->tag = pbStringRetain(tag);
    // Absence must be written explicitly because 0 is a valid colour, red.
    def->color = -1;
    return def;
}

// Takes references to the source's strings instead of duplicating their text. The editors swap
// string pointers and do not alter the strings, so the two definitions stay independent.
pbTagDefinition *pbTagDefinitionCreateFrom(pbTagDefinition *source)
{
    PB_ASSERT(source);
    pbTagDefinition *def = pbTagDefinitionCreateObj();
    def->tag = pbStringRetain(source->tag);
    if (source->comment) def->comment = pbStringRetain(source->comment);
    def->color = source->color;
    return def;
}

pbString *pbTagDefinitionTag(pbTagDefinition *def)
{
    PB_ASSERT(def);
    return pbStringRetain(def->tag);
}

void pbTagDefinitionSetTag(pbTagDefinition **def, pbString *tag)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    PB_ASSERT(pbTagOk( tag ));
    makePrivate(def);
    // The new reference is taken before the old one is replaced, so setting the tag the definition
    // already holds works.
    pb::replace(&(*def)->tag, pbStringRetain(tag));
}

pbString *pbTagDefinitionComment(pbTagDefinition *def)
{
    PB_ASSERT(def);
    return def->comment ? pbStringRetain(def->comment) : nullptr;
}

PB_BOOL pbTagDefinitionHasComment(pbTagDefinition *def)
{
    PB_ASSERT(def);
    return def->comment != nullptr;
}

void pbTagDefinitionSetComment(pbTagDefinition **def, pbString *comment)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    PB_ASSERT(comment);
    makePrivate(def);
    pb::replace(&(*def)->comment, pbStringRetain(comment));
}

void pbTagDefinitionDelComment(pbTagDefinition **def)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    // Leaving before makePrivate spares a shared definition a copy when there is nothing to
    // remove.
    if (!(*def)->comment) return;
    makePrivate(def);
    pb::replace(&(*def)->comment, nullptr);
}

PB_INT pbTagDefinitionColor(pbTagDefinition *def)
{
    PB_ASSERT(def);
    return def->color;
}

PB_BOOL pbTagDefinitionHasColor(pbTagDefinition *def)
{
    PB_ASSERT(def);
    return def->color != -1;
}

void pbTagDefinitionSetColor(pbTagDefinition **def, PB_INT color)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    PB_ASSERT(PB_TAG_COLOR_OK( color ));
    makePrivate(def);
    (*def)->color = color;
}

void pbTagDefinitionDelColor(pbTagDefinition **def)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    if ((*def)->color == -1) return;
    makePrivate(def);
    (*def)->color = -1;
}

pbStore *pbTagDefinitionStore(pbTagDefinition *def)
{
    PB_ASSERT(def);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "tag", -1, def->tag);
    if (def->comment) pbStoreSetValueCstr(store.ptr(), "comment", -1, def->comment);
    if (def->color != -1) {
        // Stored by name, not by number; the name is a string owned here and released at the end
        // of the block.
        auto name = pb::adopt(pbTagColorToString(def->color));
        pbStoreSetValueCstr(store.ptr(), "color", -1, name.get());
    }
    return store.release();
}

pbTagDefinition *pbTagDefinitionTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto tag = pb::adopt(pbStoreValueCstr(store, "tag", -1));
    // Checked here because pbTagDefinitionCreate asserts a valid tag, whereas bad stored data
    // should only give null.
    if (!tag || !pbTagOk(tag.get())) return nullptr;
    auto def = pb::adopt(pbTagDefinitionCreate(tag.get()));
    auto comment = pb::adopt(pbStoreValueCstr(store, "comment", -1));
    if (comment) pbTagDefinitionSetComment(def.ptr(), comment.get());
    auto colorName = pb::adopt(pbStoreValueCstr(store, "color", -1));
    if (colorName) {
        const PB_INT color = pbTagColorFromString(colorName.get());
        // An unknown name gives -1, which fails this check, so the setter's assertion is not
        // reached and the colour stays absent.
        if (PB_TAG_COLOR_OK( color )) pbTagDefinitionSetColor(def.ptr(), color);
    }
    return def.release();
}

}  // extern "C"
