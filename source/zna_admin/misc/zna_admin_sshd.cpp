/* /etc/ssh/sshd_config and its listen section. Lines are kept as bytes, so text around the
   section comes back as it was; only the listen rules see them as ASCII. Sets run one after
   another from a queue: each reads, checks (sshd -t, followed without a wait) and replaces the
   whole file. */
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/charset/pb_charset.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_command_private.h"
#include "zna_admin/misc/zna_admin_hostname_private.h"
#include "zna_admin/misc/zna_admin_ssh.h"
#include "zna_admin/misc/zna_admin_sshd_private.h"

namespace {

constexpr const char kSshdConfig[] = "/etc/ssh/sshd_config";
constexpr const char kSshdBackup[] = "/etc/ssh/sshd_config.bak";
constexpr const char kSshdCheck[] = "/etc/ssh/.sshd_config.zentrelad-check";
constexpr const char kSshdProgram[] = "/usr/sbin/sshd";
constexpr const char kSshdBegin[] = "#zentrelad - all lines in section below will be overwritten!";
constexpr const char kSshdEnd[] = "#zentrelad - all lines in section above will be overwritten!";
constexpr PB_INT kSshdConfigMaxBytes = PB_INT(4) << 20;
constexpr PB_INT kSshdCheckLimitMs = 10000;

/* The sets waiting for the one that runs. */
struct SshdPending {
    pb::Ref<znaAdminSshConfig> config;
    zna::admin::CommandDone done;
};
std::mutex sshdQueueMutex;
std::deque<SshdPending> sshdQueue;
bool sshdSetRunning = false;

bool sshdSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view sshdTrim(std::string_view line)
{
    while (!line.empty() && sshdSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && sshdSpace(line.back())) line.remove_suffix(1);
    return line;
}

bool sshdBeginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

/* sshd's keyword ends at white space or "=". */
bool sshdOpensMatch(std::string_view line)
{
    line = sshdTrim(line);
    size_t end = 0;
    while (end < line.size() && !sshdSpace(line[end]) && line[end] != '=') end++;
    if (end != 5) return false;
    for (size_t i = 0; i < 5; i++)
        if ((line[i] | 0x20) != "match"[i]) return false;
    return true;
}

pb::Ref<znaAdminSshAddress> sshdListenAddress(const std::string &line)
{
    auto bytes = pb::adopt(pbBufferCreateFromBytesCopy(line.data(), (PB_INT)line.size()));
    auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(PB_CHARSET_ASCII, bytes.get(), 0));
    return text ? pb::adopt(znaAdminSshAddressFromConfig(text.get())) : pb::Ref<znaAdminSshAddress>();
}

/* Hands on whether sshd takes the text, where there is an sshd to ask. */
void sshdCheck(const std::string &text, zna::admin::CommandDone done)
{
    if (access(zna::admin::systemPath(kSshdProgram).c_str(), X_OK) != 0) return done(true);
    if (!zna::admin::writeSystemFile(kSshdCheck, text)) return done(false);
    const std::string check = zna::admin::systemPath(kSshdCheck);
    zna::admin::startCommand({kSshdProgram, "-t", "-f", check}, "sshd -t -f " + check, nullptr, kSshdCheckLimitMs,
                             [check, done = std::move(done)](bool accepted) {
                                 unlink(check.c_str());
                                 done(accepted);
                             });
}

/* The configuration the text holds (new reference, never null) and, when kept is given, the
   lines a write keeps: every marker line and the section's listen lines dropped, listen lines outside
   it commented out with "# ", every other line as it was. */
znaAdminSshConfig *sshdParse(std::string_view content, std::vector<std::string> *kept)
{
    auto config = pb::adopt(znaAdminSshConfigCreate());
    if (kept) kept->clear();
    bool inside = false;
    for (std::string &line : zna::admin::hostsLines(content)) {
        // A marker out of place is dropped too: kept, it would frame a section on the next read.
        const std::string_view trimmed = sshdTrim(line);
        const bool begin = sshdBeginsWith(trimmed, kSshdBegin), end = sshdBeginsWith(trimmed, kSshdEnd);
        if (begin || end) {
            inside = inside ? !end : begin;
            continue;
        }
        auto address = sshdListenAddress(line);
        if (address) znaAdminSshConfigAddAddress(config.ptr(), address.get());
        if (!kept || (address && inside)) continue;
        kept->push_back(address ? "# " + line : std::move(line));
    }
    return config.release();
}

/* The text a write makes: the kept lines before the first Match line, exactly one empty line,
   the section, and after another empty line the rest; each line ends with LF. */
std::string sshdCompose(const std::vector<std::string> &kept, znaAdminSshConfig *config)
{
    PB_ASSERT(config);
    size_t match = 0;
    while (match < kept.size() && !sshdOpensMatch(kept[match])) match++;
    size_t before = match;
    while (before > 0 && sshdTrim(kept[before - 1]).empty()) before--;
    std::string out;
    for (size_t i = 0; i < before; i++) out += kept[i] + "\n";
    if (before) out += "\n";
    out += std::string(kSshdBegin) + "\n";
    for (PB_INT i = 0; i < znaAdminSshConfigAddressesLength(config); i++) {
        auto address = pb::adopt(znaAdminSshConfigAddressAt(config, i));
        out += zna::admin::utf8Bytes(pb::adopt(znaAdminSshAddressToConfig(address.get())).get()) + "\n";
    }
    out += std::string(kSshdEnd) + "\n";
    if (match < kept.size()) out += "\n";
    for (size_t i = match; i < kept.size(); i++) out += kept[i] + "\n";
    return out;
}

void sshdRunNext();

/* Runs one set; the next starts once it handed on its outcome. */
void sshdRun(SshdPending set)
{
    auto finish = [done = std::move(set.done)](bool success) {
        done(success);
        sshdRunNext();
    };
    const auto content = zna::admin::readSystemFile(kSshdConfig, kSshdConfigMaxBytes);
    if (!content) return finish(false);
    std::vector<std::string> kept;
    pb::adopt(sshdParse(*content, &kept));
    std::string text = sshdCompose(kept, set.config.get());
    sshdCheck(text, [before = *content, text, finish = std::move(finish)](bool accepted) {
        finish(accepted && zna::admin::writeSystemFile(kSshdBackup, before) &&
               zna::admin::writeSystemFile(kSshdConfig, text));
    });
}

void sshdRunNext()
{
    SshdPending next;
    {
        std::lock_guard<std::mutex> guard(sshdQueueMutex);
        if (sshdQueue.empty()) {
            sshdSetRunning = false;
            return;
        }
        next = std::move(sshdQueue.front());
        sshdQueue.pop_front();
    }
    sshdRun(std::move(next));
}

}  // namespace

namespace zna::admin {

void setSshdConfig(znaAdminSshConfig *config, CommandDone done)
{
    PB_ASSERT(config);
    {
        std::lock_guard<std::mutex> guard(sshdQueueMutex);
        sshdQueue.push_back({pb::retain(config), std::move(done)});
        if (sshdSetRunning) return;
        sshdSetRunning = true;
    }
    sshdRunNext();
}

}  // namespace zna::admin

extern "C" {

znaAdminSshConfig *znaAdminSshdConfig(void)
{
    const auto content = zna::admin::readSystemFile(kSshdConfig, kSshdConfigMaxBytes);
    return content ? sshdParse(*content, nullptr) : nullptr;
}

PB_BOOL znaAdminSetSshdConfig(znaAdminSshConfig *config)
{
    PB_ASSERT(config);
    return PB_BOOL_FROM(zna::admin::waitForCommand(
        [&](zna::admin::CommandDone done) { zna::admin::setSshdConfig(config, std::move(done)); }));
}

}  // extern "C"
