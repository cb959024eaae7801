/* The rules for the product identity texts and module names wherever a product is named. Each
   takes a string (null aborts) and tells whether it is valid. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

/* 1 to 32 of a-z and 0-9, a letter first. */
PB_BOOL pbRuntimeValidateProductName(pbString *pbs);
/* 1 to 100 characters: words of A-Z, a-z, 0-9 separated by single blanks. */
PB_BOOL pbRuntimeValidateProductFriendlyName(pbString *pbs);
/* As the friendly name, with "-" as a word character too. */
PB_BOOL pbRuntimeValidateProductVendorName(pbString *pbs);
/* As the friendly name, with ( ) , - . : ; and @ as word characters too. */
PB_BOOL pbRuntimeValidateProductCopyright(pbString *pbs);
/* Three numbers of at least 0 separated by ".", each read whole with base detection. */
PB_BOOL pbRuntimeValidateProductVersion(pbString *pbs);
/* The module name rule. */
PB_BOOL pbRuntimeValidateModuleName(pbString *pbs);

PB_EXTERN_C_END
