/* inDnsMessage: one DNS message, its header fields and its four sections; a copy-on-write value
   compared by identity. */
#pragma once

#include "in/dns/in_dns_question_record.h"
#include "in/dns/in_dns_resource_record.h"
#include "pb/base/pb_vector.h"

/* Declares the message value: readers and setters for the header fields, then the same four
   operations for each section. A section is read by length and index or as a whole vector, but
   changed only as a whole, so adding one record means building a new vector and setting it.
   Setters take the address of the caller's pointer, since editing a shared message may put a copy
   there. */
PB_EXTERN_C_BEGIN

typedef struct inDnsMessage inDnsMessage;

/* The full range of the 16-bit id field; 65536 fails. The setter aborts on such a value, so check
   outside input first. */
#define IN_DNS_MESSAGE_ID_OK(value) ((value) >= 0 && (value) <= 65535)
/* OPCODE and RCODE. */
#define IN_DNS_MESSAGE_CODE_OK(value) ((value) >= 0 && (value) <= 15)

/* A new message is a query with four empty sections. */
inDnsMessage *inDnsMessageCreate(void);
inDnsMessage *inDnsMessageCreateFrom(inDnsMessage *source);

PB_INT inDnsMessageId(inDnsMessage *msg);
void inDnsMessageSetId(inDnsMessage **msg, PB_INT id);
PB_BOOL inDnsMessageIsQuery(inDnsMessage *msg);
void inDnsMessageSetQuery(inDnsMessage **msg, PB_BOOL query);
PB_INT inDnsMessageOperation(inDnsMessage *msg);
void inDnsMessageSetOperation(inDnsMessage **msg, PB_INT operation);
PB_BOOL inDnsMessageAuthoritativeAnswer(inDnsMessage *msg);
void inDnsMessageSetAuthoritativeAnswer(inDnsMessage **msg, PB_BOOL authoritativeAnswer);
PB_BOOL inDnsMessageTruncation(inDnsMessage *msg);
void inDnsMessageSetTruncation(inDnsMessage **msg, PB_BOOL truncation);
PB_BOOL inDnsMessageRecursionDesired(inDnsMessage *msg);
void inDnsMessageSetRecursionDesired(inDnsMessage **msg, PB_BOOL recursionDesired);
PB_BOOL inDnsMessageRecursionAvailable(inDnsMessage *msg);
void inDnsMessageSetRecursionAvailable(inDnsMessage **msg, PB_BOOL recursionAvailable);
PB_INT inDnsMessageResponse(inDnsMessage *msg);
void inDnsMessageSetResponse(inDnsMessage **msg, PB_INT response);

PB_INT inDnsMessageQuestionLength(inDnsMessage *msg);
/* The returned record carries a reference that the caller must release, as do the other record and
   vector readers. */
inDnsQuestionRecord *inDnsMessageQuestionRecordAt(inDnsMessage *msg, PB_INT idx);
pbVector *inDnsMessageQuestionVector(inDnsMessage *msg);
/* vec must be non-null and hold only question records, at most 65535; the other three setters want
   resource records under the same limit. An empty vector clears the section. */
void inDnsMessageSetQuestionVector(inDnsMessage **msg, pbVector *vec);

PB_INT inDnsMessageAnswerLength(inDnsMessage *msg);
inDnsResourceRecord *inDnsMessageAnswerResourceRecordAt(inDnsMessage *msg, PB_INT idx);
pbVector *inDnsMessageAnswerVector(inDnsMessage *msg);
void inDnsMessageSetAnswerVector(inDnsMessage **msg, pbVector *vec);

PB_INT inDnsMessageAuthorityLength(inDnsMessage *msg);
inDnsResourceRecord *inDnsMessageAuthorityResourceRecordAt(inDnsMessage *msg, PB_INT idx);
pbVector *inDnsMessageAuthorityVector(inDnsMessage *msg);
void inDnsMessageSetAuthorityVector(inDnsMessage **msg, pbVector *vec);

PB_INT inDnsMessageAdditionalLength(inDnsMessage *msg);
inDnsResourceRecord *inDnsMessageAdditionalResourceRecordAt(inDnsMessage *msg, PB_INT idx);
pbVector *inDnsMessageAdditionalVector(inDnsMessage *msg);
void inDnsMessageSetAdditionalVector(inDnsMessage **msg, pbVector *vec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_MESSAGE, inDnsMessage, inDnsMessage);
