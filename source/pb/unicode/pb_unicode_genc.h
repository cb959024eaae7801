/* General categories of the Unicode Character Database. Cn is 0 and every major class is one
   contiguous run of values (letters 1..5, marks 6..8, numbers 9..11, punctuation 12..18,
   symbols 19..22, separators 23..25, others 26..29 and 0): the class predicates test these runs. */
#pragma once

#include "pb/sys/pb_types.h"

#define PB_UNICODE_GENC_OTHER_NOT_ASSIGNED          ((PB_INT)0) /* Cn */
#define PB_UNICODE_GENC_LETTER_UPPERCASE            ((PB_INT)1) /* Lu */
#define PB_UNICODE_GENC_LETTER_LOWERCASE            ((PB_INT)2) /* Ll */
#define PB_UNICODE_GENC_LETTER_TITLECASE            ((PB_INT)3) /* Lt */
#define PB_UNICODE_GENC_LETTER_MODIFIER             ((PB_INT)4) /* Lm */
#define PB_UNICODE_GENC_LETTER_OTHER                ((PB_INT)5) /* Lo */
#define PB_UNICODE_GENC_MARK_NONSPACING             ((PB_INT)6) /* Mn */
#define PB_UNICODE_GENC_MARK_SPACING_COMBINING      ((PB_INT)7) /* Mc */
#define PB_UNICODE_GENC_MARK_ENCLOSING              ((PB_INT)8) /* Me */
#define PB_UNICODE_GENC_NUMBER_DECIMAL_DIGIT        ((PB_INT)9) /* Nd */
#define PB_UNICODE_GENC_NUMBER_LETTER               ((PB_INT)10) /* Nl */
#define PB_UNICODE_GENC_NUMBER_OTHER                ((PB_INT)11) /* No */
#define PB_UNICODE_GENC_PUNCTUATION_CONNECTOR       ((PB_INT)12) /* Pc */
#define PB_UNICODE_GENC_PUNCTUATION_DASH            ((PB_INT)13) /* Pd */
#define PB_UNICODE_GENC_PUNCTUATION_OPEN            ((PB_INT)14) /* Ps */
#define PB_UNICODE_GENC_PUNCTUATION_CLOSE           ((PB_INT)15) /* Pe */
#define PB_UNICODE_GENC_PUNCTUATION_INITIAL_QUOTE   ((PB_INT)16) /* Pi */
#define PB_UNICODE_GENC_PUNCTUATION_FINAL_QUOTE     ((PB_INT)17) /* Pf */
#define PB_UNICODE_GENC_PUNCTUATION_OTHER           ((PB_INT)18) /* Po */
#define PB_UNICODE_GENC_SYMBOL_MATH                 ((PB_INT)19) /* Sm */
#define PB_UNICODE_GENC_SYMBOL_CURRENCY             ((PB_INT)20) /* Sc */
#define PB_UNICODE_GENC_SYMBOL_MODIFIER             ((PB_INT)21) /* Sk */
#define PB_UNICODE_GENC_SYMBOL_OTHER                ((PB_INT)22) /* So */
#define PB_UNICODE_GENC_SEPARATOR_SPACE             ((PB_INT)23) /* Zs */
#define PB_UNICODE_GENC_SEPARATOR_LINE              ((PB_INT)24) /* Zl */
#define PB_UNICODE_GENC_SEPARATOR_PARAGRAPH         ((PB_INT)25) /* Zp */
#define PB_UNICODE_GENC_OTHER_CONTROL               ((PB_INT)26) /* Cc */
#define PB_UNICODE_GENC_OTHER_FORMAT                ((PB_INT)27) /* Cf */
#define PB_UNICODE_GENC_OTHER_SURROGATE             ((PB_INT)28) /* Cs */
#define PB_UNICODE_GENC_OTHER_PRIVATE_USE           ((PB_INT)29) /* Co */

#define PB_UNICODE_GENC_OK(genc) ((PB___INT_UNSIGNED)(genc) <= 29u)
