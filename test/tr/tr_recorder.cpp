/* The recording backend (also built into the ThreadSanitizer program for the Stress test). Its
   functions run under the trace system's lock; the recorder's own mutex only guards the reads of a
   test thread against events of other threads. */
#include "tr/tr_recorder.h"

#include "pb/base/pb_boxed_pointer.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "support/pb_test_support.h"
#include "tr/tr_property_value.h"

namespace trrec {

namespace {

Recorder *self(pbObj *closure) { return (Recorder *)pb___BoxedPointerValue(pb___BoxedPointerFrom(closure)); }

std::string text(pbString *pbs) { return pbs ? pbtest::utf8(pbs) : "-"; }
std::string num(PB_INT v) { return std::to_string(v); }

std::string hex(pbBuffer *buf)
{
    if (!buf) return "-";
    std::string out;
    const uint8_t *bytes = pbBufferBacking(buf);
    for (PB_INT i = 0; i < pbBufferLength(buf); i++) {
        out += "0123456789ABCDEF"[bytes[i] >> 4];
        out += "0123456789ABCDEF"[bytes[i] & 15];
    }
    return out;
}

std::string storeText(pbStore *store)
{
    std::string out = "{";
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        if (i) out += ",";
        out += text(pb::adopt(pbStoreAddressAt(store, i)).get()) + "=";
        out += pbStoreHasValueAt(store, i) ? text(pb::adopt(pbStoreValueAt(store, i)).get())
                                           : storeText(pb::adopt(pbStoreStoreAt(store, i)).get());
    }
    return out + "}";
}

std::string valueText(trPropertyValue *pv)
{
    if (trPropertyValueHasBool(pv)) return trPropertyValueBool(pv) ? "true" : "false";
    if (trPropertyValueHasInt(pv)) return num(trPropertyValueInt(pv));
    if (trPropertyValueHasString(pv)) return "\"" + text(pb::adopt(trPropertyValueString(pv)).get()) + "\"";
    if (trPropertyValueHasBuffer(pv)) return hex(pb::adopt(trPropertyValueBuffer(pv)).get());
    return storeText(pb::adopt(trPropertyValueStore(pv)).get());
}

}  // namespace

struct Calls {
    static PB_INT start(pbObj *c, pbIdentifier *) { return self(c)->startFlags_; }
    static void end(pbObj *c) { self(c)->add("end"); }
    static void timeSync(pbObj *c, PB_INT ts, pbTime *tm, PB_INT utcOffset)
    {
        PB_INT timeT = 0;
        pbTimeTryConvertToTimeT(tm, &timeT);
        Recorder *r = self(c);
        {
            std::lock_guard<std::mutex> guard(r->mutex_);
            r->timeSyncs_.push_back({ts, timeT, utcOffset});
        }
        r->add("timeSync " + num(utcOffset));
    }
    static void streamStart(pbObj *c, PB_INT, PB_INT idx, pbIdentifier *, pbString *title)
    {
        self(c)->add("streamStart " + num(idx) + " " + text(title));
    }
    static void streamEnd(pbObj *c, PB_INT, PB_INT idx) { self(c)->add("streamEnd " + num(idx)); }
    static void setProperty(pbObj *c, PB_INT, PB_INT idx, pbString *prop, trPropertyValue *value)
    {
        self(c)->add("streamSetProperty " + num(idx) + " " + text(prop) + " " + valueText(value));
    }
    static void delProperty(pbObj *c, PB_INT, PB_INT idx, pbString *prop)
    {
        self(c)->add("streamDelProperty " + num(idx) + " " + text(prop));
    }
    static void message(pbObj *c, PB_INT, PB_INT idx, PB_BOOL highVolume, pbBuffer *payload, pbString *msg)
    {
        self(c)->add("streamMessage " + num(idx) + " " + (highVolume ? "1" : "0") + " " + hex(payload) + " " +
                     text(msg));
    }
    static void setLink(pbObj *c, PB_INT, PB_INT src, pbString *srcAnn, PB_INT dest, pbString *destAnn,
                        PB_INT flags)
    {
        self(c)->add("streamSetLink " + num(src) + " " + text(srcAnn) + " " + num(dest) + " " + text(destAnn) +
                     " " + num(flags));
    }
    static void delLink(pbObj *c, PB_INT, PB_INT idx, pbString *annotation)
    {
        self(c)->add("streamDelLink " + num(idx) + " " + text(annotation));
    }
    static void toolSpecificData(pbObj *c, pbString *tool, pbString *function, pbBuffer *)
    {
        self(c)->add("toolSpecificData " + text(tool) + " " + text(function));
    }
};

Recorder::Recorder(PB_INT startFlags) : startFlags_(startFlags)
{
    pb::Ref<pb___BoxedPointer> closure = pb::adopt(pb___BoxedPointerCreate(this, nullptr));
    backend_ = pb::adopt(trBackendCreate(Calls::start, Calls::end, Calls::timeSync, Calls::streamStart,
                                         Calls::streamEnd, Calls::setProperty, Calls::delProperty, Calls::message,
                                         Calls::setLink, Calls::delLink, Calls::toolSpecificData,
                                         pb___BoxedPointerObj(closure.get()), nullptr));
}

Recorder::~Recorder() { release(); }

void Recorder::release() { backend_.reset(); }

void Recorder::add(std::string line)
{
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> Recorder::lines() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
}

std::vector<TimeSyncEvent> Recorder::timeSyncs() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return timeSyncs_;
}

void Recorder::clear()
{
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.clear();
    timeSyncs_.clear();
}

}  // namespace trrec
