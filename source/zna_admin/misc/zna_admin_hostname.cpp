/* Host name and domain. The files are handled as bytes: a line that is not rewritten goes back
   byte for byte but for its terminator (LF), and a rewritten one keeps the bytes of the fields it
   does not change. Names are checked with the STD3 rules and written in their ASCII form, so no
   byte a resolver would misread reaches either file. One lock serialises each read-modify-write
   of the pair; a failed write of /etc/hosts puts the old /etc/hostname back. */
#include "zna_admin/misc/zna_admin_hostname.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "in/dns/in_dns_idna_internal.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_hostname_private.h"

namespace {

constexpr PB_INT kHostnameMaxBytes = PB_INT(64) << 10;
constexpr PB_INT kHostsMaxBytes = PB_INT(16) << 20;
constexpr const char *kHostnameFile = "/etc/hostname";
constexpr const char *kHostsFile = "/etc/hosts";

std::mutex hostFilesMutex;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsFold(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

/* The trimmed ASCII host name; none when missing, not ASCII or blank. */
std::optional<std::string> currentHostname()
{
    const auto content = zna::admin::readSystemFile(kHostnameFile, kHostnameMaxBytes);
    if (!content) return std::nullopt;
    for (char c : *content)
        if ((unsigned char)c >= 0x80) return std::nullopt;
    const std::string_view name = trimmed(*content);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

/* The lines; none when the file is missing or holds none. */
std::optional<std::vector<std::string>> loadHosts()
{
    const auto content = zna::admin::readSystemFile(kHostsFile, kHostsMaxBytes);
    if (!content) return std::nullopt;
    std::vector<std::string> lines = zna::admin::hostsLines(*content);
    if (lines.empty()) return std::nullopt;
    return lines;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines) out.append(line).push_back('\n');
    return out;
}

/* The ASCII form of a name that passes the check, or none. The one-label rule for host names
   and the whole-name rule for domains both use the STD3 rules: letters, digits and hyphens. */
std::optional<std::string> asciiName(pbString *name, bool oneLabel)
{
    auto text = pb::retain(name);
    pbStringTrim(text.ptr());
    if (oneLabel) {
        auto labels = pb::adopt(in___DnsIdnaLabelsTrySplit(text.get(), PB_TRUE, PB_TRUE));
        if (!labels || pbVectorLength(labels.get()) != 1) return std::nullopt;
        auto label = pb::adopt(pbVectorObjAt(labels.get(), 0));
        text = pb::retain(pbStringFrom(label.get()));
    } else if (!in___DnsIdnaDomainNameOk(text.get(), PB_TRUE, PB_TRUE)) {
        return std::nullopt;
    }
    auto ascii = pb::adopt(in___DnsIdnaDomainNameToAscii(text.get(), PB_TRUE, PB_TRUE));
    if (!ascii) return std::nullopt;
    std::string out = zna::admin::utf8Bytes(ascii.get());
    if (!oneLabel && !out.empty() && out.back() == '.') out.pop_back();
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

namespace zna::admin {

std::vector<std::string> hostsLines(std::string_view content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < content.size(); i++) {
        const char c = content[i];
        if (c != '\n' && c != '\r' && c != '\v' && c != '\f') continue;
        lines.emplace_back(content.substr(start, i - start));
        if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') i++;
        start = i + 1;
    }
    if (start < content.size()) lines.emplace_back(content.substr(start));
    return lines;
}

std::vector<std::string_view> hostsFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) i++;
        const size_t start = i;
        while (i < line.size() && !isSpace(line[i])) i++;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::optional<std::string> hostsDomainForAlias(std::string_view line, std::string_view alias)
{
    if (alias.empty()) return std::nullopt;
    const auto fields = hostsFields(line);
    if (fields.size() < 3) return std::nullopt;
    // Field 1 must begin with the name exactly, while the alias matches in any letter case.
    if (fields[1].size() < alias.size() + 2 || fields[1].substr(0, alias.size()) != alias) return std::nullopt;
    for (size_t i = 2; i < fields.size(); i++)
        if (equalsFold(fields[i], alias)) return std::string(fields[1].substr(alias.size() + 1));
    return std::nullopt;
}

bool hostsRenameHost(std::vector<std::string> *lines, std::string_view current, std::string_view name)
{
    bool changed = false;
    for (std::string &line : *lines) {
        const auto domain = hostsDomainForAlias(line, current);
        if (!domain) continue;
        const auto fields = hostsFields(line);
        std::string out = std::string(fields[0]) + "\t" + std::string(name) + "." + *domain;
        for (size_t i = 2; i < fields.size(); i++) out += "\t" + std::string(equalsFold(fields[i], current) ? name : fields[i]);
        line = out;
        changed = true;
    }
    return changed;
}

bool hostsSetDomain(std::vector<std::string> *lines, std::string_view host, std::string_view domain)
{
    for (std::string &line : *lines) {
        if (!hostsDomainForAlias(line, host)) continue;
        const auto fields = hostsFields(line);
        std::string out = std::string(fields[0]) + "\t" + std::string(host) + "." + std::string(domain);
        for (size_t i = 2; i < fields.size(); i++) out += "\t" + std::string(fields[i]);
        line = out;
        return true;
    }
    return false;
}

}  // namespace zna::admin

extern "C" {

pbString *znaAdminHostname(void)
{
    const auto hostname = currentHostname();
    return hostname ? pbStringCreateFromCstr(hostname->c_str(), (PB_INT)hostname->size()) : nullptr;
}

pbString *znaAdminDomain(void)
{
    const auto host = currentHostname();
    if (!host) return nullptr;
    const auto lines = loadHosts();
    if (!lines) return nullptr;
    for (const std::string &line : *lines)
        if (const auto domain = zna::admin::hostsDomainForAlias(line, *host))
            return pbStringCreateFromCstr(domain->c_str(), (PB_INT)domain->size());
    return nullptr;
}

PB_BOOL znaAdminSetHostname(pbString *newHostname, PB_BOOL *rebootRequired)
{
    PB_ASSERT(newHostname);
    if (rebootRequired) *rebootRequired = PB_FALSE;
    const auto name = asciiName(newHostname, true);
    if (!name) return PB_FALSE;
    std::lock_guard<std::mutex> guard(hostFilesMutex);
    const auto oldHostname = zna::admin::readSystemFile(kHostnameFile, kHostnameMaxBytes);
    const auto current = currentHostname();
    if (!current || !oldHostname) return PB_FALSE;
    if (equalsFold(*name, *current)) return PB_TRUE;
    auto lines = loadHosts();
    if (!lines) return PB_FALSE;
    zna::admin::hostsRenameHost(&*lines, *current, *name);
    if (!zna::admin::writeSystemFile(kHostnameFile, *name + "\n")) return PB_FALSE;
    if (!zna::admin::writeSystemFile(kHostsFile, joined(*lines))) {
        // Both or neither: the old name goes back (its own write replaces the file whole).
        zna::admin::writeSystemFile(kHostnameFile, *oldHostname);
        return PB_FALSE;
    }
    if (rebootRequired) *rebootRequired = PB_TRUE;
    return PB_TRUE;
}

PB_BOOL znaAdminSetDomain(pbString *newDomain, PB_BOOL *rebootRequired)
{
    PB_ASSERT(newDomain);
    if (rebootRequired) *rebootRequired = PB_FALSE;
    const auto domain = asciiName(newDomain, false);
    if (!domain) return PB_FALSE;
    std::lock_guard<std::mutex> guard(hostFilesMutex);
    const auto host = currentHostname();
    if (!host) return PB_FALSE;
    auto lines = loadHosts();
    if (!lines) return PB_FALSE;
    std::optional<std::string> current;
    for (const std::string &line : *lines)
        if ((current = zna::admin::hostsDomainForAlias(line, *host))) break;
    if (!current) return PB_FALSE;
    if (equalsFold(*current, *domain)) return PB_TRUE;
    zna::admin::hostsSetDomain(&*lines, *host, *domain);
    if (!zna::admin::writeSystemFile(kHostsFile, joined(*lines))) return PB_FALSE;
    if (rebootRequired) *rebootRequired = PB_TRUE;
    return PB_TRUE;
}

}  // extern "C"
