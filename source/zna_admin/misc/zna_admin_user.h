/* The administration account: whether it has a password and is enabled, read from /etc/shadow;
   locking, unlocking and setting its password through usermod and chpasswd, run without a shell;
   and the IPC functions that do the same for "znadmin". */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The password field is empty or "!!". */
#define ZNA_ADMIN_USER_STATE_NO_PASSWORD ((PB_INT)1)
/* The password field does not begin with "!" and the account has not expired. */
#define ZNA_ADMIN_USER_STATE_ENABLED ((PB_INT)2)

/* Keeps the two named bits. */
PB_INT znaAdminUserStateNormalize(PB_INT state);
/* Flag names joined by "|", normalised. */
PB_INT znaAdminUserStateFromString(pbString *pbs);
/* The names of the set flags, lowest bit first, joined by "|"; "" for 0. */
pbString *znaAdminUserStateToString(PB_INT state);

/* The account's ZNA_ADMIN_USER_STATE flags; -1 when the name is no account name (1 to 32 of
   A-Za-z0-9_.-, not "-" first, an optional final "$"), /etc/shadow cannot be read or has no line
   for it. */
PB_INT znaAdminUserState(pbString *user);
PB_INT znaAdminUserStateCstr(const char *user, PB_INT userLength);
/* Locks (and expires) or unlocks the account; true when it already was as wished or usermod
   exited 0. Only ENABLED decides: a locked or expired account is unlocked when enabled is wished. */
PB_BOOL znaAdminSetUserState(pbString *user, PB_BOOL enabled);
PB_BOOL znaAdminSetUserStateCstr(const char *user, PB_INT userLength, PB_BOOL enabled);
/* Hands chpasswd the line "user:password" on its standard input; true when it exited 0. An
   empty password, one with NUL, CR, LF or a surrogate (znaAdmin___UserPasswordOk), and an
   account that cannot be read fail without a command. */
PB_BOOL znaAdminSetUserPassword(pbString *user, pbString *password);
PB_BOOL znaAdminSetUserPasswordCstr(const char *user, PB_INT userLength, pbString *password);

PB_EXTERN_C_END
