/* The normalisation step of stringprep: NFKC by the string normaliser of the core types. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* source in normalisation form KC, a reference the caller releases; source stays as it was. The
   normaliser's own Unicode data is used, not Unicode 3.2 as the tables, for the code points Unicode
   3.2 assigns; those of table A.1 stay as they are and nothing composes across them. Surrogate
   code points stay where they are, unpaired and unremoved. */
pbString *rfcStringprepNormalizationNFKC(pbString *source);

PB_EXTERN_C_END
