/* Stubs: configured objects that keep their configuration store verbatim and do nothing else. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct csStub csStub;

/* An empty config. */
csStub *csStubCreate(void);
csStub *csStubCreateWithConfig(pbStore *config);
pbStore *csStubConfig(csStub *stub);
/* Aborts on null. */
void csStubSetConfig(csStub *stub, pbStore *config);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_STUB, csStub, csStub);
