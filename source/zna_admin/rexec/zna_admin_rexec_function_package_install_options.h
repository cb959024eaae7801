/* The start parameters of the remote function "packageInstall": the package's file name (a path
   to upload to, or with size 0 a resource already on the host), its size, the signature, the
   product that asked and the product the package belongs to. A copy-on-write value; its store
   form is what a client sends. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminRexecFunctionPackageInstallOptions znaAdminRexecFunctionPackageInstallOptions;

/* The largest package a client may announce: a larger upload would fill the disk. */
#define ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX ((PB_INT)1 << 32)

/* Note the order: signature before initiator. product may be null. */
znaAdminRexecFunctionPackageInstallOptions *znaAdminRexecFunctionPackageInstallOptionsCreate(
    pbString *fileName, PB_INT fileSize, pbString *signature, pbString *initiator, pbString *product);
znaAdminRexecFunctionPackageInstallOptions *znaAdminRexecFunctionPackageInstallOptionsCreateFrom(
    znaAdminRexecFunctionPackageInstallOptions *source);

/* "fileName", "fileSize", "initiator", "signature", and "product" when set. */
pbStore *znaAdminRexecFunctionPackageInstallOptionsStore(znaAdminRexecFunctionPackageInstallOptions *options);
/* Null unless "initiator", "fileName" and "signature" are non-empty texts and "fileSize" an
   integer from 0 to the largest size; "product" is taken as it is. */
znaAdminRexecFunctionPackageInstallOptions *znaAdminRexecFunctionPackageInstallOptionsTryRestore(pbStore *store);

pbString *znaAdminRexecFunctionPackageInstallOptionsFileName(znaAdminRexecFunctionPackageInstallOptions *options);
void znaAdminRexecFunctionPackageInstallOptionsSetFileName(znaAdminRexecFunctionPackageInstallOptions **options,
                                                           pbString *name);
PB_INT znaAdminRexecFunctionPackageInstallOptionsFileSize(znaAdminRexecFunctionPackageInstallOptions *options);
/* More than 0. */
void znaAdminRexecFunctionPackageInstallOptionsSetFileSize(znaAdminRexecFunctionPackageInstallOptions **options,
                                                           PB_INT size);
pbString *znaAdminRexecFunctionPackageInstallOptionsSignature(znaAdminRexecFunctionPackageInstallOptions *options);
void znaAdminRexecFunctionPackageInstallOptionsSetSignature(znaAdminRexecFunctionPackageInstallOptions **options,
                                                            pbString *signature);
pbString *znaAdminRexecFunctionPackageInstallOptionsInitiator(znaAdminRexecFunctionPackageInstallOptions *options);
void znaAdminRexecFunctionPackageInstallOptionsSetInitiator(znaAdminRexecFunctionPackageInstallOptions **options,
                                                            pbString *initiator);
/* Null when not set. */
pbString *znaAdminRexecFunctionPackageInstallOptionsProduct(znaAdminRexecFunctionPackageInstallOptions *options);
PB_BOOL znaAdminRexecFunctionPackageInstallOptionsHasProduct(znaAdminRexecFunctionPackageInstallOptions *options);
void znaAdminRexecFunctionPackageInstallOptionsSetProduct(znaAdminRexecFunctionPackageInstallOptions **options,
                                                          pbString *product);
void znaAdminRexecFunctionPackageInstallOptionsDelProduct(znaAdminRexecFunctionPackageInstallOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_OPTIONS, znaAdminRexecFunctionPackageInstallOptions,
                znaAdminRexecFunctionPackageInstallOptions);
