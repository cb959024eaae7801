/* What an entry of a TN authorization list names: a service provider code, a range of telephone
   numbers or one telephone number. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_SERVICE_PROVIDER_CODE ((PB_INT)0)
#define CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER_RANGE ((PB_INT)1)
#define CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER ((PB_INT)2)

#define CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_OK(et) ((et) >= 0 && (et) <= CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT cryX509TNAuthListEntryTypeFromString(pbString *text);
pbString *cryX509TNAuthListEntryTypeToString(PB_INT et);

PB_EXTERN_C_END
