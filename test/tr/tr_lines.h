/* Expected recorder lines of the stream, anchor and mark tests, written in one place. */
#pragma once

#include <string>

#include "pb/sys/pb_types.h"

namespace trlines {

inline std::string idx(PB_INT i) { return std::to_string(i); }
inline std::string ann(const char *a) { return a ? a : "-"; }

inline std::string start(PB_INT i, const std::string &title) { return "streamStart " + idx(i) + " " + title; }
inline std::string end(PB_INT i) { return "streamEnd " + idx(i); }
inline std::string setProp(PB_INT i, const std::string &name, const std::string &value)
{
    return "streamSetProperty " + idx(i) + " " + name + " " + value;
}
inline std::string delProp(PB_INT i, const std::string &name) { return "streamDelProperty " + idx(i) + " " + name; }
inline std::string message(PB_INT i, bool highVolume, const std::string &payload, const std::string &text)
{
    return "streamMessage " + idx(i) + " " + (highVolume ? "1" : "0") + " " + payload + " " + text;
}
inline std::string setLink(PB_INT src, const char *srcAnn, PB_INT dest, const char *destAnn, PB_INT flags)
{
    return "streamSetLink " + idx(src) + " " + ann(srcAnn) + " " + idx(dest) + " " + ann(destAnn) + " " +
           std::to_string(flags);
}
inline std::string delLink(PB_INT i, const char *a) { return "streamDelLink " + idx(i) + " " + a; }

/* Property values as the recorder writes them. */
inline std::string vBool(bool b) { return b ? "true" : "false"; }
inline std::string vInt(PB_INT v) { return std::to_string(v); }
inline std::string vString(const std::string &s) { return "\"" + s + "\""; }
inline std::string vBuffer(const std::string &hex) { return hex; }
inline std::string vStore(const std::string &members = "") { return "{" + members + "}"; }

}  // namespace trlines
