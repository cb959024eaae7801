/* Helpers of the static map tests: options from JSON, result names and the lines a recording
   trace backend logged for one stream. */
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "../in_test_support.h"
#include "in/map_static/in_map_static_map_result.h"
#include "in/map_static/in_map_static_options.h"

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

inline std::vector<std::string> matching(const std::vector<std::string> &lines, const std::string &needle)
{
    std::vector<std::string> out;
    for (const std::string &line : lines)
        if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
}

/* The index of the stream of that title started last, "" when none started. A new backend hears
   of the streams still alive first, such as those of maps whose process has not ended yet. */
inline std::string streamIndex(const std::vector<std::string> &lines, const std::string &title)
{
    std::string idx;
    for (const std::string &line : lines)
        if (line.rfind("streamStart ", 0) == 0 && line.size() > title.size() &&
            line.compare(line.size() - title.size() - 1, std::string::npos, " " + title) == 0)
            idx = line.substr(12, line.size() - 12 - title.size() - 1);
    return idx;
}

/* The lines of the stream of that title started last, from its start to its end, and its index:
   the properties and texts it logged and the links from and to it. An ended stream's index is
   given to a stream started later. */
inline std::vector<std::string> streamLines(const std::vector<std::string> &lines, const std::string &title,
                                            std::string *index)
{
    const std::string idx = streamIndex(lines, title);
    *index = idx;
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

}  // namespace intest::mapstatic
