/* DNS messages: the header fields and the four sections. */
#include "in/dns/in_dns_message.h"
#include "in/dns/in_dns_message_private.h"

#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"

// Holds a DNS message as separate header fields and four record vectors, indexed by Section. A
// message starts either empty, as a query, or from an already decoded id, flags word and sections.
// Setters check their value where it has a range, then write through in::editable, so other
// holders of a shared message keep the old contents. The public section functions are thin
// wrappers that pass a Section to the shared helpers, which keeps the rules for all four sections
// in one place.
struct inDnsMessage {
    pbObj obj;
    PB_INT id;
    PB_BOOL query;
    PB_INT operation;
    PB_BOOL authoritativeAnswer;
    PB_BOOL truncation;
    PB_BOOL recursionDesired;
    PB_BOOL recursionAvailable;
    PB_INT response;
    pbVector *sections[4];
};

namespace {

// The values index sections[] and follow the order of the sections in a DNS message, so reordering
// them would also break the callers of in___DnsMessageCreateDecoded, which passes its array by
// position.
enum Section { kQuestion, kAnswer, kAuthority, kAdditional };
// The DNS header counts the records of each section in 16 bits, so a longer vector could not be
// represented.
constexpr PB_INT kSectionMax = 65535;

void messageFree(pbObj *obj)
{
    auto *msg = (inDnsMessage *)obj;
    // Iterates by reference so that the object's own fields are cleared, not copies of the
    // pointers.
    for (pbVector *&section : msg->sections) pb::replace(&section, nullptr);
}

pbSort *sectionSort(Section section)
{
    // Only the question section has its own record type; the other three share the resource
    // record.
    return section == kQuestion ? inDnsQuestionRecordSort() : inDnsResourceRecordSort();
}

PB_INT sectionLength(inDnsMessage *msg, Section section)
{
    PB_ASSERT(msg);
    return pbVectorLength(msg->sections[section]);
}

pbObj *sectionAt(inDnsMessage *msg, Section section, PB_INT idx)
{
    PB_ASSERT(msg);
    return pbVectorObjAt(msg->sections[section], idx);
}

pbVector *sectionVector(inDnsMessage *msg, Section section)
{
    PB_ASSERT(msg);
    // Hands out a reference of its own, which the caller must release; it stays valid even if the
    // message later gets another vector.
    return pbVectorRetain(msg->sections[section]);
}

void setSection(inDnsMessage **msg, Section section, pbVector *vec)
{
    PB_ASSERT(vec);
    // The record accessors convert elements to the section's type without a check of their own
    // here, so a wrong element has to be stopped at this point. All checks run before the message
    // is touched.
    PB_ASSERT(pbVectorContainsOnly( vec, sectionSort(section) ));
    PB_ASSERT(pbVectorLength( vec ) <= kSectionMax);
    // pbVectorRetain runs before pb::replace drops the old vector, so a section may be set to the
    // vector it already holds.
    pb::replace(&in::editable(msg, inDnsMessageCreateFrom)->sections[section], pbVectorRetain(vec));
}

}  // namespace

PB_TYPE_DEFINE(in, IN_DNS_MESSAGE, inDnsMessage, inDnsMessage, messageFree, nullptr, nullptr);

extern "C" {

inDnsMessage *inDnsMessageCreate(void)
{
    inDnsMessage *msg = inDnsMessageCreateObj();
    // Only query and the sections are set; the other fields stay as inDnsMessageCreateObj leaves
    // them.
    msg->query = PB_TRUE;
    // Empty vectors, not null, so the length and vector readers need no special case for a new
    // message.
    for (pbVector *&section : msg->sections) section = pbVectorCreate();
    return msg;
}

// Splits the 16-bit flags word into fields. For 0x8180, bit 0x8000 makes it a response, 0x100 and
// 0x80 set recursion desired and available, and operation and response are 0. The bits 0x70 are
// not kept. The vectors are not checked as in setSection, so the caller must pass four that
// already meet its rules, in Section order.
inDnsMessage *in___DnsMessageCreateDecoded(PB_INT id, PB_INT flags, pbVector *const sections[4])
{
    PB_ASSERT(IN_DNS_MESSAGE_ID_OK( id ));
    inDnsMessage *msg = inDnsMessageCreateObj();
    msg->id = id;
    // The bit marks a response, so it is inverted: 0x8000 set means query is false.
    msg->query = PB_BOOL_FROM(!(flags & 0x8000));
    // The shift binds tighter than the mask. 0xA800 >> 11 is 0x15, and the mask removes the
    // response bit to leave 5.
    msg->operation = flags >> 11 & 0xF;
    msg->authoritativeAnswer = PB_BOOL_FROM(flags & 0x400);
    msg->truncation = PB_BOOL_FROM(flags & 0x200);
    msg->recursionDesired = PB_BOOL_FROM(flags & 0x100);
    msg->recursionAvailable = PB_BOOL_FROM(flags & 0x80);
    // The mask keeps the code within 0 to 15, so it needs no assert.
    msg->response = flags & 0xF;
    // Takes a reference of its own to each vector; the caller keeps and still releases its own.
    for (int i = 0; i < 4; i++) msg->sections[i] = pbVectorRetain(sections[i]);
    return msg;
}

inDnsMessage *inDnsMessageCreateFrom(inDnsMessage *source)
{
    PB_ASSERT(source);
    inDnsMessage *msg = inDnsMessageCreateObj();
    msg->id = source->id;
    msg->query = source->query;
    msg->operation = source->operation;
    msg->authoritativeAnswer = source->authoritativeAnswer;
    msg->truncation = source->truncation;
    msg->recursionDesired = source->recursionDesired;
    msg->recursionAvailable = source->recursionAvailable;
    msg->response = source->response;
    // Copies share the section vectors, so a copy costs four references however many records there
    // are. setSection swaps the pointer in one object and leaves the shared vector unchanged.
    for (int i = 0; i < 4; i++) msg->sections[i] = pbVectorRetain(source->sections[i]);
    return msg;
}

PB_INT inDnsMessageId(inDnsMessage *msg)
{
    PB_ASSERT(msg);
    return msg->id;
}

void inDnsMessageSetId(inDnsMessage **msg, PB_INT id)
{
    // Checked before in::editable, so a bad id aborts without a copy having been made.
    PB_ASSERT(IN_DNS_MESSAGE_ID_OK( id ));
    in::editable(msg, inDnsMessageCreateFrom)->id = id;
}

PB_BOOL inDnsMessageIsQuery(inDnsMessage *msg)
{
    PB_ASSERT(msg);
    return msg->query;
}

// Clearing this makes the message a response; the response code is a separate field and does not
// change.
void inDnsMessageSetQuery(inDnsMessage **msg, PB_BOOL query) { in::editable(msg, inDnsMessageCreateFrom)->query = PB_BOOL_FROM(query); }

PB_INT inDnsMessageOperation(inDnsMessage *msg)
{
    PB_ASSERT(msg);
    return msg->operation;
}

void inDnsMessageSetOperation(inDnsMessage **msg, PB_INT operation)
{
    PB_ASSERT(IN_DNS_MESSAGE_CODE_OK( operation ));
    in::editable(msg, inDnsMessageCreateFrom)->operation = operation;
}

PB_BOOL inDnsMessageAuthoritativeAnswer(inDnsMessage *msg)
{
    PB_ASSERT(msg);
    return msg->authoritativeAnswer;
}

void inDnsMessageSetAuthoritativeAnswer(inDnsMessage **msg, PB_BOOL authoritativeAnswer)
{
    in::editable(msg, inDnsMessageCreateFrom)->authoritativeAnswer = PB_BOOL_FROM(authoritativeAnswer);
}

PB_BOOL inDnsMessageTruncation(inDnsMessage *msg)
{
    PB_ASSERT(msg);
    return msg->truncation;
}

void inDnsMessageSetTruncation(inDnsMessage **msg, PB_BOOL truncation)
{
    in::editable(msg, inDnsMessageCreateFrom)->truncation = PB_BOOL_FROM(truncation);
}

PB_BOOL inDnsMessageRecursionDesired(inDnsMessage *msg)
{
    PB_ASSERT(msg);
    return msg->recursionDesired;
}

void inDnsMessageSetRecursionDesired(inDnsMessage **msg, PB_BOOL recursionDesired)
{
    in::editable(msg, inDnsMessageCreateFrom)->recursionDesired = PB_BOOL_FROM(recursionDesired);
}

PB_BOOL inDnsMessageRecursionAvailable(inDnsMessage *msg)
{
    PB_ASSERT(msg);
    return msg->recursionAvailable;
}

void inDnsMessageSetRecursionAvailable(inDnsMessage **msg, PB_BOOL recursionAvailable)
{
    in::editable(msg, inDnsMessageCreateFrom)->recursionAvailable = PB_BOOL_FROM(recursionAvailable);
}

PB_INT inDnsMessageResponse(inDnsMessage *msg)
{
    PB_ASSERT(msg);
    return msg->response;
}

void inDnsMessageSetResponse(inDnsMessage **msg, PB_INT response)
{
    PB_ASSERT(IN_DNS_MESSAGE_CODE_OK( response ));
    in::editable(msg, inDnsMessageCreateFrom)->response = response;
}

PB_INT inDnsMessageQuestionLength(inDnsMessage *msg) { return sectionLength(msg, kQuestion); }

inDnsQuestionRecord *inDnsMessageQuestionRecordAt(inDnsMessage *msg, PB_INT idx)
{
    return inDnsQuestionRecordFrom(sectionAt(msg, kQuestion, idx));
}

pbVector *inDnsMessageQuestionVector(inDnsMessage *msg) { return sectionVector(msg, kQuestion); }

void inDnsMessageSetQuestionVector(inDnsMessage **msg, pbVector *vec) { setSection(msg, kQuestion, vec); }

PB_INT inDnsMessageAnswerLength(inDnsMessage *msg) { return sectionLength(msg, kAnswer); }

inDnsResourceRecord *inDnsMessageAnswerResourceRecordAt(inDnsMessage *msg, PB_INT idx)
{
    // The conversion only changes the pointer's type; the reference from sectionAt passes to the
    // caller, who must release it.
    return inDnsResourceRecordFrom(sectionAt(msg, kAnswer, idx));
}

pbVector *inDnsMessageAnswerVector(inDnsMessage *msg) { return sectionVector(msg, kAnswer); }

void inDnsMessageSetAnswerVector(inDnsMessage **msg, pbVector *vec) { setSection(msg, kAnswer, vec); }

PB_INT inDnsMessageAuthorityLength(inDnsMessage *msg) { return sectionLength(msg, kAuthority); }

inDnsResourceRecord *inDnsMessageAuthorityResourceRecordAt(inDnsMessage *msg, PB_INT idx)
{
    return inDnsResourceRecordFrom(sectionAt(msg, kAuthority, idx));
}

pbVector *inDnsMessageAuthorityVector(inDnsMessage *msg) { return sectionVector(msg, kAuthority); }

void inDnsMessageSetAuthorityVector(inDnsMessage **msg, pbVector *vec) { setSection(msg, kAuthority, vec); }

PB_INT inDnsMessageAdditionalLength(inDnsMessage *msg) { return sectionLength(msg, kAdditional); }

inDnsResourceRecord *inDnsMessageAdditionalResourceRecordAt(inDnsMessage *msg, PB_INT idx)
{
    return inDnsResourceRecordFrom(sectionAt(msg, kAdditional, idx));
}

pbVector *inDnsMessageAdditionalVector(inDnsMessage *msg) { return sectionVector(msg, kAdditional); }

void inDnsMessageSetAdditionalVector(inDnsMessage **msg, pbVector *vec) { setSection(msg, kAdditional, vec); }

}  // extern "C"
