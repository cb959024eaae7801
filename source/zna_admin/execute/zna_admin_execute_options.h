/* The options of a command run by znaAdminExecute: the shell command text, the character set,
   its flags and the newline forms of the output, and the two special modes (daemonized with an
   optional log file, and replacing the process that starts it). A copy-on-write value; charset,
   charsetFlags and nlfFlags carry a marker that stays true while they hold their defaults. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminExecuteOptions znaAdminExecuteOptions;

znaAdminExecuteOptions *znaAdminExecuteOptionsCreate(pbString *command);
znaAdminExecuteOptions *znaAdminExecuteOptionsCreateFrom(znaAdminExecuteOptions *source);

/* "command" always, "daemonizeLog" when set, the three marked settings when full or changed,
   "daemonize" and "replaceParent" only when true. */
pbStore *znaAdminExecuteOptionsStore(znaAdminExecuteOptions *options, PB_BOOL full);
/* Null without a text "command"; values that do not fit are ignored. */
znaAdminExecuteOptions *znaAdminExecuteOptionsTryRestore(pbStore *store);

pbString *znaAdminExecuteOptionsCommand(znaAdminExecuteOptions *options);

pbCharset znaAdminExecuteOptionsCharset(znaAdminExecuteOptions *options);
PB_BOOL znaAdminExecuteOptionsCharsetDefault(znaAdminExecuteOptions *options);
void znaAdminExecuteOptionsSetCharset(znaAdminExecuteOptions **options, pbCharset charset);
void znaAdminExecuteOptionsSetCharsetDefault(znaAdminExecuteOptions **options);

pbCharsetFlags znaAdminExecuteOptionsCharsetFlags(znaAdminExecuteOptions *options);
PB_BOOL znaAdminExecuteOptionsCharsetFlagsDefault(znaAdminExecuteOptions *options);
void znaAdminExecuteOptionsSetCharsetFlags(znaAdminExecuteOptions **options, pbCharsetFlags flags);
void znaAdminExecuteOptionsSetCharsetFlagsDefault(znaAdminExecuteOptions **options);

pbNlfFlags znaAdminExecuteOptionsNlfFlags(znaAdminExecuteOptions *options);
PB_BOOL znaAdminExecuteOptionsNlfFlagsDefault(znaAdminExecuteOptions *options);
void znaAdminExecuteOptionsSetNlfFlags(znaAdminExecuteOptions **options, pbNlfFlags flags);
void znaAdminExecuteOptionsSetNlfFlagsDefault(znaAdminExecuteOptions **options);

PB_BOOL znaAdminExecuteOptionsDaemonize(znaAdminExecuteOptions *options);
void znaAdminExecuteOptionsSetDaemonize(znaAdminExecuteOptions **options, PB_BOOL daemonize);

PB_BOOL znaAdminExecuteOptionsReplaceParent(znaAdminExecuteOptions *options);
void znaAdminExecuteOptionsSetReplaceParent(znaAdminExecuteOptions **options, PB_BOOL replaceParent);

pbString *znaAdminExecuteOptionsDaemonizeLog(znaAdminExecuteOptions *options);
PB_BOOL znaAdminExecuteOptionsHasDaemonizeLog(znaAdminExecuteOptions *options);
void znaAdminExecuteOptionsSetDaemonizeLog(znaAdminExecuteOptions **options, pbString *path);
void znaAdminExecuteOptionsDelDaemonizeLog(znaAdminExecuteOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_EXECUTE_OPTIONS, znaAdminExecuteOptions, znaAdminExecuteOptions);
