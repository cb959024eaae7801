/* Unicode normal forms. KC and KD apply compatibility mappings; C and KC compose. */
#pragma once

#include "pb/sys/pb_types.h"

#define PB_UNICODE_NORMAL_FORM_C  ((PB_INT)0)
#define PB_UNICODE_NORMAL_FORM_KC ((PB_INT)1)
#define PB_UNICODE_NORMAL_FORM_D  ((PB_INT)2)
#define PB_UNICODE_NORMAL_FORM_KD ((PB_INT)3)

#define PB_UNICODE_NORMAL_FORM_OK(nf) ((PB___INT_UNSIGNED)(nf) <= 3u)
