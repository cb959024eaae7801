/* Messages and their text form. */
#include "pb/io/pb_message.h"

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/io/pb_location.h"
#include "pb/runtime/pb_ref.h"

// Represents one tool message as a value made of a checked level, an optional location and a
// required text. The public create functions differ only in how they obtain the text string; they
// all end in messageNew, which takes over that string. Setters go through makePrivate first, so a
// message shared with others is copied and the caller's pointer is redirected to the copy. The
// text form joins the location, a word for the level and the text.
struct pbMessage {
    pbObj obj;
    PB_INT level;
    pbLocation *location;
    pbString *text;
};

namespace {

void messageFree(pbObj *obj)
{
    pbMessage *msg = (pbMessage *)obj;
    if (msg->location) pbLocationRelease(msg->location);
    // The text is a required part, so unlike the location it is released without a test.
    pbStringRelease(msg->text);
}

pbString *messageToString(pbObj *obj);

}  // namespace

PB_TYPE_DEFINE(pb, PB_MESSAGE, pbMessage, pbMessage, messageFree, nullptr, messageToString);

namespace {

/* Takes over text (a new reference). */
pbMessage *messageNew(PB_INT level, pbLocation *location, pbString *text)
{
    pbMessage *msg = (pbMessage *)pb___ObjCreate(sizeof(pbMessage), &pb___sort_PB_MESSAGE);
    msg->level = level;
    // The location is borrowed from the caller and needs its own reference here, while text
    // arrives as a reference already made for this message. Retaining text as well would leak it.
    msg->location = location ? pbLocationRetain(location) : nullptr;
    msg->text = text;
    return msg;
}

// Gives the caller a message that nobody else holds. If the count is above 1, *msg is replaced by
// a copy and one reference to the old message is given up; otherwise nothing changes. Code that
// saved the earlier pointer must not expect it to follow the edit.
void makePrivate(pbMessage **msg)
{
    PB_ASSERT(msg);
    PB_ASSERT(*msg);
    if (PB___RETAIN_COUNT_VALUE((*msg)->obj.retainCount) > 1) {
        pbMessage *old = *msg;
        *msg = pbMessageCreateFrom(old);
        pbMessageRelease(old);
    }
}

pbString *messageToString(pbObj *obj)
{
    pbMessage *msg = pbMessageFrom(obj);
    pbString *text = msg->location ? pbLocationToString(msg->location) : pbStringCreate();
    // Only warnings and errors get a word. A location "a.c(3)" and the text "bad" give "a.c(3):
    // error: bad" at error level, but "a.c(3): bad" at normal or decorative level.
    if (msg->level == PB_MESSAGE_LEVEL_WARNING)
        pbStringDelimitedAppendCstr(&text, "warning", -1, ": ", 2);
    else if (msg->level == PB_MESSAGE_LEVEL_ERROR)
        pbStringDelimitedAppendCstr(&text, "error", -1, ": ", 2);
    // An empty text is skipped so that the result does not end in a dangling ": ".
    if (pbStringLength(msg->text)) pbStringDelimitedAppendCstrDelimiter(&text, msg->text, ": ", 2);
    return text;
}

}  // namespace

extern "C" {

pbMessage *pbMessageCreate(PB_INT level, pbLocation *location, pbString *text)
{
    PB_ASSERT(PB_MESSAGE_LEVEL_OK( level ));
    PB_ASSERT(text);
    return messageNew(level, location, pbStringRetain(text));
}

pbMessage *pbMessageCreateCstr(PB_INT level, pbLocation *location, const char *text, PB_INT textLength)
{
    PB_ASSERT(PB_MESSAGE_LEVEL_OK( level ));
    return messageNew(level, location, pbStringCreateFromCstr(text, textLength));
}

pbMessage *pbMessageCreateWcstr(PB_INT level, pbLocation *location, const PB_CHAR *text, PB_INT textLength)
{
    PB_ASSERT(PB_MESSAGE_LEVEL_OK( level ));
    return messageNew(level, location, pbStringCreateFromWcstr(text, textLength));
}

// Uses up args; the caller that started the list must still end it, as pbMessageCreateFormat does.
pbMessage *pbMessageCreateFormatArgList(PB_INT level, pbLocation *location, pbString *format, va_list args)
{
    PB_ASSERT(PB_MESSAGE_LEVEL_OK( level ));
    return messageNew(level, location, pbStringCreateFromFormatArgList(format, args));
}

// The level is checked by the argument-list form it calls, which also does the formatting.
pbMessage *pbMessageCreateFormat(PB_INT level, pbLocation *location, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    pbMessage *msg = pbMessageCreateFormatArgList(level, location, format, args);
    va_end(args);
    return msg;
}

pbMessage *pbMessageCreateFormatCstrArgList(PB_INT level, pbLocation *location, const char *format,
                                            PB_INT formatLength, va_list args)
{
    PB_ASSERT(PB_MESSAGE_LEVEL_OK( level ));
    return messageNew(level, location, pbStringCreateFromFormatCstrArgList(format, formatLength, args));
}

pbMessage *pbMessageCreateFormatCstr(PB_INT level, pbLocation *location, const char *format, PB_INT formatLength,
                                     ...)
{
    va_list args;
    va_start(args, formatLength);
    pbMessage *msg = pbMessageCreateFormatCstrArgList(level, location, format, formatLength, args);
    va_end(args);
    return msg;
}

pbMessage *pbMessageCreateFormatWcstrArgList(PB_INT level, pbLocation *location, const PB_CHAR *format,
                                             PB_INT formatLength, va_list args)
{
    PB_ASSERT(PB_MESSAGE_LEVEL_OK( level ));
    return messageNew(level, location, pbStringCreateFromFormatWcstrArgList(format, formatLength, args));
}

pbMessage *pbMessageCreateFormatWcstr(PB_INT level, pbLocation *location, const PB_CHAR *format,
                                      PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    pbMessage *msg = pbMessageCreateFormatWcstrArgList(level, location, format, formatLength, args);
    va_end(args);
    return msg;
}

// Shares the location and text with the source rather than duplicating them. That is enough for
// makePrivate, because the setters replace these references and do not edit the objects behind
// them.
pbMessage *pbMessageCreateFrom(pbMessage *source)
{
    PB_ASSERT(source);
    return messageNew(source->level, source->location, pbStringRetain(source->text));
}

PB_INT pbMessageLevel(pbMessage *msg)
{
    PB_ASSERT(msg);
    return msg->level;
}

void pbMessageSetLevel(pbMessage **msg, PB_INT level)
{
    PB_ASSERT(PB_MESSAGE_LEVEL_OK( level ));
    PB_ASSERT(msg);
    PB_ASSERT(*msg);
    // An unchanged level returns before makePrivate, so a shared message is not copied for
    // nothing.
    if ((*msg)->level == level) return;
    makePrivate(msg);
    (*msg)->level = level;
}

// The caller gets a new reference, or null without a location. Editing the result with a location
// setter leaves the message alone: the message holds a reference too, so the setter copies first.
pbLocation *pbMessageLocation(pbMessage *msg)
{
    PB_ASSERT(msg);
    return msg->location ? pbLocationRetain(msg->location) : nullptr;
}

PB_BOOL pbMessageHasLocation(pbMessage *msg)
{
    PB_ASSERT(msg);
    return msg->location != nullptr;
}

void pbMessageSetLocation(pbMessage **msg, pbLocation *loc)
{
    PB_ASSERT(loc);
    // Held before the old location is released, since loc may be that same object.
    auto keep = pb::retain(loc);
    makePrivate(msg);
    if ((*msg)->location) pbLocationRelease((*msg)->location);
    (*msg)->location = keep.release();
}

void pbMessageDelLocation(pbMessage **msg)
{
    PB_ASSERT(msg);
    PB_ASSERT(*msg);
    if (!(*msg)->location) return;
    makePrivate(msg);
    // No second test is needed: a copy made by makePrivate carries the location over.
    pbLocationRelease((*msg)->location);
    (*msg)->location = nullptr;
}

pbString *pbMessageText(pbMessage *msg)
{
    PB_ASSERT(msg);
    return pbStringRetain(msg->text);
}

void pbMessageSetText(pbMessage **msg, pbString *text)
{
    PB_ASSERT(text);
    // Protects a text that is already this message's own from being destroyed by the release
    // below.
    auto keep = pb::retain(text);
    makePrivate(msg);
    pbStringRelease((*msg)->text);
    (*msg)->text = keep.release();
}

}  // extern "C"
