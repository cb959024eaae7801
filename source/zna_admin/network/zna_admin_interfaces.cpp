/* The check of the network interfaces file. "source " lines are expanded without command
   substitution: a file checked as root must never make the check run a shell command. Files are
   read whole, regular ones only and bounded, so a device or a FIFO named there cannot hold the
   check, and a chain of sourcing files is bounded and may not come back to one of its own. */
#include <limits.h>
#include <stdlib.h>
#include <wordexp.h>

#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_vector.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_line_source.h"
#include "pb/io/pb_nlf_line_source.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/network/zna_admin_interfaces_private.h"

struct znaAdminInterfaces {
    pbObj obj;
};

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_INTERFACES, znaAdminInterfaces, znaAdminInterfaces, nullptr, nullptr, nullptr);

namespace {

/* The real paths of the files being checked, outermost first. */
using Chain = std::vector<std::string>;

bool checkFile(const std::string &name, Chain *chain);

pb::Ref<pbVector> linesOf(const std::string &realPath)
{
    auto path = pb::adopt(pbPathTryDecodeCstr(realPath.c_str(), (PB_INT)realPath.size()));
    auto buffer = path ? pb::adopt(pb___PathFileReadRegularBuffer(path.get(), ZNA_ADMIN___INTERFACES_MAX_BYTES, nullptr))
                       : pb::Ref<pbBuffer>();
    auto text = buffer ? pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(PB_CHARSET_ASCII, buffer.get(), 0))
                       : pb::Ref<pbString>();
    if (!text) return {};
    auto nls = pb::adopt(pbNlfLineSourceCreateFromString(text.get(), PB_NLF_FLAGS_ALL));
    auto source = pb::adopt(pbNlfLineSourceLineSource(nls.get()));
    auto lines = pb::adopt(pbLineSourceReadLines(source.get(), -1));
    if (pbLineSourceError(source.get())) return {};
    return lines;
}

bool checkSource(pbString *line, Chain *chain)
{
    // The keyword's blank is the first white space; the words start after it.
    auto text = pb::adopt(pbStringCreateFromTrailing(line, pbStringLength(line) - 7));
    pbStringTrimLeading(text.ptr());
    auto words = pb::adopt(znaAdmin___InterfacesExpandSource(text.get()));
    if (!words) return false;
    for (PB_INT i = 0; i < pbVectorLength(words.get()); i++)
        if (!checkFile(zna::admin::utf8Bytes(pbStringFrom(pbVectorBacking(words.get())[i])), chain)) return false;
    return true;
}

bool checkLines(pbVector *lines, Chain *chain)
{
    bool stanza = false;
    auto check = [&](pbString *logical) {
        auto line = pb::retain(logical);
        pbStringTrim(line.ptr());
        if (pbStringLength(line.get()) == 0 || pbStringBeginsWithChar(line.get(), '#')) return true;
        auto folded = line;
        pbStringToCaseFold(folded.ptr());
        auto begins = [&](const char *keyword) { return pbStringBeginsWithCstr(folded.get(), keyword, -1); };
        if (begins("auto ") || begins("allow-") || begins("mapping ")) {
            stanza = true;
            return true;
        }
        if (begins("source ")) return checkSource(line.get(), chain);
        if (begins("iface ")) stanza = true;
        return stanza;
    };
    auto logical = pb::adopt(pbStringCreate());
    bool pending = false;
    for (PB_INT i = 0; i < pbVectorLength(lines); i++) {
        pbString *physical = pbStringFrom(pbVectorBacking(lines)[i]);
        const PB_INT length = pbStringLength(physical);
        const bool continued = length > 0 && pbStringBacking(physical)[length - 1] == '\\';
        pbStringAppendChars(logical.ptr(), pbStringBacking(physical), continued ? length - 1 : length);
        if (continued) {
            pending = true;
            continue;
        }
        if (!check(logical.get())) return false;
        logical = pb::adopt(pbStringCreate());
        pending = false;
    }
    // A continuation on the last line still ends a line that is checked.
    return !pending || check(logical.get());
}

bool checkFile(const std::string &name, Chain *chain)
{
    if (name.empty() || chain->size() >= (size_t)ZNA_ADMIN___INTERFACES_MAX_DEPTH) return false;
    char resolved[PATH_MAX];
    if (!realpath(name.c_str(), resolved)) return false;
    const std::string real(resolved);
    for (const std::string &open : *chain)
        if (open == real) return false;
    auto lines = linesOf(real);
    if (!lines) return false;
    chain->push_back(real);
    const bool passed = checkLines(lines.get(), chain);
    chain->pop_back();
    return passed;
}

}  // namespace

extern "C" {

pbVector *znaAdmin___InterfacesExpandSource(pbString *text)
{
    PB_ASSERT(text);
    const std::string bytes = zna::admin::utf8Bytes(text);
    // The C library's wordexp crashes on some parameter expansions ("${x:?}" with x unset) and on
    // an empty arithmetic expansion ("$(())", "$[]"); neither braced nor arithmetic expansion has
    // a place in a file name, and "$(" is otherwise a command substitution: all refused here.
    for (const char *refused : {"${", "$(", "$["})
        if (bytes.find(refused) != std::string::npos) return nullptr;
    if (bytes.find('\0') != std::string::npos) return nullptr;
    wordexp_t expansion;
    const int result = wordexp(bytes.c_str(), &expansion, WRDE_NOCMD);
    if (result == WRDE_NOSPACE) wordfree(&expansion);
    if (result != 0) return nullptr;
    auto words = pb::adopt(pbVectorCreate());
    for (size_t i = 0; i < expansion.we_wordc; i++)
        pbVectorAppendObj(words.ptr(), pbStringObj(pb::adopt(pbStringCreateFromCstr(expansion.we_wordv[i], -1)).get()));
    wordfree(&expansion);
    return words.release();
}

znaAdminInterfaces *znaAdminInterfacesTryCreate(pbString *fileName)
{
    const std::string name =
        fileName ? zna::admin::utf8Bytes(fileName) : zna::admin::systemPath("/etc/network/interfaces");
    if (name.find('\0') != std::string::npos) return nullptr;
    Chain chain;
    if (!checkFile(name, &chain)) return nullptr;
    return znaAdminInterfacesCreateObj();
}

}  // extern "C"
