#include "support/pb_test_support.h"

#include "pb/sys/pb_mem.h"

namespace pbtest {

std::string utf8(pbString *pbs)
{
    PB_INT length = 0;
    char *text = pbStringConvertToCstr(pbs, PB_FALSE, &length);
    std::string result(text ? text : "", (size_t)length);
    pbMemFree(text);
    return result;
}

std::string escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string abortReport(const std::string &file, const std::string &expression)
{
    return "File      : " + escape(file) + "\n    Line      : [0-9]+\n    Expression: " + escape(expression) + "\n";
}

std::string abortMessage(const std::string &message) { return "Message   : " + escape(message) + "\n"; }

}  // namespace pbtest
