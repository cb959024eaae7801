/* inDnsDataTxt: the data of a TXT record, its character-strings as buffers of at most 255 bytes;
   a copy-on-write value compared by identity. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef struct inDnsDataTxt inDnsDataTxt;

#define IN_DNS_DATA_TXT_BUFFER_OK(buf) ((buf) && pbBufferLength(buf) <= 255)

inDnsDataTxt *inDnsDataTxtCreate(void);
inDnsDataTxt *inDnsDataTxtCreateFrom(inDnsDataTxt *source);

PB_INT inDnsDataTxtBuffersLength(inDnsDataTxt *txt);
pbVector *inDnsDataTxtBuffersVector(inDnsDataTxt *txt);
pbBuffer *inDnsDataTxtBufferAt(inDnsDataTxt *txt, PB_INT idx);

void inDnsDataTxtSetBufferAt(inDnsDataTxt **txt, PB_INT idx, pbBuffer *buf);
void inDnsDataTxtInsertBuffer(inDnsDataTxt **txt, PB_INT idx, pbBuffer *buf);
void inDnsDataTxtPrependBuffer(inDnsDataTxt **txt, pbBuffer *buf);
void inDnsDataTxtAppendBuffer(inDnsDataTxt **txt, pbBuffer *buf);
void inDnsDataTxtDelBufferAt(inDnsDataTxt **txt, PB_INT idx);
/* Replaces the buffers by those of vec (buffers only, each at most 255 bytes). */
void inDnsDataTxtSetBuffersVector(inDnsDataTxt **txt, pbVector *vec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_DATA_TXT, inDnsDataTxt, inDnsDataTxt);
