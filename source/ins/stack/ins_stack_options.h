/* insStackOptions: the configuration of a TLS/DTLS stack (the X.509 stack it names and what to use
   without one, protocol and certificate flags, time-outs, DTLS and OpenSSL settings); a
   copy-on-write value with a store form. Members that follow the defaults set keep an is-default
   flag: set by their default setter, cleared by their setter. Options compare by identity. */
#pragma once

#include "cry/x509stack/cry_x509_stack.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_cry_x509_stack_fallback_mode.h"
#include "ins/stack/ins_stack_defaults.h"
#include "ins/stack/ins_stack_flags.h"
#include "ins/stack/ins_stack_openssl_security_level.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

/* No typedef: the stack's function insStackOptions() has the same name; after it the type is
   written "struct insStackOptions". */
struct insStackOptions;

/* STANDARD defaults, no X.509 stack name, no cipher list, DTLS debugging off. */
insStackOptions *insStackOptionsCreate(void);
insStackOptions *insStackOptionsCreateFrom(insStackOptions *source);

/* In member order: with full every member but an absent name or cipher list; else "defaults"
   only for DTLS_SRTP, the members following the defaults only while not at default,
   "dtlsDebug" only when true, the name and the cipher list whenever present. */
pbStore *insStackOptionsStore(insStackOptions *options, PB_BOOL full);
/* Never fails: keys that are missing or do not read leave the defaults. */
insStackOptions *insStackOptionsRestore(pbStore *store);

PB_INT insStackOptionsDefaults(insStackOptions *options);
/* Members still at their default take the new set's; explicitly set ones keep their values. */
void insStackOptionsSetDefaults(insStackOptions **options, PB_INT dflt);

/* An X.509 stack a program sets itself: never stored, and used before the name. */
cryX509Stack *insStackOptionsCryX509Stack(insStackOptions *options);
PB_BOOL insStackOptionsHasCryX509Stack(insStackOptions *options);
void insStackOptionsSetCryX509Stack(insStackOptions **options, cryX509Stack *stack);
void insStackOptionsDelCryX509Stack(insStackOptions **options);

pbString *insStackOptionsCryX509StackName(insStackOptions *options);
PB_BOOL insStackOptionsHasCryX509StackName(insStackOptions *options);
/* The name must pass csObjectRecordNameOk. */
void insStackOptionsSetCryX509StackName(insStackOptions **options, pbString *stackName);
void insStackOptionsDelCryX509StackName(insStackOptions **options);

PB_INT insStackOptionsCryX509StackFallbackMode(insStackOptions *options);
void insStackOptionsSetCryX509StackFallbackMode(insStackOptions **options, PB_INT fallback);
PB_BOOL insStackOptionsCryX509StackFallbackModeDefault(insStackOptions *options);
void insStackOptionsSetCryX509StackFallbackModeDefault(insStackOptions **options);

PB_INT insStackOptionsFlags(insStackOptions *options);
/* Stores the normalised word. */
void insStackOptionsSetFlags(insStackOptions **options, PB_INT flags);
PB_BOOL insStackOptionsFlagsDefault(insStackOptions *options);
void insStackOptionsSetFlagsDefault(insStackOptions **options);

PB_INT insStackOptionsCertificateFlags(insStackOptions *options);
/* Stores the normalised word. */
void insStackOptionsSetCertificateFlags(insStackOptions **options, PB_INT flags);
PB_BOOL insStackOptionsCertificateFlagsDefault(insStackOptions *options);
void insStackOptionsSetCertificateFlagsDefault(insStackOptions **options);

PB_BOOL insStackOptionsDisablePurposeVerification(insStackOptions *options);
void insStackOptionsSetDisablePurposeVerification(insStackOptions **options, PB_BOOL disable);
PB_BOOL insStackOptionsDisablePurposeVerificationDefault(insStackOptions *options);
void insStackOptionsSetDisablePurposeVerificationDefault(insStackOptions **options);

/* Milliseconds, above 0. */
PB_INT insStackOptionsHandshakeTimeout(insStackOptions *options);
void insStackOptionsSetHandshakeTimeout(insStackOptions **options, PB_INT handshakeTimeout);
PB_BOOL insStackOptionsHandshakeTimeoutDefault(insStackOptions *options);
void insStackOptionsSetHandshakeTimeoutDefault(insStackOptions **options);

/* Bytes, above 0. */
PB_INT insStackOptionsDtlsMaxDatagram(insStackOptions *options);
void insStackOptionsSetDtlsMaxDatagram(insStackOptions **options, PB_INT maxDatagram);
PB_BOOL insStackOptionsDtlsMaxDatagramDefault(insStackOptions *options);
void insStackOptionsSetDtlsMaxDatagramDefault(insStackOptions **options);

/* Milliseconds above 0, or -1 for no renegotiation. */
PB_INT insStackOptionsDtlsRenegotiateInterval(insStackOptions *options);
PB_BOOL insStackOptionsHasDtlsRenegotiateInterval(insStackOptions *options);
void insStackOptionsSetDtlsRenegotiateInterval(insStackOptions **options, PB_INT renegotiateInterval);
/* -1, no longer at default. */
void insStackOptionsDelDtlsRenegotiateInterval(insStackOptions **options);
PB_BOOL insStackOptionsDtlsRenegotiateIntervalDefault(insStackOptions *options);
void insStackOptionsSetDtlsRenegotiateIntervalDefault(insStackOptions **options);

PB_BOOL insStackOptionsDtlsDebug(insStackOptions *options);
void insStackOptionsSetDtlsDebug(insStackOptions **options, PB_BOOL debug);

PB_INT insStackOptionsOpensslSecurityLevel(insStackOptions *options);
void insStackOptionsSetOpensslSecurityLevel(insStackOptions **options, PB_INT securityLevel);
PB_BOOL insStackOptionsOpensslSecurityLevelDefault(insStackOptions *options);
void insStackOptionsSetOpensslSecurityLevelDefault(insStackOptions **options);

pbString *insStackOptionsOpensslCipherList(insStackOptions *options);
PB_BOOL insStackOptionsHasOpensslCipherList(insStackOptions *options);
void insStackOptionsSetOpensslCipherList(insStackOptions **options, pbString *cipherList);
void insStackOptionsDelOpensslCipherList(insStackOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_STACK_OPTIONS, insStackOptions, insStackOptions);
