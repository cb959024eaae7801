/* Generations: immutable positions in a tree. A root takes the next number of a process-wide
   counter, a child the next number of its parent's counter; generations are identified and
   ordered by their paths of numbers from the root down, so younger ones sort after older ones. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbGeneration pbGeneration;

pbGeneration *pbGenerationCreate(void);
pbGeneration *pbGenerationCreateWithParent(pbGeneration *parentGeneration);

pbGeneration *pbGenerationParent(pbGeneration *generation);
PB_BOOL pbGenerationHasParent(pbGeneration *generation);

PB_BOOL pbGenerationIsParent(pbGeneration *generation, pbGeneration *otherGeneration);
PB_BOOL pbGenerationIsChild(pbGeneration *generation, pbGeneration *otherGeneration);
/* A generation is not its own ancestor. */
PB_BOOL pbGenerationIsAncestor(pbGeneration *generation, pbGeneration *otherGeneration);
PB_BOOL pbGenerationIsDescendant(pbGeneration *generation, pbGeneration *otherGeneration);
PB_BOOL pbGenerationIsYounger(pbGeneration *a, pbGeneration *b);
PB_BOOL pbGenerationIsOlder(pbGeneration *a, pbGeneration *b);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_GENERATION, pbGeneration, pbGeneration);
