/* The formatter: a format text and a list of arguments make a new string.

   Directive: "%" flags [width] ["." precision] ["!" base] conversion.
   Flags: "-" left-align, "_" no sign, "+" plus sign, " " blank sign, "0" zero padding, "^" upper case,
   "'" base-10 prefix allowed, "~" release the argument after use, "#" base prefix (once: "0x",
   twice: "16:", three times: none). Width, precision and base are numbers or "*" (a PB_INT argument).
   Conversions and their arguments:
     "%"            none; "%%" writes "%", "%#%" writes nothing but counts as a conversion
     "b"            int (0 = false)            "c"   PB_CHAR code point
     "i"            PB_INT, base 10 default    "X"   PB_INT, base 16 default
     "A"            PB_INT >= 0, zero-padded to the width of the precision's value (PB_INT_MAX by default)
     "r"            double                     "o"   pbObj * or null
     "s"            pbString * or null         "m"   none: width times TAB, or the precision as code point
     "lc" / "lC"    UTF-8 text (NUL-terminated / then a PB_INT length, -1 = up to the NUL), or null
     "lw" / "lW"    wide text of PB_CHAR units, likewise
   A format must hold at least one conversion; a plain text as a format aborts. */
#pragma once

#include <stdarg.h>

#include "pb/base/pb_format_flags.h"

PB_EXTERN_C_BEGIN

pbString *pb___FormatArgList(pbString *fmt, va_list argList);

PB_EXTERN_C_END
