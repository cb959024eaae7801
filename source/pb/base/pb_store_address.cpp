/* Store addresses: the address rule, and the five forms of every operation by address that make
   the address first and then call the string form. */
#include "pb/base/pb_store.h"

#include <stdarg.h>

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Checks address text against a small ASCII alphabet and turns five ways of giving an address into
// the pbString that the string form of each operation takes. Plain text goes through fromCstr or
// fromWcstr; a format and its arguments go through one of the fromFormat helpers inside
// PB___STORE_ADDRESS_FROM_ARGS. The resulting Address holds the string until the string form has
// returned and lets go of it after that. No state is kept between calls. The wrappers do not apply
// the address rule themselves: they pass on the text as it was made, along with the store, out
// pointer or value.
bool addressChar(PB_CHAR ch)
{
    // The ranges compare character codes, so neither the locale nor Unicode letter classes play a
    // part: "é" is refused, as are a space, "/" and ":". A dot is an ordinary address character
    // here and splits nothing.
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '-' || ch == '.';
}

using Address = pb::Ref<pbString>;

// The new string goes straight into a Ref, so no wrapper has to release it by hand on any return
// path.
Address fromCstr(const char *address, PB_INT length) { return pb::adopt(pbStringCreateFromCstr(address, length)); }

Address fromWcstr(const PB_CHAR *address, PB_INT length)
{
    return pb::adopt(pbStringCreateFromWcstr(address, length));
}

// The formatter consumes args. Afterwards the caller may only end the list; making a second string
// from the same arguments would need its own va_start or va_copy.
Address fromFormat(pbString *format, va_list args)
{
    return pb::adopt(pbStringCreateFromFormatArgList(format, args));
}

// The length belongs to the format text, not to the finished address, which can come out longer or
// shorter once the arguments are filled in.
Address fromFormatCstr(const char *format, PB_INT length, va_list args)
{
    return pb::adopt(pbStringCreateFromFormatCstrArgList(format, length, args));
}

// Differs from fromFormatCstr only in the character type of the format; the same rule holds for
// args, which is used up on return.
Address fromFormatWcstr(const PB_CHAR *format, PB_INT length, va_list args)
{
    return pb::adopt(pbStringCreateFromFormatWcstrArgList(format, length, args));
}

}  // namespace

/* Makes the address of a Format form from the arguments after last, the function's last named
   parameter (va_start must run in the variadic function itself). */
#define PB___STORE_ADDRESS_FROM_ARGS(last, make)                                                   \
    va_list args;                                                                                  \
    va_start(args, last);                                                                          \
    Address address = make;                                                                        \
    va_end(args)

extern "C" {

// Works on a bare character array, so text can be tested before a string is made from it. An
// answer of PB_FALSE is a normal result; only a negative length or a missing array counts as
// misuse.
PB_BOOL pbStoreAddressOkChars(const PB_CHAR *chars, PB_INT length)
{
    PB_ASSERT(length >= 0);
    // A null pointer is allowed together with length 0, so an empty buffer need not have storage
    // behind it.
    PB_ASSERT(length == 0 || chars);
    // Without this line the loop would run zero times and the empty text would pass as an address.
    if (length == 0) return PB_FALSE;
    // Stops at the first character outside the alphabet. For "ab c" with length 4, indexes 0 and 1
    // pass and the space at index 2 gives PB_FALSE; "ab-c.1" runs through all 6 and passes.
    // Exactly length characters are read, so no terminator is needed, and a zero character within
    // the length is refused like any other.
    for (PB_INT i = 0; i < length; i++)
        if (!addressChar(chars[i])) return PB_FALSE;
    return PB_TRUE;
}

// Applies the rule of pbStoreAddressOkChars to a string object, so both checks give the same
// answer for the same characters. An empty string gives PB_FALSE, while a null one fails the
// assertion.
PB_BOOL pbStoreAddressOk(pbString *address)
{
    PB_ASSERT(address);
    // Backing and length are taken from the same string and used at once, so the borrowed
    // characters need to stay valid only for this call.
    return pbStoreAddressOkChars(pbStringBacking(address), pbStringLength(address));
}

/* The five forms of each operation by address, in the order of the header. */

PB_BOOL pbStoreHasAddressCstr(pbStore *store, const char *address, PB_INT addressLength)
{
    // The temporary Address lives until the end of the full expression, that is, until
    // pbStoreHasAddress has returned. Storing the result of get() in a plain pointer first and
    // calling on the next line would leave that pointer dangling. The other Cstr and Wcstr forms
    // below rely on the same rule.
    return pbStoreHasAddress(store, fromCstr(address, addressLength).get());
}

PB_BOOL pbStoreHasAddressWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength)
{
    return pbStoreHasAddress(store, fromWcstr(address, addressLength).get());
}

// The format is the last named parameter, so whatever the caller writes after it becomes a format
// argument. The compiler does not convert these to the types the format expects; the caller has to
// pass matching types.
PB_BOOL pbStoreHasAddressFormat(pbStore *store, pbString *format, ...)
{
    // The macro expands to several statements and declares both args and address, so it can stand
    // only once in a scope and cannot be the body of an unbraced if. Its second parameter has to
    // mention args by that name.
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    // The result is computed before address goes out of scope, so the string is still held during
    // the lookup.
    return pbStoreHasAddress(store, address.get());
}

PB_BOOL pbStoreHasAddressFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...)
{
    // The anchor is formatLength rather than format, because va_start needs the parameter directly
    // before the ellipsis. Naming format here would be undefined behaviour.
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    return pbStoreHasAddress(store, address.get());
}

PB_BOOL pbStoreHasAddressFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    return pbStoreHasAddress(store, address.get());
}

// The returned pointer is handed on exactly as pbStoreValue gave it: the wrapper takes and
// releases no reference on it. Whatever the caller owes for the result of the string form, it owes
// here too.
pbString *pbStoreValueCstr(pbStore *store, const char *address, PB_INT addressLength)
{
    return pbStoreValue(store, fromCstr(address, addressLength).get());
}

pbString *pbStoreValueWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength)
{
    return pbStoreValue(store, fromWcstr(address, addressLength).get());
}

pbString *pbStoreValueFormat(pbStore *store, pbString *format, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    // Only the address is released on leaving; the string returned is not touched.
    return pbStoreValue(store, address.get());
}

pbString *pbStoreValueFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    return pbStoreValue(store, address.get());
}

pbString *pbStoreValueFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    return pbStoreValue(store, address.get());
}

// Adds no null handling of its own: a missing member and a member of another kind are told apart,
// or not, by pbStoreValueNull alone.
PB_BOOL pbStoreValueNullCstr(pbStore *store, const char *address, PB_INT addressLength)
{
    return pbStoreValueNull(store, fromCstr(address, addressLength).get());
}

PB_BOOL pbStoreValueNullWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength)
{
    return pbStoreValueNull(store, fromWcstr(address, addressLength).get());
}

PB_BOOL pbStoreValueNullFormat(pbStore *store, pbString *format, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    return pbStoreValueNull(store, address.get());
}

// There is no out pointer in this family, unlike the Bool, Int and Real getters, so the format
// follows the store directly.
PB_BOOL pbStoreValueNullFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    return pbStoreValueNull(store, address.get());
}

PB_BOOL pbStoreValueNullFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    return pbStoreValueNull(store, address.get());
}

// The out pointer stands before the address in each form of the typed getters. That leaves the end
// of the parameter list free for the arguments of the format forms.
PB_BOOL pbStoreValueBoolCstr(pbStore *store, PB_BOOL *out, const char *address, PB_INT addressLength)
{
    // Neither out nor the value behind it is looked at here. Whether out is written when the
    // lookup fails is settled by pbStoreValueBool, so callers should go by the returned PB_BOOL.
    return pbStoreValueBool(store, out, fromCstr(address, addressLength).get());
}

PB_BOOL pbStoreValueBoolWcstr(pbStore *store, PB_BOOL *out, const PB_CHAR *address, PB_INT addressLength)
{
    return pbStoreValueBool(store, out, fromWcstr(address, addressLength).get());
}

PB_BOOL pbStoreValueBoolFormat(pbStore *store, PB_BOOL *out, pbString *format, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    // The PB_BOOL returned and the PB_BOOL written through out are two different answers; the
    // wrapper passes on the first and leaves the second to the string form.
    return pbStoreValueBool(store, out, address.get());
}

PB_BOOL pbStoreValueBoolFormatCstr(pbStore *store, PB_BOOL *out, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    return pbStoreValueBool(store, out, address.get());
}

PB_BOOL pbStoreValueBoolFormatWcstr(pbStore *store, PB_BOOL *out, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    return pbStoreValueBool(store, out, address.get());
}

// Keeps the parameter order of the Bool getter, with a PB_INT target. The number in addressLength
// describes the address text and has no bearing on the value read.
PB_BOOL pbStoreValueIntCstr(pbStore *store, PB_INT *out, const char *address, PB_INT addressLength)
{
    return pbStoreValueInt(store, out, fromCstr(address, addressLength).get());
}

PB_BOOL pbStoreValueIntWcstr(pbStore *store, PB_INT *out, const PB_CHAR *address, PB_INT addressLength)
{
    return pbStoreValueInt(store, out, fromWcstr(address, addressLength).get());
}

PB_BOOL pbStoreValueIntFormat(pbStore *store, PB_INT *out, pbString *format, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    return pbStoreValueInt(store, out, address.get());
}

// Two PB_INT roles meet here: formatLength measures the format, and integers after it are format
// arguments. An argument list that leaves out the length would have its first integer taken as the
// length.
PB_BOOL pbStoreValueIntFormatCstr(pbStore *store, PB_INT *out, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    return pbStoreValueInt(store, out, address.get());
}

PB_BOOL pbStoreValueIntFormatWcstr(pbStore *store, PB_INT *out, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    return pbStoreValueInt(store, out, address.get());
}

// Conversion of the stored text to PB_REAL happens wholly in pbStoreValueReal, so the text and
// format forms cannot differ from the string form in what they accept.
PB_BOOL pbStoreValueRealCstr(pbStore *store, PB_REAL *out, const char *address, PB_INT addressLength)
{
    return pbStoreValueReal(store, out, fromCstr(address, addressLength).get());
}

PB_BOOL pbStoreValueRealWcstr(pbStore *store, PB_REAL *out, const PB_CHAR *address, PB_INT addressLength)
{
    return pbStoreValueReal(store, out, fromWcstr(address, addressLength).get());
}

PB_BOOL pbStoreValueRealFormat(pbStore *store, PB_REAL *out, pbString *format, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    return pbStoreValueReal(store, out, address.get());
}

// A floating argument after formatLength goes into the address, not into out; float arguments
// arrive as double through the ellipsis.
PB_BOOL pbStoreValueRealFormatCstr(pbStore *store, PB_REAL *out, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    return pbStoreValueReal(store, out, address.get());
}

PB_BOOL pbStoreValueRealFormatWcstr(pbStore *store, PB_REAL *out, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    return pbStoreValueReal(store, out, address.get());
}

// Asks about a value at the address; pbStoreHasStoreCstr is the matching question for a nested
// store.
PB_BOOL pbStoreHasValueCstr(pbStore *store, const char *address, PB_INT addressLength)
{
    return pbStoreHasValue(store, fromCstr(address, addressLength).get());
}

PB_BOOL pbStoreHasValueWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength)
{
    return pbStoreHasValue(store, fromWcstr(address, addressLength).get());
}

PB_BOOL pbStoreHasValueFormat(pbStore *store, pbString *format, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    return pbStoreHasValue(store, address.get());
}

PB_BOOL pbStoreHasValueFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    return pbStoreHasValue(store, address.get());
}

PB_BOOL pbStoreHasValueFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    return pbStoreHasValue(store, address.get());
}

// As with pbStoreValueCstr, the result passes through unchanged, and releasing the temporary
// address does not affect what the caller holds.
pbStore *pbStoreStoreCstr(pbStore *store, const char *address, PB_INT addressLength)
{
    return pbStoreStore(store, fromCstr(address, addressLength).get());
}

pbStore *pbStoreStoreWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength)
{
    return pbStoreStore(store, fromWcstr(address, addressLength).get());
}

pbStore *pbStoreStoreFormat(pbStore *store, pbString *format, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    return pbStoreStore(store, address.get());
}

pbStore *pbStoreStoreFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    // The nested store is fetched while address is still alive, and the pointer is returned with
    // no reference added or dropped here.
    return pbStoreStore(store, address.get());
}

pbStore *pbStoreStoreFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    return pbStoreStore(store, address.get());
}

// Takes the store by plain pointer, as the getters do, so the caller's variable cannot be
// exchanged by the call.
PB_BOOL pbStoreHasStoreCstr(pbStore *store, const char *address, PB_INT addressLength)
{
    return pbStoreHasStore(store, fromCstr(address, addressLength).get());
}

PB_BOOL pbStoreHasStoreWcstr(pbStore *store, const PB_CHAR *address, PB_INT addressLength)
{
    return pbStoreHasStore(store, fromWcstr(address, addressLength).get());
}

PB_BOOL pbStoreHasStoreFormat(pbStore *store, pbString *format, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    return pbStoreHasStore(store, address.get());
}

PB_BOOL pbStoreHasStoreFormatCstr(pbStore *store, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    return pbStoreHasStore(store, address.get());
}

PB_BOOL pbStoreHasStoreFormatWcstr(pbStore *store, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    return pbStoreHasStore(store, address.get());
}

// The double pointer is passed through as it came, so that pbStoreSetValue can exchange the store
// in the caller's own variable. Passing the address of a local copy instead would leave the caller
// with the old store.
void pbStoreSetValueCstr(pbStore **store, const char *address, PB_INT addressLength, pbString *value)
{
    pbStoreSetValue(store, fromCstr(address, addressLength).get(), value);
}

void pbStoreSetValueWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, pbString *value)
{
    pbStoreSetValue(store, fromWcstr(address, addressLength).get(), value);
}

// The value stands between the format and its arguments because nothing named can follow an
// ellipsis. The first argument after the format is therefore the value to store, never a part of
// the address.
void pbStoreSetValueFormat(pbStore **store, pbString *format, pbString *value, ...)
{
    // The anchor moves to value, the last named parameter here. With format as the anchor, as in
    // the getters, va_start would be undefined.
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormat(format, args));
    pbStoreSetValue(store, address.get(), value);
}

void pbStoreSetValueFormatCstr(pbStore **store, const char *format, PB_INT formatLength, pbString *value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatCstr(format, formatLength, args));
    pbStoreSetValue(store, address.get(), value);
}

void pbStoreSetValueFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, pbString *value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatWcstr(format, formatLength, args));
    pbStoreSetValue(store, address.get(), value);
}

// With no value to pass, the parameter list is the same as that of a getter apart from the double
// pointer.
void pbStoreSetValueNullCstr(pbStore **store, const char *address, PB_INT addressLength)
{
    pbStoreSetValueNull(store, fromCstr(address, addressLength).get());
}

void pbStoreSetValueNullWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength)
{
    pbStoreSetValueNull(store, fromWcstr(address, addressLength).get());
}

void pbStoreSetValueNullFormat(pbStore **store, pbString *format, ...)
{
    // Here format is the anchor again, since this setter has no value parameter between the format
    // and the ellipsis.
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    pbStoreSetValueNull(store, address.get());
}

void pbStoreSetValueNullFormatCstr(pbStore **store, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    pbStoreSetValueNull(store, address.get());
}

void pbStoreSetValueNullFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    pbStoreSetValueNull(store, address.get());
}

// The value comes after the address length, the reverse of the getter, where out comes before the
// address.
void pbStoreSetValueBoolCstr(pbStore **store, const char *address, PB_INT addressLength, PB_BOOL value)
{
    pbStoreSetValueBool(store, fromCstr(address, addressLength).get(), value);
}

void pbStoreSetValueBoolWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, PB_BOOL value)
{
    pbStoreSetValueBool(store, fromWcstr(address, addressLength).get(), value);
}

void pbStoreSetValueBoolFormat(pbStore **store, pbString *format, PB_BOOL value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormat(format, args));
    pbStoreSetValueBool(store, address.get(), value);
}

void pbStoreSetValueBoolFormatCstr(pbStore **store, const char *format, PB_INT formatLength, PB_BOOL value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatCstr(format, formatLength, args));
    pbStoreSetValueBool(store, address.get(), value);
}

void pbStoreSetValueBoolFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, PB_BOOL value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatWcstr(format, formatLength, args));
    pbStoreSetValueBool(store, address.get(), value);
}

// addressLength and value are both PB_INT and stand side by side, so swapping them compiles
// without complaint.
void pbStoreSetValueIntCstr(pbStore **store, const char *address, PB_INT addressLength, PB_INT value)
{
    pbStoreSetValueInt(store, fromCstr(address, addressLength).get(), value);
}

void pbStoreSetValueIntWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, PB_INT value)
{
    pbStoreSetValueInt(store, fromWcstr(address, addressLength).get(), value);
}

void pbStoreSetValueIntFormat(pbStore **store, pbString *format, PB_INT value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormat(format, args));
    pbStoreSetValueInt(store, address.get(), value);
}

// In a call with format length 6, then 5, then 7, the 5 is stored as the value and the 7 becomes
// the first format argument. Swapping the two still compiles and writes the wrong number to the
// wrong address.
void pbStoreSetValueIntFormatCstr(pbStore **store, const char *format, PB_INT formatLength, PB_INT value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatCstr(format, formatLength, args));
    pbStoreSetValueInt(store, address.get(), value);
}

void pbStoreSetValueIntFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, PB_INT value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatWcstr(format, formatLength, args));
    pbStoreSetValueInt(store, address.get(), value);
}

void pbStoreSetValueRealCstr(pbStore **store, const char *address, PB_INT addressLength, PB_REAL value)
{
    pbStoreSetValueReal(store, fromCstr(address, addressLength).get(), value);
}

void pbStoreSetValueRealWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, PB_REAL value)
{
    pbStoreSetValueReal(store, fromWcstr(address, addressLength).get(), value);
}

void pbStoreSetValueRealFormat(pbStore **store, pbString *format, PB_REAL value, ...)
{
    // Only what follows value is read through args; value itself arrives as a PB_REAL and is not
    // consumed by the formatter.
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormat(format, args));
    pbStoreSetValueReal(store, address.get(), value);
}

void pbStoreSetValueRealFormatCstr(pbStore **store, const char *format, PB_INT formatLength, PB_REAL value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatCstr(format, formatLength, args));
    pbStoreSetValueReal(store, address.get(), value);
}

void pbStoreSetValueRealFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, PB_REAL value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatWcstr(format, formatLength, args));
    pbStoreSetValueReal(store, address.get(), value);
}

// The first parameter is the address of a variable, while the nested store is given by plain
// pointer, so this call cannot exchange the caller's variable for the nested one.
void pbStoreSetStoreCstr(pbStore **store, const char *address, PB_INT addressLength, pbStore *value)
{
    pbStoreSetStore(store, fromCstr(address, addressLength).get(), value);
}

void pbStoreSetStoreWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength, pbStore *value)
{
    pbStoreSetStore(store, fromWcstr(address, addressLength).get(), value);
}

void pbStoreSetStoreFormat(pbStore **store, pbString *format, pbStore *value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormat(format, args));
    pbStoreSetStore(store, address.get(), value);
}

void pbStoreSetStoreFormatCstr(pbStore **store, const char *format, PB_INT formatLength, pbStore *value, ...)
{
    // The pointer value serves both as the anchor for va_start and as the store to insert;
    // va_start does not change it, so it is still good for the call below.
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatCstr(format, formatLength, args));
    pbStoreSetStore(store, address.get(), value);
}

void pbStoreSetStoreFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, pbStore *value, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(value, fromFormatWcstr(format, formatLength, args));
    pbStoreSetStore(store, address.get(), value);
}

// Takes the address of the variable like the setters, because removing a member changes the store
// too.
void pbStoreDelCstr(pbStore **store, const char *address, PB_INT addressLength)
{
    pbStoreDel(store, fromCstr(address, addressLength).get());
}

void pbStoreDelWcstr(pbStore **store, const PB_CHAR *address, PB_INT addressLength)
{
    pbStoreDel(store, fromWcstr(address, addressLength).get());
}

void pbStoreDelFormat(pbStore **store, pbString *format, ...)
{
    // The address is complete before pbStoreDel sees the store, so format arguments that were read
    // from the same store have already been used when the member goes.
    PB___STORE_ADDRESS_FROM_ARGS(format, fromFormat(format, args));
    pbStoreDel(store, address.get());
}

void pbStoreDelFormatCstr(pbStore **store, const char *format, PB_INT formatLength, ...)
{
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatCstr(format, formatLength, args));
    pbStoreDel(store, address.get());
}

void pbStoreDelFormatWcstr(pbStore **store, const PB_CHAR *format, PB_INT formatLength, ...)
{
    // The last parameter before the ellipsis is formatLength, so this follows the getter pattern
    // and not that of the setters with a value.
    PB___STORE_ADDRESS_FROM_ARGS(formatLength, fromFormatWcstr(format, formatLength, args));
    pbStoreDel(store, address.get());
}

}  // extern "C"
