/* The recording test backend; the Concurrency and Stress tests use it too. */
#include "tr/support/tr_recording_backend.h"

#include <stdio.h>

#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_time.h"
#include "support/pb_test_support.h"
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_private.h"
#include "tr/tr_property_value_type.h"

namespace trtest {

namespace {

// Writes the calls a trace backend receives as text lines. The callback functions unbox the
// closure to find their RecordingBackend, format the arguments, and hand the line to log(), which
// appends it to the shared journal, if there is one, and then to the backend's own events. The
// closure holds a bare pointer to the object, so the object has to stay alive and in place for as
// long as calls can arrive. Journal and backend each guard their list with a mutex of their own,
// and log() never holds both at once.
RecordingBackend *self(pbObj *closure)
{
    return static_cast<RecordingBackend *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(closure)));
}

// A null string becomes "-", so an absent title or annotation still fills its place in the line.
std::string text(pbString *pbs) { return pbs ? pbtest::utf8(pbs) : "-"; }
std::string num(PB_INT v) { return std::to_string(v); }

// Strings are quoted, so the string "17" and the integer 17 give different lines. Types without a
// case of their own are written as the hex of their encoding: the bytes 0a ff become "enc:0aff".
std::string valueText(trPropertyValue *value)
{
    switch (trPropertyValueType(value)) {
    case TR_PROPERTY_VALUE_TYPE_BOOL: return trPropertyValueBool(value) ? "true" : "false";
    case TR_PROPERTY_VALUE_TYPE_INT: return num(trPropertyValueInt(value));
    case TR_PROPERTY_VALUE_TYPE_STRING: return "\"" + text(pb::adopt(trPropertyValueString(value)).get()) + "\"";
    default: break;
    }
    auto encoded = pb::adopt(tr___PropertyValueEncode(value));
    std::string hex = "enc:";
    for (PB_INT i = 0; i < pbBufferLength(encoded.get()); i++) {
        // Two hex digits and the terminating zero.
        char b[3];
        snprintf(b, sizeof b, "%02x", (unsigned)pbBufferReadByte(encoded.get(), i));
        hex += b;
    }
    return hex;
}

PB_INT onStart(pbObj *closure, pbIdentifier *)
{
    self(closure)->log(-1, "start");
    return self(closure)->startFlags();
}
void onEnd(pbObj *closure) { self(closure)->log(-1, "end"); }
// The clock time goes into the event's time field and not into the line, so lines can be compared
// between runs.
void onTimeSync(pbObj *closure, PB_INT timestamp, pbTime *tm, PB_INT utcOffset)
{
    self(closure)->log(timestamp, "timeSync " + num(utcOffset), text(pb::adopt(pbTimeToString(tm)).get()));
}
void onStreamStart(pbObj *closure, PB_INT timestamp, PB_INT idx, pbIdentifier *, pbString *title)
{
    self(closure)->log(timestamp, "streamStart " + num(idx) + " " + text(title));
}
void onStreamEnd(pbObj *closure, PB_INT timestamp, PB_INT idx) { self(closure)->log(timestamp, "streamEnd " + num(idx)); }
void onSetProperty(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *prop, trPropertyValue *value)
{
    self(closure)->log(timestamp, "setProperty " + num(idx) + " " + text(prop) + "=" + valueText(value));
}
void onDelProperty(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *prop)
{
    self(closure)->log(timestamp, "delProperty " + num(idx) + " " + text(prop));
}
// Any nonzero highVolume counts as high-volume. A null payload adds nothing to the line, while an
// empty one adds " +0".
void onMessage(pbObj *closure, PB_INT timestamp, PB_INT idx, PB_BOOL highVolume, pbBuffer *payload, pbString *msg)
{
    std::string line = std::string(highVolume ? "message! " : "message ") + num(idx) + " " + text(msg);
    std::string bytes;
    if (payload) {
        line += " +" + num(pbBufferLength(payload));
        // Copied by length, so zero bytes inside the payload are kept.
        bytes.assign((const char *)pbBufferBacking(payload), (size_t)pbBufferLength(payload));
    }
    self(closure)->log(timestamp, line, "", std::move(bytes));
}
void onSetLink(pbObj *closure, PB_INT timestamp, PB_INT srcIdx, pbString *srcAnnotation, PB_INT destIdx,
               pbString *destAnnotation, PB_INT linkFlags)
{
    self(closure)->log(timestamp, "setLink " + num(srcIdx) + " " + text(srcAnnotation) + " " + num(destIdx) + " " +
                                      text(destAnnotation) + " " + num(linkFlags));
}
void onDelLink(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *annotation)
{
    self(closure)->log(timestamp, "delLink " + num(idx) + " " + text(annotation));
}
void onToolSpecificData(pbObj *closure, pbString *toolIdentifier, pbString *function, pbBuffer *)
{
    self(closure)->log(-1, "tool " + text(toolIdentifier) + " " + text(function));
}

}  // namespace

void Journal::add(const std::string &line)
{
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> Journal::lines() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
}

// trBackendCreate calls back into this object before it returns (start, time sync, streams already
// open). It is therefore called in the body, when flags, journal, name, mutex and event list are
// ready; handle_ is set only after those calls.
RecordingBackend::RecordingBackend(PB_INT startFlags, RecordingBackend *predecessor, Journal *journal,
                                   std::string name)
    : startFlags_(startFlags), journal_(journal), name_(std::move(name))
{
    auto closure = pb::adopt(pb___BoxedPointerCreate(this, nullptr));
    handle_ = pb::adopt(trBackendCreate(onStart, onEnd, onTimeSync, onStreamStart, onStreamEnd, onSetProperty,
                                        onDelProperty, onMessage, onSetLink, onDelLink, onToolSpecificData,
                                        pb___BoxedPointerObj(closure.get()),
                                        predecessor ? predecessor->handle() : nullptr));
}

// Dropping the handle can bring the end call, which still logs into events_ under mutex_, so it
// must happen while those members exist.
RecordingBackend::~RecordingBackend() { release(); }

void RecordingBackend::release() { handle_.reset(); }

void RecordingBackend::log(PB_INT timestamp, std::string line, std::string time, std::string payload)
{
    // The journal comes first because the line is moved into the event below. With the name "a",
    // the line "end" enters the journal as "a: end".
    if (journal_) journal_->add(name_ + ": " + line);
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back({timestamp, std::move(line), std::move(time), std::move(payload)});
}

std::vector<std::string> RecordingBackend::lines() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> out;
    for (const Event &e : events_) out.push_back(e.line);
    return out;
}

std::vector<RecordingBackend::Event> RecordingBackend::events() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
}

// Takes no lock itself: lines() and clear() each lock mutex_, which is not recursive.
std::vector<std::string> RecordingBackend::take()
{
    std::vector<std::string> out = lines();
    clear();
    return out;
}

void RecordingBackend::clear()
{
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
}

}  // namespace trtest
