/* inDnsResourceRecord: one record of a DNS message's answer, authority or additional section:
   an optional owner name (none for the root), type, class, time to live and at most one typed
   datum; a copy-on-write value compared by identity. */
#pragma once

#include "in/base/in_address.h"
#include "in/dns/in_dns_data_in_srv.h"
#include "in/dns/in_dns_data_mx.h"
#include "in/dns/in_dns_data_soa.h"
#include "in/dns/in_dns_data_txt.h"
#include "in/dns/in_dns_question_record.h"

/* Offers a DNS resource record as a reference-counted value whose typed constructors, setters and
   getters keep the datum in step with the record type. A constructor makes a record with its datum
   in place, and a setter can later turn it into a record of another type. Setters take the address
   of the caller's pointer because they may put a copy there instead of changing a record that
   others hold. Getters for objects return a reference that the caller must release, or null. */
PB_EXTERN_C_BEGIN

typedef struct inDnsResourceRecord inDnsResourceRecord;

/* Accepts 0 up to 2^31 - 1. The argument is evaluated twice, so it must have no side effects. */
#define IN_DNS_TTL_OK(value) ((value) >= 0 && (value) <= 2147483647)

/* The copy has its own fields but shares the name string and the datum object with the source. */
inDnsResourceRecord *inDnsResourceRecordCreateFrom(inDnsResourceRecord *source);

/* A null optionalIdn makes a record for the root. The cname must be a valid domain name, and the
   record retains it, so the caller keeps its own reference. */
inDnsResourceRecord *inDnsResourceRecordCreateCname(pbString *optionalIdn, PB_INT cls, PB_INT ttl, pbString *cname);
inDnsResourceRecord *inDnsResourceRecordCreateNs(pbString *optionalIdn, PB_INT cls, PB_INT ttl, pbString *ns);
inDnsResourceRecord *inDnsResourceRecordCreatePtr(pbString *optionalIdn, PB_INT cls, PB_INT ttl, pbString *ptr);
/* The datum must not be null; the same goes for SOA and TXT. */
inDnsResourceRecord *inDnsResourceRecordCreateMx(pbString *optionalIdn, PB_INT cls, PB_INT ttl, inDnsDataMx *mx);
inDnsResourceRecord *inDnsResourceRecordCreateSoa(pbString *optionalIdn, PB_INT cls, PB_INT ttl, inDnsDataSoa *soa);
inDnsResourceRecord *inDnsResourceRecordCreateTxt(pbString *optionalIdn, PB_INT cls, PB_INT ttl, inDnsDataTxt *txt);
/* No class argument: the record gets class 1, Internet. The address must be IPv4. */
inDnsResourceRecord *inDnsResourceRecordCreateInA(pbString *optionalIdn, PB_INT ttl, inAddress *ina);
/* Also fixed to class 1, but the address must be IPv6. */
inDnsResourceRecord *inDnsResourceRecordCreateInAaaa(pbString *optionalIdn, PB_INT ttl, inAddress *ina);
inDnsResourceRecord *inDnsResourceRecordCreateInSrv(pbString *optionalIdn, PB_INT ttl, inDnsDataInSrv *srv);

pbString *inDnsResourceRecordName(inDnsResourceRecord *record);
PB_BOOL inDnsResourceRecordHasName(inDnsResourceRecord *record);
void inDnsResourceRecordSetName(inDnsResourceRecord **record, pbString *name);
void inDnsResourceRecordDelName(inDnsResourceRecord **record);
/* The type alone does not prove that a datum is present; check the typed getter for null. */
PB_INT inDnsResourceRecordType(inDnsResourceRecord *record);
PB_INT inDnsResourceRecordClass(inDnsResourceRecord *record);
PB_INT inDnsResourceRecordTtl(inDnsResourceRecord *record);
/* Changes only the time to live and leaves the datum in place. */
void inDnsResourceRecordSetTtl(inDnsResourceRecord **record, PB_INT ttl);

/* Each setter clears every datum, then sets the type (and the class) and its own datum. */
void inDnsResourceRecordSetCname(inDnsResourceRecord **record, PB_INT cls, pbString *cname);
void inDnsResourceRecordSetNs(inDnsResourceRecord **record, PB_INT cls, pbString *ns);
void inDnsResourceRecordSetPtr(inDnsResourceRecord **record, PB_INT cls, pbString *ptr);
void inDnsResourceRecordSetMx(inDnsResourceRecord **record, PB_INT cls, inDnsDataMx *mx);
void inDnsResourceRecordSetSoa(inDnsResourceRecord **record, PB_INT cls, inDnsDataSoa *soa);
void inDnsResourceRecordSetTxt(inDnsResourceRecord **record, PB_INT cls, inDnsDataTxt *txt);
/* Also resets the class to 1, so a record that had class 3 does not keep it. The AAAA and SRV
   setters do the same. */
void inDnsResourceRecordSetInA(inDnsResourceRecord **record, inAddress *ina);
void inDnsResourceRecordSetInAaaa(inDnsResourceRecord **record, inAddress *ina);
void inDnsResourceRecordSetInSrv(inDnsResourceRecord **record, inDnsDataInSrv *srv);

/* The datum, or null when the record holds another kind or none. */
pbString *inDnsResourceRecordCname(inDnsResourceRecord *record);
pbString *inDnsResourceRecordNs(inDnsResourceRecord *record);
pbString *inDnsResourceRecordPtr(inDnsResourceRecord *record);
inDnsDataMx *inDnsResourceRecordMx(inDnsResourceRecord *record);
inDnsDataSoa *inDnsResourceRecordSoa(inDnsResourceRecord *record);
inDnsDataTxt *inDnsResourceRecordTxt(inDnsResourceRecord *record);
/* Null for an AAAA record, whose address only the next getter returns. */
inAddress *inDnsResourceRecordInA(inDnsResourceRecord *record);
inAddress *inDnsResourceRecordInAaaa(inDnsResourceRecord *record);
inDnsDataInSrv *inDnsResourceRecordInSrv(inDnsResourceRecord *record);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_RESOURCE_RECORD, inDnsResourceRecord, inDnsResourceRecord);
