/* Where an X.509 stack takes its own identity from: the options, generation or the vault. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define CRY_X509_STACK_IDENTITY_MODE_FIXED ((PB_INT)0)
#define CRY_X509_STACK_IDENTITY_MODE_GENERATE ((PB_INT)1)
#define CRY_X509_STACK_IDENTITY_MODE_VAULT ((PB_INT)2)

#define CRY_X509_STACK_IDENTITY_MODE_OK(mode) ((mode) >= 0 && (mode) <= CRY_X509_STACK_IDENTITY_MODE_VAULT)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT cryX509StackIdentityModeFromString(pbString *text);
pbString *cryX509StackIdentityModeToString(PB_INT mode);

PB_EXTERN_C_END
