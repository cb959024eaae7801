/* cryX509Info: the fields of a certificate read into plain values, so that callers can inspect,
   trace and store them without libcrypto. Every field is optional; a copy-on-write value that
   compares by identity. */
#pragma once

#include "bn/bn_int.h"
#include "cry/x509/cry_x509_basic_constraints.h"
#include "cry/x509/cry_x509_extended_key_usage.h"
#include "cry/x509/cry_x509_key_usage.h"
#include "cry/x509/cry_x509_netscape_cert_type.h"
#include "cry/x509/cry_x509_sans.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Info cryX509Info;

/* Every field absent, flag words 0. */
cryX509Info *cryX509InfoCreate(void);
cryX509Info *cryX509InfoCreateFrom(cryX509Info *source);

/* Getters return a new reference (null when absent) or the flag word (0 when absent). Setters
   take a value; subject and issuer must pass cryX509ValidateX509Name. Flag setters keep the
   normalised word and mark the field present; deleters clear value and mark. */
pbString *cryX509InfoSubject(cryX509Info *info);
PB_BOOL cryX509InfoHasSubject(cryX509Info *info);
void cryX509InfoSetSubject(cryX509Info **info, pbString *subject);
void cryX509InfoDelSubject(cryX509Info **info);

pbString *cryX509InfoIssuer(cryX509Info *info);
PB_BOOL cryX509InfoHasIssuer(cryX509Info *info);
void cryX509InfoSetIssuer(cryX509Info **info, pbString *issuer);
void cryX509InfoDelIssuer(cryX509Info **info);

bnInt *cryX509InfoSerialNumber(cryX509Info *info);
PB_BOOL cryX509InfoHasSerialNumber(cryX509Info *info);
void cryX509InfoSetSerialNumber(cryX509Info **info, bnInt *serialNumber);
void cryX509InfoDelSerialNumber(cryX509Info **info);

pbTime *cryX509InfoValidFrom(cryX509Info *info);
PB_BOOL cryX509InfoHasValidFrom(cryX509Info *info);
void cryX509InfoSetValidFrom(cryX509Info **info, pbTime *validFrom);
void cryX509InfoDelValidFrom(cryX509Info **info);

pbTime *cryX509InfoValidUntil(cryX509Info *info);
PB_BOOL cryX509InfoHasValidUntil(cryX509Info *info);
void cryX509InfoSetValidUntil(cryX509Info **info, pbTime *validUntil);
void cryX509InfoDelValidUntil(cryX509Info **info);

cryX509BasicConstraints *cryX509InfoBasicConstraints(cryX509Info *info);
PB_BOOL cryX509InfoHasBasicConstraints(cryX509Info *info);
void cryX509InfoSetBasicConstraints(cryX509Info **info, cryX509BasicConstraints *basicConstraints);
void cryX509InfoDelBasicConstraints(cryX509Info **info);

cryX509KeyUsage cryX509InfoKeyUsage(cryX509Info *info);
PB_BOOL cryX509InfoHasKeyUsage(cryX509Info *info);
void cryX509InfoSetKeyUsage(cryX509Info **info, cryX509KeyUsage keyUsage);
void cryX509InfoDelKeyUsage(cryX509Info **info);

cryX509ExtendedKeyUsage cryX509InfoExtendedKeyUsage(cryX509Info *info);
PB_BOOL cryX509InfoHasExtendedKeyUsage(cryX509Info *info);
void cryX509InfoSetExtendedKeyUsage(cryX509Info **info, cryX509ExtendedKeyUsage extendedKeyUsage);
void cryX509InfoDelExtendedKeyUsage(cryX509Info **info);

cryX509NetscapeCertType cryX509InfoNetscapeCertType(cryX509Info *info);
PB_BOOL cryX509InfoHasNetscapeCertType(cryX509Info *info);
void cryX509InfoSetNetscapeCertType(cryX509Info **info, cryX509NetscapeCertType netscapeCertType);
void cryX509InfoDelNetscapeCertType(cryX509Info **info);

cryX509Sans *cryX509InfoSans(cryX509Info *info);
PB_BOOL cryX509InfoHasSans(cryX509Info *info);
void cryX509InfoSetSans(cryX509Info **info, cryX509Sans *sans);
void cryX509InfoDelSans(cryX509Info **info);

/* One member per present field: "subject", "issuer" and the flag sets as text, "serialNumber" in
   decimal, "validFrom" and "validUntil" as time text, "basicConstraints" and "sans" as stores.
   Restore never fails: a member it cannot read leaves its field absent. */
pbStore *cryX509InfoStore(cryX509Info *info);
cryX509Info *cryX509InfoRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_INFO, cryX509Info, cryX509Info);
