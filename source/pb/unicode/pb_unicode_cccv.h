/* Canonical combining classes. Every value 0..255 stands for itself, named or not; the database
   uses 0..254, 0 marking a starter, and the fixed-position classes are 10..199. */
#pragma once

#include "pb/sys/pb_types.h"

/* Names 26 of the combining class values and supplies the range check used before a lookup. The
   numbers are fixed by the Unicode standard, and canonical ordering sorts marks by them, so they
   cannot be renumbered. */
#define PB_UNICODE_CCCV_SPACING                   ((PB_INT)0)
#define PB_UNICODE_CCCV_OVERLAYS                  ((PB_INT)1)
#define PB_UNICODE_CCCV_NUKTAS                    ((PB_INT)7)
#define PB_UNICODE_CCCV_HIRAGANA                  ((PB_INT)8)
#define PB_UNICODE_CCCV_VIRAMAS                   ((PB_INT)9)
/* This and the next symbol only mark the two ends of a range; the values between them have no
   symbol. */
#define PB_UNICODE_CCCV_FIXED_POS_START           ((PB_INT)10)
#define PB_UNICODE_CCCV_FIXED_POS_END             ((PB_INT)199)
#define PB_UNICODE_CCCV_BELOW_LEFT_ATTACHED       ((PB_INT)200)
#define PB_UNICODE_CCCV_BELOW_ATTACHED            ((PB_INT)202)
#define PB_UNICODE_CCCV_BELOW_RIGHT_ATTACHED      ((PB_INT)204)
#define PB_UNICODE_CCCV_LEFT_ATTACHED             ((PB_INT)208)
#define PB_UNICODE_CCCV_RIGHT_ATTACHED            ((PB_INT)210)
#define PB_UNICODE_CCCV_ABOVE_LEFT_ATTACHED       ((PB_INT)212)
#define PB_UNICODE_CCCV_ABOVE_ATTACHED            ((PB_INT)214)
#define PB_UNICODE_CCCV_ABOVE_RIGHT_ATTACHED      ((PB_INT)216)
/* The unattached positions repeat the attached ones above: the three below values are 18 higher
   (202 and 220), the other five 16 higher (214 and 230). */
#define PB_UNICODE_CCCV_BELOW_LEFT                ((PB_INT)218)
#define PB_UNICODE_CCCV_BELOW                     ((PB_INT)220)
#define PB_UNICODE_CCCV_BELOW_RIGHT               ((PB_INT)222)
#define PB_UNICODE_CCCV_LEFT                      ((PB_INT)224)
#define PB_UNICODE_CCCV_RIGHT                     ((PB_INT)226)
#define PB_UNICODE_CCCV_ABOVE_LEFT                ((PB_INT)228)
#define PB_UNICODE_CCCV_ABOVE                     ((PB_INT)230)
#define PB_UNICODE_CCCV_ABOVE_RIGHT               ((PB_INT)232)
#define PB_UNICODE_CCCV_DOUBLE_BELOW              ((PB_INT)233)
#define PB_UNICODE_CCCV_DOUBLE_ABOVE              ((PB_INT)234)
#define PB_UNICODE_CCCV_BELOW_IOTA                ((PB_INT)240)

/* The unsigned cast checks both ends with one comparison: -1 becomes a huge number and fails, 255
   passes, 256 fails. */
#define PB_UNICODE_CCCV_OK(cccv) ((PB___INT_UNSIGNED)(cccv) <= 255u)
