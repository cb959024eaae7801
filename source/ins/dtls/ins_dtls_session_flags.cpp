/* The DTLS session flag set. */
#include "ins/dtls/ins_dtls_session_flags.h"

#include "ins/ins_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

// Pairs each session flag with its name and feeds the macro that defines the set's functions.
constexpr pb::NamedValue kDtlsFlags[] = {PB_NAMED(INS_DTLS_FLAG_SERVER)};
PB_FLAGSET_DEFINE(insDtlsFlags, ins___DtlsFlags, kDtlsFlags, nullptr);
