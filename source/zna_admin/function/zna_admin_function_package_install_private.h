/* Package installation inside the library: the implementation object behind the facade, the
   signature checks the tool's "signature" sub-command calls too, and the seams tests replace (the
   public key and the daemon's own end after a self-update). */
#pragma once

#include "pb/base/pb_alert.h"
#include "pb/base/pb_signal.h"
#include "zna_admin/function/zna_admin_function_package_install.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___FunctionPackageInstallImp znaAdmin___FunctionPackageInstallImp;
typedef struct cryPkeyPublic cryPkeyPublic;
typedef struct trStream trStream;

znaAdmin___FunctionPackageInstallImp *znaAdmin___FunctionPackageInstallImpCreate(pbPath *optFilePath, resName *optRes,
                                                                               PB_INT fileSize, pbString *signature,
                                                                               pbString *initiator, pbString *product,
                                                                               trAnchor *anchor);
void znaAdmin___FunctionPackageInstallImpTraceCompleteAnchor(znaAdmin___FunctionPackageInstallImp *imp,
                                                             trAnchor *anchor);
PB_BOOL znaAdmin___FunctionPackageInstallImpWrite(znaAdmin___FunctionPackageInstallImp *imp, pbBuffer *buffer);
pbSignal *znaAdmin___FunctionPackageInstallImpEndSignal(znaAdmin___FunctionPackageInstallImp *imp);
PB_INT znaAdmin___FunctionPackageInstallImpEndResult(znaAdmin___FunctionPackageInstallImp *imp);
pbString *znaAdmin___FunctionPackageInstallImpOutput(znaAdmin___FunctionPackageInstallImp *imp);
pbAlert *znaAdmin___FunctionPackageInstallImpOutputAlert(znaAdmin___FunctionPackageInstallImp *imp);
/* Stops following the installation unless the initiator is the product installed. */
void znaAdmin___FunctionPackageInstallImpHalt(znaAdmin___FunctionPackageInstallImp *imp);
/* The registry's halt calls it with the implementation object. */
PB___HIDDEN void znaAdmin___FunctionPackageInstallImpAbort(pbObj *installation);

/* The file's signature (Base64 of RSASSA-PKCS1-v1_5 with SHA-256) under the module's key; true
   when it verifies. A missing signature fails. trs may be null (no trace). */
PB_BOOL znaAdmin___FunctionPackageInstallImpSignaturesCheck(pbPath *path, pbString *signature, trStream *trs);
PB_BOOL znaAdmin___FunctionPackageInstallImpSignatureCheck(pbPath *path, pbString *signature,
                                                           cryPkeyPublic *publicKey, trStream *trs);

/* For tests: the key in its built-in form (PEM lines each closed by "|"), copied; null: the
   build's key again. */
void znaAdmin___FunctionPackageInstallSetPublicKeyChars(const char *chars);

/* What a self-update calls once its command runs detached: mainTerminate and exit(0), unless a
   test replaced it (null restores that). */
typedef void (*znaAdmin___FunctionPackageInstallExitFunc)(void);
void znaAdmin___FunctionPackageInstallSetExitFunc(znaAdmin___FunctionPackageInstallExitFunc exitFunc);

/* An upload's file name: [A-Za-z0-9][A-Za-z0-9._+~-]{0,250}\.deb. */
PB_BOOL znaAdmin___FunctionPackageInstallFileNameOk(pbString *name);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___FUNCTION_PACKAGE_INSTALL_IMP, znaAdmin___FunctionPackageInstallImp,
                znaAdmin___FunctionPackageInstallImp);
