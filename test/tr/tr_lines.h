/* Expected lines of the recording backend (test/tr/support/tr_recording_backend.h) for the stream,
   anchor and mark tests, written in one place. */
#pragma once

#include <stdio.h>

#include <string>

#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_types.h"
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_private.h"

namespace trlines {

inline std::string idx(PB_INT i) { return std::to_string(i); }
inline std::string ann(const char *a) { return a ? a : "-"; }

inline std::string start(PB_INT i, const std::string &title) { return "streamStart " + idx(i) + " " + title; }
inline std::string end(PB_INT i) { return "streamEnd " + idx(i); }
inline std::string setProp(PB_INT i, const std::string &name, const std::string &value)
{
    return "setProperty " + idx(i) + " " + name + "=" + value;
}
inline std::string delProp(PB_INT i, const std::string &name) { return "delProperty " + idx(i) + " " + name; }
/* payloadHex: the payload's bytes in upper-case hexadecimal, empty for none; the recorder writes
   their count. */
inline std::string message(PB_INT i, bool highVolume, const std::string &payloadHex, const std::string &text)
{
    return (highVolume ? "message! " : "message ") + idx(i) + " " + text +
           (payloadHex.empty() ? "" : " +" + std::to_string(payloadHex.size() / 2));
}
inline std::string setLink(PB_INT src, const char *srcAnn, PB_INT dest, const char *destAnn, PB_INT flags)
{
    return "setLink " + idx(src) + " " + ann(srcAnn) + " " + idx(dest) + " " + ann(destAnn) + " " +
           std::to_string(flags);
}
inline std::string delLink(PB_INT i, const char *a) { return "delLink " + idx(i) + " " + a; }

/* Property values as the recorder writes them; buffers and stores as their encoded form. */
inline std::string vBool(bool b) { return b ? "true" : "false"; }
inline std::string vInt(PB_INT v) { return std::to_string(v); }
inline std::string vString(const std::string &s) { return "\"" + s + "\""; }
inline std::string vEncoded(trPropertyValue *pv)
{
    pb::Ref<pbBuffer> encoded = pb::adopt(tr___PropertyValueEncode(pv));
    std::string out = "enc:";
    for (PB_INT i = 0; i < pbBufferLength(encoded.get()); i++) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", (unsigned)pbBufferReadByte(encoded.get(), i));
        out += hex;
    }
    return out;
}
/* A buffer given as upper-case hexadecimal bytes (at most 127 of them). */
inline std::string vBuffer(const std::string &hex)
{
    std::string lower;
    for (char c : hex) lower += (char)(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    char count[8];
    snprintf(count, sizeof count, "%02x", (unsigned)(hex.size() / 2));
    return "enc:0301" + std::string(count) + lower;
}
/* A store, and its members as "a=x,b=y" (flat stores only). */
inline std::string vStore(pbStore *store, const std::string &members)
{
    (void)members;
    return vEncoded(pb::adopt(trPropertyValueCreateStore(store)).get());
}

}  // namespace trlines
