/* A signed Debian package installed with apt-get: from a resource file already on the host or
   from a file the caller streams in with Write. Its signature is checked against the module's
   public key before anything runs; the command's output comes out line by line and its result
   once it has ended. A package of this product replaces the running daemon: the command then
   runs detached, once the daemon has gone. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminFunctionPackageInstall znaAdminFunctionPackageInstall;
typedef struct resName resName;
typedef struct trAnchor trAnchor;

/* End results beside apt-get's exit status. */
#define ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_NONE ((PB_INT)-1)
#define ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_SIGNATURE ((PB_INT)-3)
#define ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_NOT_STARTED PB_INT_MAX
#define ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_ABORTED PB_INT_MIN

/* Exactly one of optFilePath (upload: fileSize bytes follow through Write) and optRes (a file
   already there; fileSize 0). An upload's file name must be a package name ending in ".deb".
   Initiator and product name the products involved (either may be null, the initiator not
   empty). Never null: a file that cannot be prepared ends the installation at once. */
znaAdminFunctionPackageInstall *znaAdminFunctionPackageInstallCreate(pbPath *optFilePath, resName *optRes,
                                                                     PB_INT fileSize, pbString *signature,
                                                                     pbString *initiator, pbString *product,
                                                                     trAnchor *anchor);
void znaAdminFunctionPackageInstallTraceCompleteAnchor(znaAdminFunctionPackageInstall *pi, trAnchor *anchor);

/* Appends bytes of the announced file; false when refused (more than announced, after the last
   byte, in resource mode, after a failed write). */
PB_BOOL znaAdminFunctionPackageInstallWrite(znaAdminFunctionPackageInstall *pi, pbBuffer *buffer);

PB_BOOL znaAdminFunctionPackageInstallEnd(znaAdminFunctionPackageInstall *pi);
PB_INT znaAdminFunctionPackageInstallEndResult(znaAdminFunctionPackageInstall *pi);
void znaAdminFunctionPackageInstallEndAddSignalable(znaAdminFunctionPackageInstall *pi, pbSignalable *signalable);
void znaAdminFunctionPackageInstallEndDelSignalable(znaAdminFunctionPackageInstall *pi, pbSignalable *signalable);

/* The oldest line not yet taken (new reference), or null. */
pbString *znaAdminFunctionPackageInstallOutput(znaAdminFunctionPackageInstall *pi);
void znaAdminFunctionPackageInstallOutputAddAlertable(znaAdminFunctionPackageInstall *pi, pbAlertable *alertable);
void znaAdminFunctionPackageInstallOutputDelAlertable(znaAdminFunctionPackageInstall *pi, pbAlertable *alertable);

/* Before the command runs this ends the installation; a running apt-get is never stopped. */
void znaAdminFunctionPackageInstallAbort(znaAdminFunctionPackageInstall *pi);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL, znaAdminFunctionPackageInstall,
                znaAdminFunctionPackageInstall);
