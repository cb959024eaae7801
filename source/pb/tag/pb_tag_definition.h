/* Tag definitions: a tag with an optional comment and an optional colour (-1 for none). A value:
   editors take the address of the caller's variable and first make a shared definition private.
   Persisted as a store with "tag", and "comment" and "color" when present. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;

typedef struct pbTagDefinition pbTagDefinition;

pbTagDefinition *pbTagDefinitionCreate(pbString *tag);
pbTagDefinition *pbTagDefinitionCreateFrom(pbTagDefinition *source);

pbString *pbTagDefinitionTag(pbTagDefinition *def);
void pbTagDefinitionSetTag(pbTagDefinition **def, pbString *tag);

pbString *pbTagDefinitionComment(pbTagDefinition *def);
PB_BOOL pbTagDefinitionHasComment(pbTagDefinition *def);
void pbTagDefinitionSetComment(pbTagDefinition **def, pbString *comment);
void pbTagDefinitionDelComment(pbTagDefinition **def);

PB_INT pbTagDefinitionColor(pbTagDefinition *def);
PB_BOOL pbTagDefinitionHasColor(pbTagDefinition *def);
void pbTagDefinitionSetColor(pbTagDefinition **def, PB_INT color);
void pbTagDefinitionDelColor(pbTagDefinition **def);

pbStore *pbTagDefinitionStore(pbTagDefinition *def);
/* Null when the store has no valid "tag"; an unknown colour name is ignored. */
pbTagDefinition *pbTagDefinitionTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_TAG_DEFINITION, pbTagDefinition, pbTagDefinition);
