/* The TN authorization list entry type enum. */
#include "cry/x509/cry_x509_tn_auth_list_entry_type.h"

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Gives the enum functions their table of the three type constants. A new type needs a row here
// and a higher upper bound in the range macro passed beside it.
constexpr pb::NamedValue kTNAuthListEntryTypes[] = {
    PB_NAMED(CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_SERVICE_PROVIDER_CODE),
             PB_NAMED(CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER_RANGE),
                      PB_NAMED(CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER),
};
PB_ENUM_DEFINE(cryX509TNAuthListEntryType, cry___X509TNAuthListEntryType, kTNAuthListEntryTypes,
               CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_OK, et);
