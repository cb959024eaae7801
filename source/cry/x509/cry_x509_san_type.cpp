/* The SAN type enum. */
#include "cry/x509/cry_x509_san_type.h"

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Lists the SAN types by name for the macro below, which makes the functions that turn a type into
// text and back.
constexpr pb::NamedValue kSanTypes[] = {PB_NAMED(CRY_X509_SAN_TYPE_DNS_NAME), PB_NAMED(CRY_X509_SAN_TYPE_IP_ADDRESS)};
PB_ENUM_DEFINE(cryX509SanType, cry___X509SanType, kSanTypes, CRY_X509_SAN_TYPE_OK, type);
