/* The apt fragment of the proxies. apt reads the text between the quotes as it stands, so a host
   holding a quote or ";" would close the option and open others: only an address or a plain
   name ever reaches a line, whether it comes from the file, a store or a caller. Credentials
   make the file readable by its owner alone. */
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "in/base/in_address.h"
#include "in/dns/in_dns_idna_internal.h"
#include "iri/iri_pct.h"
#include "pb/base/pb_buffer.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/unicode/pb_unicode_properties.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_repository_proxy_private.h"

namespace {

// Turns the fragment's text into a pair of proxy endpoints and the pair back into text. A read
// takes the whole file, cuts it into lines and hands what follows a matching key to the value
// parser; the first value that parses for a scheme is kept. A write builds every line in memory
// and replaces the file only once all of them are good. Both directions send the host through the
// same host form function, so a host that one side refuses is refused by the other too.
constexpr const char kFragment[] = "/etc/apt/apt.conf.d/02proxy";

using Chars = std::basic_string<PB_CHAR>;
using CharsView = std::basic_string_view<PB_CHAR>;

// Held for one file read or one file replacement; parsing and formatting run outside it.
std::mutex fragmentMutex;

// The result owns its characters, so views cut from it are valid only while that copy lives;
// callers that take views keep it in a named variable.
Chars charsOf(pbString *text) { return Chars(pbStringBacking(text), (size_t)pbStringLength(text)); }

pb::Ref<pbString> stringOf(CharsView chars)
{
    return pb::adopt(pbStringCreateFromCharsCopy(chars.data(), (PB_INT)chars.size()));
}

// Exact and case-sensitive, without skipping leading white space; the prefix is compared byte by
// byte, so it has to be ASCII.
bool startsWith(CharsView text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++)
        if (text[i] != (PB_CHAR)(unsigned char)prefix[i]) return false;
    return true;
}

/* Decimal after optional white space and sign, trailing text ignored; 0 when out of 1..65535. */
PB_INT scanPort(CharsView text)
{
    size_t i = 0;
    while (i < text.size() && pbUnicodeIsWhiteSpace(text[i])) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    PB_INT value = 0;
    size_t digits = 0;
    // Once the value passes 65535 further digits are consumed but not added, so it never exceeds
    // 655359 and a long run of digits cannot overflow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++, digits++)
        if (value <= 65535) value = value * 10 + (PB_INT)(text[i] - '0');
    // "+3128" and "3128/" both give 3128, while "-80", "70000" and a text without digits give 0,
    // which callers take as no port.
    if (!digits || negative || value < 1 || value > 65535) return 0;
    return value;
}

pb::Ref<pbString> pctDecoded(CharsView text) { return pb::adopt(iriPctDecode(stringOf(text).get())); }

// The counterpart of pctDecoded: credentials are encoded one by one before the separators ":" and
// "@" are put around them.
std::string utf8Pct(pbString *text) { return zna::admin::utf8Bytes(pb::adopt(iriPctEncode(text)).get()); }

bool endpointHasCredentials(znaAdminProxyData *proxy)
{
    return proxy && (znaAdminProxyDataHasUsername(proxy) || znaAdminProxyDataHasPassword(proxy));
}

}  // namespace

extern "C" {

pbString *znaAdmin___RepositoryProxyHostForm(pbString *hostname)
{
    PB_ASSERT(hostname);
    // Addresses are tried first, because the ":" of an IPv6 address would fail the character test
    // for names below.
    if (auto address = pb::adopt(inAddressTryCreateFromString(hostname))) return inAddressToHost(address.get());
    // The name has to pass this check before the conversion, whose result is then used without a
    // null test.
    if (!pbStringLength(hostname) || !in___DnsIdnaDomainNameOk(hostname, PB_TRUE, PB_FALSE)) return nullptr;
    auto ascii = pb::adopt(in___DnsIdnaDomainNameToAscii(hostname, PB_TRUE, PB_FALSE));
    // The converted name is tested, not the input, since the converted text is what goes between
    // the quotes.
    for (PB_CHAR c : charsOf(ascii.get()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return nullptr;
    return ascii.release();
}

znaAdminProxyData *znaAdmin___RepositoryProxyDataFromString(pbString *text)
{
    PB_ASSERT(text);
    auto trimmed = pb::retain(text);
    pbStringTrim(trimmed.ptr());
    const Chars value = charsOf(trimmed.get());
    const size_t n = value.size();
    // The length test comes first: in a text of two characters, a quote and a semicolon, the one
    // quote would pass as both opening and closing quote, and n - 3 would wrap around.
    if (n <= 2 || value[0] != '"' || value[n - 2] != '"' || value[n - 1] != ';') return nullptr;
    CharsView url = CharsView(value).substr(1, n - 3);
    if (startsWith(url, "http://"))
        url.remove_prefix(7);
    else if (startsWith(url, "https://"))
        url.remove_prefix(8);
    else
        return nullptr;

    pb::Ref<pbString> username, password;
    // The first "@" ends the credentials, so one inside a password must be percent-encoded;
    // otherwise the rest of the password lands in the host, which is then refused.
    if (const size_t at = url.find('@'); at != CharsView::npos) {
        const CharsView userinfo = url.substr(0, at);
        const size_t colon = userinfo.find(':');
        // Credentials need their colon: "bob:@" is a user without password and ":pw@" a password
        // without user, but "bob@" refuses the whole value.
        if (colon == CharsView::npos) return nullptr;
        if (colon > 0) username = pctDecoded(userinfo.substr(0, colon));
        if (colon + 1 < userinfo.size()) password = pctDecoded(userinfo.substr(colon + 1));
        url.remove_prefix(at + 1);
    }
    // The last colon is the one before the port: "[::1]:3128" splits into "[::1]" and "3128".
    const size_t colon = url.rfind(':');
    if (colon == CharsView::npos) return nullptr;
    const PB_INT port = scanPort(url.substr(colon + 1));
    if (!port) return nullptr;
    CharsView host = url.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto hostname = stringOf(host);
    // An address keeps its text; a name is kept in the ASCII form the writer gives it.
    auto form = pb::adopt(znaAdmin___RepositoryProxyHostForm(hostname.get()));
    if (!form) return nullptr;
    if (!pb::adopt(inAddressTryCreateFromString(hostname.get()))) hostname = form;
    // The create function asserts a non-empty host and a port of 1..65535; the returns above have
    // already turned away all others.
    auto proxy = pb::adopt(znaAdminProxyDataCreate(hostname.get(), port));
    if (username) znaAdminProxyDataSetUsername(proxy.ptr(), username.get());
    if (password) znaAdminProxyDataSetPassword(proxy.ptr(), password.get());
    return proxy.release();
}

pbString *znaAdmin___RepositoryProxyUrl(const char *scheme, znaAdminProxyData *proxy)
{
    PB_ASSERT(scheme);
    PB_ASSERT(proxy);
    auto hostname = pb::adopt(znaAdminProxyDataHostname(proxy));
    auto host = pb::adopt(znaAdmin___RepositoryProxyHostForm(hostname.get()));
    if (!host) return nullptr;
    std::string line = std::string("Acquire::") + scheme + "::Proxy \"" + scheme + "://";
    if (auto username = pb::adopt(znaAdminProxyDataUsername(proxy))) {
        // The colon is written even when no password follows, because the parser refuses
        // credentials without one.
        line += utf8Pct(username.get()) + ":";
        if (auto password = pb::adopt(znaAdminProxyDataPassword(proxy))) line += utf8Pct(password.get());
        line += "@";
    }
    line += zna::admin::utf8Bytes(host.get()) + ":" + std::to_string(znaAdminProxyDataPort(proxy)) + "\";";
    return pbStringCreateFromUtf8(line.data(), (PB_INT)line.size());
}

ZNA_ADMIN_REPOSITORY_PROXY_DATA *znaAdminRepositoryProxyData(void)
{
    const std::string path = zna::admin::systemPath(kFragment);
    auto file = pb::adopt(pbPathTryDecodeCstr(path.c_str(), (PB_INT)path.size()));
    std::unique_lock<std::mutex> guard(fragmentMutex);
    auto buffer = file ? pb::adopt(pb___PathFileReadRegularBuffer(file.get(), PB___PATH_FILE_MAX_BYTES, nullptr))
                       : pb::Ref<pbBuffer>();
    guard.unlock();
    // Null tells a caller that nothing could be read; a file without usable lines gives a value
    // with both endpoints unset.
    if (!buffer) return nullptr;
    auto text = pb::adopt(pbStringCreateFromUtf8((const char *)pbBufferBacking(buffer.get()), pbBufferLength(buffer.get())));
    const Chars chars = charsOf(text.get());
    auto value = pb::adopt(znaAdminRepositoryProxyDataCreate());
    for (size_t start = 0; start < chars.size();) {
        size_t end = start;
        // LF, VT, FF, CR (and CRLF), NEL, LS and PS end a line.
        while (end < chars.size() && !(chars[end] >= 0x0A && chars[end] <= 0x0D) && chars[end] != 0x85 &&
               chars[end] != 0x2028 && chars[end] != 0x2029)
            end++;
        const CharsView line = CharsView(chars).substr(start, end - start);
        // A CRLF pair is skipped as one line end. At the end of the text this sets start to one
        // past the size, which ends the loop.
        start = end + (end + 1 < chars.size() && chars[end] == 0x0D && chars[end + 1] == 0x0A ? 2 : 1);
        // Asked anew for each line, so a line whose value did not parse leaves its endpoint open
        // for a later one.
        const bool haveHttp = znaAdminRepositoryProxyDataHasHttp(value.get());
        const bool haveHttps = znaAdminRepositoryProxyDataHasHttps(value.get());
        if (haveHttp && haveHttps) break;
        for (const auto &[key, have, set] :
             {std::tuple{std::string_view("Acquire::http::Proxy"), haveHttp, &znaAdminRepositoryProxyDataSetHttp},
              std::tuple{std::string_view("Acquire::https::Proxy"), haveHttps, &znaAdminRepositoryProxyDataSetHttps}}) {
            if (have || !startsWith(line, key)) continue;
            if (auto proxy = pb::adopt(znaAdmin___RepositoryProxyDataFromString(stringOf(line.substr(key.size())).get())))
                set(value.ptr(), proxy.get());
        }
    }
    return value.release();
}

PB_BOOL znaAdminSetRepositoryProxyData(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value)
{
    PB_ASSERT(value);
    std::string content;
    bool credentials = false;
    for (auto [scheme, proxy] : {std::pair{"http", pb::adopt(znaAdminRepositoryProxyDataHttp(value))},
                                 std::pair{"https", pb::adopt(znaAdminRepositoryProxyDataHttps(value))}}) {
        if (!proxy) continue;
        auto line = pb::adopt(znaAdmin___RepositoryProxyUrl(scheme, proxy.get()));
        // Leaves before the file is touched, so a refused https host also keeps a good http line
        // from being written.
        if (!line) return PB_FALSE;
        content += zna::admin::utf8Bytes(line.get()) + "\n";
        // Both lines share one file, so credentials in either endpoint restrict the whole of it.
        credentials = credentials || endpointHasCredentials(proxy.get());
    }
    const std::string path = zna::admin::systemPath(kFragment);
    auto file = pb::adopt(pbPathTryDecodeCstr(path.c_str(), (PB_INT)path.size()));
    if (!file) return PB_FALSE;
    // With neither endpoint set the content is empty, and the fragment is replaced by an empty
    // file rather than removed.
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(content.data(), (PB_INT)content.size()));
    std::lock_guard<std::mutex> guard(fragmentMutex);
    return pb___PathFileReplaceBufferWithMode(file.get(), buffer.get(), credentials ? 0600 : 0644);
}

}  // extern "C"
