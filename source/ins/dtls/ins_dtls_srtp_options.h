/* insDtlsSrtpOptions: the DTLS-SRTP profiles a DTLS session offers (client) or accepts (server);
   a copy-on-write value with a store form. */
#pragma once

#include "ins/dtls/ins_dtls_srtp_profiles.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct insDtlsSrtpOptions insDtlsSrtpOptions;

insDtlsSrtpOptions *insDtlsSrtpOptionsCreate(void);
insDtlsSrtpOptions *insDtlsSrtpOptionsCreateFrom(insDtlsSrtpOptions *source);

PB_INT insDtlsSrtpOptionsProfiles(insDtlsSrtpOptions *options);
void insDtlsSrtpOptionsSetProfiles(insDtlsSrtpOptions **options, PB_INT profiles);

pbStore *insDtlsSrtpOptionsStore(insDtlsSrtpOptions *options);
insDtlsSrtpOptions *insDtlsSrtpOptionsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_DTLS_SRTP_OPTIONS, insDtlsSrtpOptions, insDtlsSrtpOptions);
