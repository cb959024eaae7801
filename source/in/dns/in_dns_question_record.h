/* inDnsQuestionRecord: one entry of a DNS message's question section, an optional name (none for
   the root), a type and a class; a copy-on-write value compared by identity. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct inDnsQuestionRecord inDnsQuestionRecord;

/* A record type or class. */
#define IN_DNS_CODE_OK(value) ((value) >= 0 && (value) <= 65535)

inDnsQuestionRecord *inDnsQuestionRecordCreate(pbString *optionalIdn, PB_INT qtype, PB_INT qclass);
inDnsQuestionRecord *inDnsQuestionRecordCreateFrom(inDnsQuestionRecord *source);

pbString *inDnsQuestionRecordName(inDnsQuestionRecord *record);
PB_BOOL inDnsQuestionRecordHasName(inDnsQuestionRecord *record);
PB_INT inDnsQuestionRecordType(inDnsQuestionRecord *record);
PB_INT inDnsQuestionRecordClass(inDnsQuestionRecord *record);

void inDnsQuestionRecordSetName(inDnsQuestionRecord **record, pbString *name);
void inDnsQuestionRecordDelName(inDnsQuestionRecord **record);
void inDnsQuestionRecordSetType(inDnsQuestionRecord **record, PB_INT qtype);
void inDnsQuestionRecordSetClass(inDnsQuestionRecord **record, PB_INT qclass);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_QUESTION_RECORD, inDnsQuestionRecord, inDnsQuestionRecord);
