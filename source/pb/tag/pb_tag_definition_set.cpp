/* Tag definition sets: one dictionary from tag to definition. */
#include "pb/tag/pb_tag_definition_private.h"
#include "pb/tag/pb_tag_definition_set.h"
#include "pb/tag/pb_tag_definition_set_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/tag/pb_tag_set.h"

namespace {

// Keeps tag definitions in a dictionary keyed by their own tag, wrapped in a reference-counted
// value. Editors make the caller's set private first and then change the dictionary through the
// address of its field, while readers go straight to the dictionary. A copied set starts out
// sharing the source's dictionary. Storing writes the definitions in dictionary order to an array,
// and restoring feeds the readable entries into a new set through the same helper the editors use.
void definitionSetFree(pbObj *obj)
{
    auto *set = (pbTagDefinitionSet *)obj;
    if (set->definitions) pbDictRelease(set->definitions);
}

// Leaves the order of two sets entirely to the dictionaries, which therefore must not be null on
// either side.
PB_INT definitionSetCompare(pbObj *a, pbObj *b)
{
    return pbObjCompare(pbDictObj(((pbTagDefinitionSet *)a)->definitions),
                        pbDictObj(((pbTagDefinitionSet *)b)->definitions));
}

void makePrivate(pbTagDefinitionSet **set) { pb::makePrivate(set, pbTagDefinitionSetCreateFrom); }

// Takes the key from the definition itself, so key and tag agree at insertion. It does not make
// the set private: callers do that first or, as in restoring, pass a set they have just created.
void setDefinition(pbTagDefinitionSet **set, pbTagDefinition *def)
{
    pbDictSetStringKey(&(*set)->definitions, def->tag, pbTagDefinitionObj(def));
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_TAG_DEFINITION_SET, pbTagDefinitionSet, pbTagDefinitionSet, definitionSetFree,
               definitionSetCompare, nullptr);

extern "C" {

pbTagDefinitionSet *pbTagDefinitionSetCreate(void)
{
    pbTagDefinitionSet *set = pbTagDefinitionSetCreateObj();
    set->definitions = pbDictCreate();
    return set;
}

pbTagDefinitionSet *pbTagDefinitionSetCreateFrom(pbTagDefinitionSet *source)
{
    PB_ASSERT(source);
    pbTagDefinitionSet *set = pbTagDefinitionSetCreateObj();
    // Only a reference is taken, so copying costs the same for any number of definitions. This
    // relies on the dictionary editors, which get the field's address, separating a shared
    // dictionary before they change it; otherwise an edit of the copy would show in the source.
    set->definitions = pbDictRetain(source->definitions);
    return set;
}

PB_INT pbTagDefinitionSetDefinitionsLength(pbTagDefinitionSet *set)
{
    PB_ASSERT(set);
    return pbDictLength(set->definitions);
}

// The index is a position in tag order, so adding or deleting a definition can shift it. The
// caller owns the returned reference and must release it.
pbTagDefinition *pbTagDefinitionSetDefinitionAt(pbTagDefinitionSet *set, PB_INT idx)
{
    PB_ASSERT(set);
    PB_ASSERT(idx >= 0 && idx < pbDictLength( set->definitions ));
    return pbTagDefinitionFrom(pbDictValueAt(set->definitions, idx));
}

pbVector *pbTagDefinitionSetDefinitionsVector(pbTagDefinitionSet *set)
{
    PB_ASSERT(set);
    return pbDictValuesVector(set->definitions);
}

pbTagDefinition *pbTagDefinitionSetDefinition(pbTagDefinitionSet *set, pbString *tag)
{
    PB_ASSERT(set);
    PB_ASSERT(pbTagOk( tag ));
    return pbTagDefinitionFrom(pbDictStringKey(set->definitions, tag));
}

PB_BOOL pbTagDefinitionSetHasDefinition(pbTagDefinitionSet *set, pbString *tag)
{
    PB_ASSERT(set);
    PB_ASSERT(pbTagOk( tag ));
    return pbDictHasStringKey(set->definitions, tag);
}

void pbTagDefinitionSetSetDefinition(pbTagDefinitionSet **set, pbTagDefinition *def)
{
    PB_ASSERT(set);
    PB_ASSERT(*set);
    PB_ASSERT(def);
    makePrivate(set);
    setDefinition(set, def);
}

void pbTagDefinitionSetDelDefinition(pbTagDefinitionSet **set, pbString *tag)
{
    PB_ASSERT(set);
    PB_ASSERT(*set);
    PB_ASSERT(pbTagOk( tag ));
    // An unknown tag is no error; returning here also avoids making a private copy for nothing.
    if (!pbDictHasStringKey((*set)->definitions, tag)) return;
    makePrivate(set);
    pbDictDelStringKey(&(*set)->definitions, tag);
}

void pbTagDefinitionSetDelDefinitionAt(pbTagDefinitionSet **set, PB_INT idx)
{
    PB_ASSERT(set);
    PB_ASSERT(*set);
    PB_ASSERT(idx >= 0 && idx < pbDictLength( (*set)->definitions ));
    makePrivate(set);
    pbDictDelAt(&(*set)->definitions, idx);
}

void pbTagDefinitionSetClearDefinitions(pbTagDefinitionSet **set)
{
    PB_ASSERT(set);
    PB_ASSERT(*set);
    // An already empty set is left shared, as there is nothing to change.
    if (pbDictLength((*set)->definitions) == 0) return;
    makePrivate(set);
    pbDictClear(&(*set)->definitions);
}

void pbTagDefinitionSetSetDefinitionsVector(pbTagDefinitionSet **set, pbVector *vec)
{
    PB_ASSERT(set);
    PB_ASSERT(*set);
    PB_ASSERT(vec);
    // This check is what makes the plain cast of the vector's elements in the loop below valid.
    PB_ASSERT(pbVectorContainsOnly( vec, pbTagDefinitionSort() ));
    makePrivate(set);
    pbDictClear(&(*set)->definitions);
    const PB_INT length = pbVectorLength(vec);
    // Goes from first to last, so three definitions tagged a, b, a leave two entries, with a
    // holding the third one.
    for (PB_INT i = 0; i < length; i++) setDefinition(set, (pbTagDefinition *)pbVectorBacking(vec)[i]);
}

pbStore *pbTagDefinitionSetStore(pbTagDefinitionSet *set)
{
    PB_ASSERT(set);
    auto array = pb::adopt(pbStoreCreateArray());
    const PB_INT length = pbDictLength(set->definitions);
    for (PB_INT i = 0; i < length; i++) {
        // The definition and its store are both owned by this pass and released at its end.
        auto def = pb::adopt(pbTagDefinitionFrom(pbDictValueAt(set->definitions, i)));
        auto sub = pb::adopt(pbTagDefinitionStore(def.get()));
        pbStoreAppendStore(array.ptr(), sub.get());
    }
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(store.ptr(), "definitions", -1, array.get());
    return store.release();
}

pbTagDefinitionSet *pbTagDefinitionSetRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto set = pb::adopt(pbTagDefinitionSetCreate());
    auto array = pb::adopt(pbStoreStoreCstr(store, "definitions", -1));
    // A store without "definitions" gives an empty set, not null, so callers need no null check.
    if (!array) return set.release();
    const PB_INT length = pbStoreLength(array.get());
    for (PB_INT i = 0; i < length; i++) {
        auto sub = pb::adopt(pbStoreStoreAt(array.get(), i));
        if (!sub) continue;
        auto def = pb::adopt(pbTagDefinitionTryRestore(sub.get()));
        // The set was created above and nobody else holds it, so makePrivate is not needed. With
        // three entries, one of them without a valid tag and two sharing a tag, the result holds
        // one definition, the later of the two.
        if (def) setDefinition(set.ptr(), def.get());
    }
    return set.release();
}

}  // extern "C"
