/* Decomposition mapping types: none, canonical, and the sixteen compatibility formatting tags in the
   order of the database's documentation. The symbol of a tag is the tag in upper case. */
#pragma once

#include "pb/sys/pb_types.h"

#define PB_UNICODE_CDMT_NONE       ((PB_INT)0)
#define PB_UNICODE_CDMT_CANONICAL  ((PB_INT)1)
#define PB_UNICODE_CDMT_FONT       ((PB_INT)2) /* "<font>" */
#define PB_UNICODE_CDMT_NOBREAK    ((PB_INT)3) /* "<noBreak>" */
#define PB_UNICODE_CDMT_INITIAL    ((PB_INT)4) /* "<initial>" */
#define PB_UNICODE_CDMT_MEDIAL     ((PB_INT)5) /* "<medial>" */
#define PB_UNICODE_CDMT_FINAL      ((PB_INT)6) /* "<final>" */
#define PB_UNICODE_CDMT_ISOLATED   ((PB_INT)7) /* "<isolated>" */
#define PB_UNICODE_CDMT_CIRCLE     ((PB_INT)8) /* "<circle>" */
#define PB_UNICODE_CDMT_SUPER      ((PB_INT)9) /* "<super>" */
#define PB_UNICODE_CDMT_SUB        ((PB_INT)10) /* "<sub>" */
#define PB_UNICODE_CDMT_VERTICAL   ((PB_INT)11) /* "<vertical>" */
#define PB_UNICODE_CDMT_WIDE       ((PB_INT)12) /* "<wide>" */
#define PB_UNICODE_CDMT_NARROW     ((PB_INT)13) /* "<narrow>" */
#define PB_UNICODE_CDMT_SMALL      ((PB_INT)14) /* "<small>" */
#define PB_UNICODE_CDMT_SQUARE     ((PB_INT)15) /* "<square>" */
#define PB_UNICODE_CDMT_FRACTION   ((PB_INT)16) /* "<fraction>" */
#define PB_UNICODE_CDMT_COMPAT     ((PB_INT)17) /* "<compat>" */

#define PB_UNICODE_CDMT_OK(cdmt) ((PB___INT_UNSIGNED)(cdmt) <= 17u)
