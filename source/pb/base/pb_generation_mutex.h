/* Generation mutexes: at most one registered generation on each line of descent. */
#pragma once

#include "pb/base/pb_generation.h"

PB_EXTERN_C_BEGIN

typedef struct pbGenerationMutex pbGenerationMutex;

pbGenerationMutex *pbGenerationMutexCreate(void);
/* False when the generation or one of its ancestors is registered; registered descendants do not
   prevent it. */
PB_BOOL pbGenerationMutexTryRegister(pbGenerationMutex *mutex, pbGeneration *generation);
void pbGenerationMutexUnregister(pbGenerationMutex *mutex, pbGeneration *generation);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_GENERATION_MUTEX, pbGenerationMutex, pbGenerationMutex);
