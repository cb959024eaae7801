/* insDtlsSrtpSetup: what a DTLS-SRTP handshake agreed on, the protection profile and the SRTP
   master key and salt for each direction; a copy-on-write value with a store form. The store holds
   the keys (Base64). */
#pragma once

#include "ins/dtls/ins_dtls_srtp_profiles.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct insDtlsSrtpSetup insDtlsSrtpSetup;

/* profile: exactly one profile flag. Each buffer is a master key followed by its master salt. */
insDtlsSrtpSetup *insDtlsSrtpSetupCreate(PB_INT profile, pbBuffer *keySaltSend, pbBuffer *keySaltReceive);
insDtlsSrtpSetup *insDtlsSrtpSetupCreateFrom(insDtlsSrtpSetup *source);

PB_INT insDtlsSrtpSetupProfile(insDtlsSrtpSetup *setup);
void insDtlsSrtpSetupSetProfile(insDtlsSrtpSetup **setup, PB_INT profile);
pbBuffer *insDtlsSrtpSetupKeySaltSend(insDtlsSrtpSetup *setup);
void insDtlsSrtpSetupSetKeySaltSend(insDtlsSrtpSetup **setup, pbBuffer *keySalt);
pbBuffer *insDtlsSrtpSetupKeySaltReceive(insDtlsSrtpSetup *setup);
void insDtlsSrtpSetupSetKeySaltReceive(insDtlsSrtpSetup **setup, pbBuffer *keySalt);

pbStore *insDtlsSrtpSetupStore(insDtlsSrtpSetup *setup);
/* Null unless "profile" names one profile and both key-and-salt values are Base64. */
insDtlsSrtpSetup *insDtlsSrtpSetupTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_DTLS_SRTP_SETUP, insDtlsSrtpSetup, insDtlsSrtpSetup);
