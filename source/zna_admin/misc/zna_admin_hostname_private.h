/* The /etc/hosts rules of the host-name area, on the file's bytes (for tests and fuzzing). */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zna::admin {

/* The lines, split at LF, CRLF, CR, VT and FF; a last line without terminator is a line. */
std::vector<std::string> hostsLines(std::string_view content);
/* The fields: runs of bytes other than ASCII white space. */
std::vector<std::string_view> hostsFields(std::string_view line);
/* Field 1 without "alias." when it begins with the alias exactly, is two or more bytes longer,
   and a field from 2 on is the alias in any letter case; else none. */
std::optional<std::string> hostsDomainForAlias(std::string_view line, std::string_view alias);
/* Every line that gives the current name a domain: field 0, name.domain, and its aliases with the
   current name (any letter case) replaced; whether any line changed. Other lines stay. */
bool hostsRenameHost(std::vector<std::string> *lines, std::string_view current, std::string_view name);
/* The first line that gives the host a domain: field 0, host.domain, and its aliases in order;
   false when no line does. */
bool hostsSetDomain(std::vector<std::string> *lines, std::string_view host, std::string_view domain);

}  // namespace zna::admin
