/* Store addresses: the address rule, and the five forms of every operation by address that make
   the address text first and then call the string form. */
#include "pb/base/pb_store.h"

#include <stdarg.h>

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"

namespace {

bool addressChar(PB_CHAR ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '-' || ch == '.';
}

using Address = pb::Ref<pbString>;

Address fromCstr(const char *address, PB_INT length) { return pb::adopt(pbStringCreateFromCstr(address, length)); }

Address fromWcstr(const PB_CHAR *address, PB_INT length)
{
    return pb::adopt(pbStringCreateFromWcstr(address, length));
}

Address fromFormat(pbString *format, va_list args)
{
    return pb::adopt(pbStringCreateFromFormatArgList(format, args));
}

Address fromFormatCstr(const char *format, PB_INT length, va_list args)
{
    return pb::adopt(pbStringCreateFromFormatCstrArgList(format, length, args));
}

Address fromFormatWcstr(const PB_CHAR *format, PB_INT length, va_list args)
{
    return pb::adopt(pbStringCreateFromFormatWcstrArgList(format, length, args));
}

}  // namespace

/* The five derived forms of one operation. LEAD and VALUE are the parameters before and after the
   address (as in the header), LEADARGS and VALUEARG their names; LAST is the last named parameter
   of the Format forms when a value follows the format, else empty. */
#define PB___STORE_DEFINE_FORMS(R, Op, LEAD, LEADARGS, VALUE, VALUEARG, LAST, LASTCSTR)            \
    R pbStore##Op##Cstr(PB___STORE_EXPAND LEAD, const char *address,                                \
                        PB_INT addressLength PB___STORE_EXPAND VALUE)                               \
    {                                                                                              \
        Address pbs = fromCstr(address, addressLength);                                            \
        return pbStore##Op(PB___STORE_EXPAND LEADARGS, pbs.get() PB___STORE_EXPAND VALUEARG);      \
    }                                                                                              \
    R pbStore##Op##Wcstr(PB___STORE_EXPAND LEAD, const PB_CHAR *address,                            \
                         PB_INT addressLength PB___STORE_EXPAND VALUE)                              \
    {                                                                                              \
        Address pbs = fromWcstr(address, addressLength);                                           \
        return pbStore##Op(PB___STORE_EXPAND LEADARGS, pbs.get() PB___STORE_EXPAND VALUEARG);      \
    }                                                                                              \
    R pbStore##Op##Format(PB___STORE_EXPAND LEAD, pbString *format PB___STORE_EXPAND VALUE, ...)    \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, LAST);                                                                      \
        Address pbs = fromFormat(format, args);                                                    \
        va_end(args);                                                                              \
        return pbStore##Op(PB___STORE_EXPAND LEADARGS, pbs.get() PB___STORE_EXPAND VALUEARG);      \
    }                                                                                              \
    R pbStore##Op##FormatCstr(PB___STORE_EXPAND LEAD, const char *format,                           \
                              PB_INT formatLength PB___STORE_EXPAND VALUE, ...)                     \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, LASTCSTR);                                                                  \
        Address pbs = fromFormatCstr(format, formatLength, args);                                  \
        va_end(args);                                                                              \
        return pbStore##Op(PB___STORE_EXPAND LEADARGS, pbs.get() PB___STORE_EXPAND VALUEARG);      \
    }                                                                                              \
    R pbStore##Op##FormatWcstr(PB___STORE_EXPAND LEAD, const PB_CHAR *format,                       \
                               PB_INT formatLength PB___STORE_EXPAND VALUE, ...)                    \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, LASTCSTR);                                                                  \
        Address pbs = fromFormatWcstr(format, formatLength, args);                                 \
        va_end(args);                                                                              \
        return pbStore##Op(PB___STORE_EXPAND LEADARGS, pbs.get() PB___STORE_EXPAND VALUEARG);      \
    }

#define PB___STORE_DEFINE_GET(R, Op)                                                               \
    PB___STORE_DEFINE_FORMS(R, Op, (pbStore * store), (store), (), (), format, formatLength)
#define PB___STORE_DEFINE_GETOUT(T, Op)                                                            \
    PB___STORE_DEFINE_FORMS(PB_BOOL, Op, (pbStore * store, T * out), (store, out), (), (), format, formatLength)
#define PB___STORE_DEFINE_SET(T, Op)                                                               \
    PB___STORE_DEFINE_FORMS(void, Op, (pbStore * *store), (store), (, T value), (, value), value, value)
#define PB___STORE_DEFINE_SET0(Op)                                                                 \
    PB___STORE_DEFINE_FORMS(void, Op, (pbStore * *store), (store), (), (), format, formatLength)

extern "C" {

PB_BOOL pbStoreAddressOkChars(const PB_CHAR *chars, PB_INT length)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || chars);
    if (length == 0) return PB_FALSE;
    for (PB_INT i = 0; i < length; i++)
        if (!addressChar(chars[i])) return PB_FALSE;
    return PB_TRUE;
}

PB_BOOL pbStoreAddressOk(pbString *address)
{
    PB_ASSERT(address);
    return pbStoreAddressOkChars(pbStringBacking(address), pbStringLength(address));
}

PB___STORE_ADDRESS_OPERATIONS(PB___STORE_DEFINE_GET, PB___STORE_DEFINE_GETOUT, PB___STORE_DEFINE_SET,
                              PB___STORE_DEFINE_SET0)

}  // extern "C"
