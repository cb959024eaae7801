/* DNS question records. */
#include "in/dns/in_dns_question_record.h"

#include "in/dns/in_dns_idna.h"
#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"

// Holds the name, type and class of a question as a reference-counted value that is copied on
// write. A setter takes the address of the caller's pointer, gets a record it may change from
// in::editable, with inDnsQuestionRecordCreateFrom as the copier, and writes to that one. The
// caller's pointer may therefore differ after a set, and older copies of it must not be taken for
// the changed record. Names and codes are checked on the way in, so the getters return them as
// stored.
struct inDnsQuestionRecord {
    pbObj obj;
    pbString *name;
    PB_INT type;
    PB_INT cls;
};

namespace {

void questionFree(pbObj *obj)
{
    auto *record = (inDnsQuestionRecord *)obj;
    pb::replace(&record->name, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_DNS_QUESTION_RECORD, inDnsQuestionRecord, inDnsQuestionRecord, questionFree, nullptr, nullptr);

extern "C" {

inDnsQuestionRecord *inDnsQuestionRecordCreate(pbString *optionalIdn, PB_INT qtype, PB_INT qclass)
{
    PB_ASSERT(!optionalIdn || inDnsIdnaDomainNameOk( optionalIdn ));
    PB_ASSERT(IN_DNS_CODE_OK( qtype ));
    PB_ASSERT(IN_DNS_CODE_OK( qclass ));
    inDnsQuestionRecord *record = inDnsQuestionRecordCreateObj();
    // Without a name the field keeps the null of a new object, which is how the root is
    // represented.
    if (optionalIdn) record->name = pbStringRetain(optionalIdn);
    record->type = qtype;
    record->cls = qclass;
    return record;
}

// The copy shares the name string through a retain; the text itself is not duplicated.
inDnsQuestionRecord *inDnsQuestionRecordCreateFrom(inDnsQuestionRecord *source)
{
    PB_ASSERT(source);
    return inDnsQuestionRecordCreate(source->name, source->type, source->cls);
}

pbString *inDnsQuestionRecordName(inDnsQuestionRecord *record)
{
    PB_ASSERT(record);
    // A non-null result carries a reference that the caller must release.
    return record->name ? pbStringRetain(record->name) : nullptr;
}

PB_BOOL inDnsQuestionRecordHasName(inDnsQuestionRecord *record)
{
    PB_ASSERT(record);
    return PB_BOOL_FROM(record->name);
}

PB_INT inDnsQuestionRecordType(inDnsQuestionRecord *record)
{
    PB_ASSERT(record);
    return record->type;
}

PB_INT inDnsQuestionRecordClass(inDnsQuestionRecord *record)
{
    PB_ASSERT(record);
    return record->cls;
}

void inDnsQuestionRecordSetName(inDnsQuestionRecord **record, pbString *name)
{
    PB_ASSERT(inDnsIdnaDomainNameOk( name ));
    // The record takes over the reference made by the retain, and the caller keeps its own.
    pb::replace(&in::editable(record, inDnsQuestionRecordCreateFrom)->name, pbStringRetain(name));
}

// Turns the question into one for the root; type and class stay as they are.
void inDnsQuestionRecordDelName(inDnsQuestionRecord **record) { pb::replace(&in::editable(record, inDnsQuestionRecordCreateFrom)->name, nullptr); }

void inDnsQuestionRecordSetType(inDnsQuestionRecord **record, PB_INT qtype)
{
    // The code must fit 16 bits: 65535 passes, 65536 does not.
    PB_ASSERT(IN_DNS_CODE_OK( qtype ));
    in::editable(record, inDnsQuestionRecordCreateFrom)->type = qtype;
}

void inDnsQuestionRecordSetClass(inDnsQuestionRecord **record, PB_INT qclass)
{
    PB_ASSERT(IN_DNS_CODE_OK( qclass ));
    in::editable(record, inDnsQuestionRecordCreateFrom)->cls = qclass;
}

}  // extern "C"
