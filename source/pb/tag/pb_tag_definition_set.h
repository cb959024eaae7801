/* Tag definition sets: at most one definition per tag, in tag order. A value: editors take the
   address of the caller's variable and first make a shared set private. Persisted as a store whose
   "definitions" is a managed array of the definitions' stores, present also when empty. */
#pragma once

#include "pb/tag/pb_tag_definition.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct pbVector pbVector;

typedef struct pbTagDefinitionSet pbTagDefinitionSet;

pbTagDefinitionSet *pbTagDefinitionSetCreate(void);
pbTagDefinitionSet *pbTagDefinitionSetCreateFrom(pbTagDefinitionSet *source);

PB_INT pbTagDefinitionSetDefinitionsLength(pbTagDefinitionSet *set);
pbTagDefinition *pbTagDefinitionSetDefinitionAt(pbTagDefinitionSet *set, PB_INT idx);
pbVector *pbTagDefinitionSetDefinitionsVector(pbTagDefinitionSet *set);
/* The tag's definition, or null. */
pbTagDefinition *pbTagDefinitionSetDefinition(pbTagDefinitionSet *set, pbString *tag);
PB_BOOL pbTagDefinitionSetHasDefinition(pbTagDefinitionSet *set, pbString *tag);
/* Stores the definition under its tag, replacing one of the same tag. */
void pbTagDefinitionSetSetDefinition(pbTagDefinitionSet **set, pbTagDefinition *def);
void pbTagDefinitionSetDelDefinition(pbTagDefinitionSet **set, pbString *tag);
void pbTagDefinitionSetDelDefinitionAt(pbTagDefinitionSet **set, PB_INT idx);
void pbTagDefinitionSetClearDefinitions(pbTagDefinitionSet **set);
/* Replaces the definitions by the vector's, in order (a later one wins for its tag). */
void pbTagDefinitionSetSetDefinitionsVector(pbTagDefinitionSet **set, pbVector *vec);

pbStore *pbTagDefinitionSetStore(pbTagDefinitionSet *set);
/* Never fails: entries that are no stores or do not restore are skipped. */
pbTagDefinitionSet *pbTagDefinitionSetRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_TAG_DEFINITION_SET, pbTagDefinitionSet, pbTagDefinitionSet);
