/* Helpers of the static map tests: options from JSON, result names, the lines a recording trace
   backend logged for one stream; the configured objects "ms" (IN_MAP_STATIC_STACK) and "map"
   (IN_MAP_STACK following "ms") made through cs, and the outcome of a wrapped channel. */
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "../in_test_support.h"
#include "../../tr/support/tr_recording_backend.h"
#include "../tcp/in_tcp_test_support.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "in/map/in_map_stack.h"
#include "in/map_static/in_map_static_map_result.h"
#include "in/map_static/in_map_static_options.h"
#include "in/tcp/in_tcp_channel.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/udp/in_udp_channel.h"

namespace intest::mapstatic {

inline pb::Ref<inMapStaticOptions> options(const std::string &json)
{
    return pb::adopt(inMapStaticOptionsRestore(intest::storeFromJson(json).get()));
}

/* The result's name, "-1" before the end. */
inline std::string resultName(PB_INT result)
{
    return result == -1 ? "-1" : intest::text(inMapStaticMapResultToString(result));
}

using trtest::matching;

/* The index of the stream of that title started last, "" when none started. A new backend hears
   of the streams still alive first, such as those of maps whose process has not ended yet. */
inline std::string streamIndex(const std::vector<std::string> &lines, const std::string &title)
{
    return trtest::newestStream(lines, title).index;
}

/* The lines of the stream of that title started last, from its start to its end, and its index:
   the properties and texts it logged and the links from and to it. An ended stream's index is
   given to a stream started later. */
inline std::vector<std::string> streamLines(const std::vector<std::string> &lines, const std::string &title,
                                            std::string *index = nullptr)
{
    const std::string idx = streamIndex(lines, title);
    if (index) *index = idx;
    std::vector<std::string> out;
    bool started = false;
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string verb, first, annotation, second;
        in >> verb >> first >> annotation >> second;
        if (verb == "streamStart" && first == idx && line == "streamStart " + idx + " " + title) {
            started = true;
            out.clear();
        } else if (started && verb == "streamEnd" && first == idx) {
            started = false;
        } else if (started && (first == idx || (verb == "setLink" && second == idx))) {
            out.push_back(line);
        }
    }
    return out;
}

/* "ms" configured from the JSON store and "map" following it by name; both leave the object table
   when this goes. */
class Objects {
public:
    explicit Objects(const std::string &msJson)
    {
        ms_ = pb::adopt(csObjectTryCreateBySortName(intest::str("IN_MAP_STATIC_STACK").get(),
                                                    intest::storeFromJson(msJson).get(), nullptr));
        if (!ms_) return;
        csObjectTableSet(pb::adopt(csObjectRecordCreate(intest::str("ms").get(), ms_.get())).get());
        auto mapObject = pb::adopt(csObjectTryCreateBySortName(
            intest::str("IN_MAP_STACK").get(), intest::storeFromJson(R"({"backendStackName":"ms"})").get(), nullptr));
        if (!mapObject) return;
        csObjectTableSet(pb::adopt(csObjectRecordCreate(intest::str("map").get(), mapObject.get())).get());
        map_ = pb::retain(inMapStackFrom(mapObject.get()));
    }
    ~Objects()
    {
        csObjectTableDelByName(intest::str("map").get());
        csObjectTableDelByName(intest::str("ms").get());
    }
    Objects(const Objects &) = delete;
    Objects &operator=(const Objects &) = delete;

    /* True once the map stack has the static map stack's peer. */
    bool ready() const
    {
        return map_ && intcptest::eventually([&] { return inMapStackHasPeer(map_.get()); });
    }
    pbObj *ms() const { return ms_.get(); }
    inMapStack *map() const { return map_.get(); }
    void configure(const std::string &json) const { csObjectSetConfig(ms_.get(), intest::storeFromJson(json).get()); }

private:
    pb::Ref<pbObj> ms_;
    pb::Ref<inMapStack> map_;
};

/* A wrapped channel's outcome: "mapped", "error" or "none" while it has neither. */
inline std::string outcome(bool mapped, bool error)
{
    if (mapped && error) return "mapped and error";
    return mapped ? "mapped" : error ? "error" : "none";
}
inline std::string outcomeOf(inTcpChannel *chan) { return outcome(inTcpChannelMapped(chan), inTcpChannelError(chan)); }
inline std::string outcomeOf(inTcpChannelListener *lsn)
{
    return outcome(inTcpChannelListenerMapped(lsn), inTcpChannelListenerError(lsn));
}
inline std::string outcomeOf(inUdpChannel *chan) { return outcome(inUdpChannelMapped(chan), inUdpChannelError(chan)); }

/* Waits up to ten seconds for the outcome to be other than "none". */
template <class T>
std::string settledOutcome(T *object)
{
    intcptest::eventually([&] { return outcomeOf(object) != "none"; });
    return outcomeOf(object);
}

/* The port the ring rule gives for port p and offset d. */
inline PB_INT ringPort(PB_INT p, PB_INT d) { return ((p - 1 + (d >= 0 ? d : d + 65535)) % 65535) + 1; }

/* "streamStart <idx> <title>" lines: the indices of the streams with that title. */
inline std::vector<std::string> streamsTitled(const std::vector<std::string> &lines, const std::string &title)
{
    std::vector<std::string> out;
    const std::string head = "streamStart ";
    for (const std::string &line : lines) {
        if (line.rfind(head, 0) != 0) continue;
        const size_t space = line.find(' ', head.size());
        if (space != std::string::npos && line.substr(space + 1) == title)
            out.push_back(line.substr(head.size(), space - head.size()));
    }
    return out;
}

/* The last value set for the property on the stream of that title started last, "(none)" when
   none was. */
inline std::string propertyOf(const std::vector<std::string> &lines, const std::string &title, const std::string &name)
{
    const std::string head = "setProperty " + streamIndex(lines, title) + " " + name + "=";
    std::string value = "(none)";
    for (const std::string &line : streamLines(lines, title))
        if (line.rfind(head, 0) == 0) value = line.substr(head.size());
    return value;
}

}  // namespace intest::mapstatic
