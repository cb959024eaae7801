/* Validation of number texts, strings and member names. */
#include "pb/json/pb_json_validate.h"

#include "pb/base/pb_string.h"
#include "pb/json/pb_json_skip_private.h"
#include "pb/sys/pb_chars.h"

extern "C" {

// Accepts a number only if the scanner consumes the whole text: "01" stops after 1 of 2 characters
// and fails. Empty text needs its own test, since 0 scanned would equal length 0.
PB_BOOL pbJsonValidateNumber(pbString *jsonNumber)
{
    PB_ASSERT(jsonNumber);
    const PB_INT length = pbStringLength(jsonNumber);
    return length > 0 && pb___JsonSkipNumber(pbStringBacking(jsonNumber), length) == length;
}

PB_BOOL pbJsonValidateString(pbString *jsonString)
{
    PB_ASSERT(jsonString);
    return pbCharsAllOk(pbStringBacking(jsonString), pbStringLength(jsonString));
}

PB_BOOL pbJsonValidateMemberName(pbString *memberName)
{
    PB_ASSERT(memberName);
    return pbJsonValidateString(memberName);
}

}  // extern "C"
