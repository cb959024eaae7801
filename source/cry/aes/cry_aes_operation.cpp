/* The AES operation names. */
#include "cry/aes/cry_aes_operation.h"

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Hands the operation table and its range check to PB_ENUM_DEFINE; the rows stand in value order,
// 0 then 1.
constexpr pb::NamedValue kOperations[] = {PB_NAMED(CRY_AES_OPERATION_ENCRYPT), PB_NAMED(CRY_AES_OPERATION_DECRYPT)};
PB_ENUM_DEFINE(cryAesOperation, cry___AesOperation, kOperations, CRY_AES_OPERATION_OK, op);
