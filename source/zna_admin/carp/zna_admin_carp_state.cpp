/* The CARP state enumeration. */
#include "zna_admin/carp/zna_admin_carp_state.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "zna_admin/zna_admin_private.h"

// Lists the five states for the enumeration macro, together with the check that bounds them at 0
// to 4; a new state needs an entry here and a wider ZNA_ADMIN_CARP_STATE_OK.
constexpr pb::NamedValue kCarpStates[] = {PB_NAMED(ZNA_ADMIN_CARP_STATE_NULL), PB_NAMED(ZNA_ADMIN_CARP_STATE_SENSING),
                                          PB_NAMED(ZNA_ADMIN_CARP_STATE_MASTER), PB_NAMED(ZNA_ADMIN_CARP_STATE_ERROR),
                                          PB_NAMED(ZNA_ADMIN_CARP_STATE_CONFIGURATION_ERROR)};
PB_ENUM_DEFINE(znaAdminCarpState, znaAdmin___CarpState, kCarpStates, ZNA_ADMIN_CARP_STATE_OK, s);
