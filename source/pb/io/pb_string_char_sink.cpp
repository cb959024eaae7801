/* String character sinks: the write function appends to the collected string. */
#include "pb/io/pb_char_sink_private.h"
#include "pb/io/pb_string_char_sink.h"

// Gathers the characters written through its sinks into one string. Each sink carries this object
// as its closure, so the write function reaches the same string field whichever sink is used.
struct pbStringCharSink {
    pbObj obj;
    pbString *string;
};

namespace {

void stringCharSinkFree(pbObj *obj)
{
    auto *scs = (pbStringCharSink *)obj;
    if (scs->string) pbStringRelease(scs->string);
    scs->string = nullptr;
}

// The append gets the address of the field, so it can put another string there and leave one
// already handed out by pbStringCharSinkString as it was.
PB_BOOL stringCharSinkWrite(pbObj *closure, const PB_CHAR *chars, PB_INT charCount)
{
    pbStringAppendChars(&pbStringCharSinkFrom(closure)->string, chars, charCount);
    return true;
}

// Nothing is held back by the write function, so there is nothing to flush.
PB_BOOL stringCharSinkFlush(pbObj *) { return true; }

}  // namespace

PB_TYPE_DEFINE(pb, PB_STRING_CHAR_SINK, pbStringCharSink, pbStringCharSink, stringCharSinkFree, nullptr, nullptr);

extern "C" {

pbStringCharSink *pbStringCharSinkCreate(void)
{
    auto *scs = pbStringCharSinkCreateObj();
    scs->string = pbStringCreate();
    return scs;
}

pbCharSink *pbStringCharSinkCharSink(pbStringCharSink *scs)
{
    PB_ASSERT(scs);
    return pb___CharSinkCreate(stringCharSinkWrite, stringCharSinkFlush, pbStringCharSinkObj(scs));
}

// The caller owns the returned reference and must release it.
pbString *pbStringCharSinkString(pbStringCharSink *scs)
{
    PB_ASSERT(scs);
    return pbStringRetain(scs->string);
}

}  // extern "C"
