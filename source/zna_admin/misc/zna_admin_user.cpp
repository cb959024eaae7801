/* The administration account. Names are checked before anything is read or run, so no text
   reaches usermod as an option; the password reaches chpasswd only on its standard input. The
   commands run with a time limit, and one killed leaves no lock file of its own behind. */
#include "zna_admin/misc/zna_admin_user.h"

#include <time.h>

#include <limits>
#include <string>
#include <vector>

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_command_private.h"
#include "zna_admin/misc/zna_admin_hostname_private.h"
#include "zna_admin/misc/zna_admin_user_private.h"
#include "zna_admin/zna_admin_private.h"

constexpr pb::NamedValue kUserStates[] = {PB_NAMED(ZNA_ADMIN_USER_STATE_NO_PASSWORD),
                                                   PB_NAMED(ZNA_ADMIN_USER_STATE_ENABLED)};
PB_FLAGSET_DEFINE(znaAdminUserState, znaAdmin___UserState, kUserStates, nullptr);

namespace {

constexpr PB_INT kShadowMaxBytes = PB_INT(1) << 20;
constexpr long long kShadowSecondsPerDay = 86400;

bool shadowBlank(char c) { return c == ' ' || c == '\t'; }

/* The day count field 7 begins with, saturated; none when it does not begin with one. */
bool shadowLeadingDays(std::string_view field, long long *days)
{
    // Blanks and at most one sign may lead the digits, and text after them is ignored: " +12x"
    // gives 12, "-3" gives -3, while "--3" gives no day count.
    size_t i = 0;
    while (i < field.size() && shadowBlank(field[i])) i++;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    const size_t first = i;
    long long value = 0;
    // Any value up to kMax can take one more digit, as kMax * 10 + 9 still fits a long long. Once
    // past kMax, a longer run of digits never falls below it again, so an absurdly long number
    // stays a day in the far future and its negation cannot overflow.
    constexpr long long kMax = std::numeric_limits<long long>::max() / 10 - 10;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; i++)
        value = value > kMax ? kMax : value * 10 + (field[i] - '0');
    // No digit was read, as in an empty field or a lone "-"; *days keeps the caller's value.
    if (i == first) return false;
    *days = negative ? -value : value;
    return true;
}

std::string accountNameBytes(pbString *user)
{
    PB_ASSERT(user);
    return zna::admin::utf8Bytes(user);
}

// Lends f a string made from the C text and releases it once f has returned, so f may return a
// plain result but must not hand out the string itself.
template <typename F>
auto withAccountName(const char *user, PB_INT userLength, F f)
{
    PB_ASSERT(user);
    pbString *name = pbStringCreateFromCstr(user, userLength);
    auto result = f(name);
    pbStringRelease(name);
    return result;
}

/* 1 to 32 bytes of A-Za-z0-9_.- (a final "$" counted), not "-" first. */
bool accountNameOk(std::string_view name)
{
    // The length is taken before a final "$" is cut off, so 31 characters and "$" is the longest
    // such name. A lone "$" passes here and fails the second empty test.
    if (name.empty() || name.size() > 32 || name.front() == '-') return false;
    if (name.back() == '$') name.remove_suffix(1);
    if (name.empty()) return false;
    // Since ":" and line breaks are refused, a name covers exactly the first field of a shadow
    // line and cannot shift the split in chpasswd's "user:password" line.
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    return true;
}

/* The state in /etc/shadow's bytes at nowSeconds since 1970: -1 without a line "name:...", 0 for
   fewer than eight fields, else the flags. */
PB_INT shadowUserState(std::string_view shadow, std::string_view name, long long nowSeconds)
{
    if (name.empty()) return -1;
    for (const std::string &line : zna::admin::hostsLines(shadow)) {
        // The size test comes first so that line[name.size()] exists. The ":" test keeps "adm"
        // from matching the line of "admin". The first line that matches decides.
        if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 || line[name.size()] != ':') continue;
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        // Empty fields are kept, so positions hold: "a::b" gives "a", "" and "b". The text after
        // the last colon is added below the loop.
        for (size_t colon; (colon = rest.find(':')) != std::string_view::npos; rest.remove_prefix(colon + 1))
            fields.push_back(rest.substr(0, colon));
        fields.push_back(rest);
        if (fields.size() < 8) return 0;
        const std::string_view password = fields[1];
        // An empty password can still end up enabled, giving both flags. "!!" gives NO_PASSWORD
        // alone, because the next test returns on its "!"; "!" followed by a hash gives 0.
        PB_INT state = password.empty() || password == "!!" ? ZNA_ADMIN_USER_STATE_NO_PASSWORD : 0;
        if (!password.empty() && password.front() == '!') return state;
        long long days = 0;
        // The expiry day itself already counts as expired: at 1000000000 seconds today is day
        // 11574, so 11574 is expired and 11575 is not. A field without a number means no expiry.
        const bool expired =
            shadowLeadingDays(fields[7], &days) && (days < 0 || days <= nowSeconds / kShadowSecondsPerDay);
        return expired ? state : state | ZNA_ADMIN_USER_STATE_ENABLED;
    }
    return -1;
}

}  // namespace

namespace zna::admin {

void setUserState(pbString *user, PB_BOOL enabled, CommandDone done)
{
    // A name that fails the check also reads as -1, so this one test covers bad names, unknown
    // accounts and an unreadable file before argv is built.
    const PB_INT state = znaAdminUserState(user);
    if (state < 0) return done(false);
    if (((state & ZNA_ADMIN_USER_STATE_ENABLED) != 0) == (enabled != PB_FALSE)) return done(true);
    const std::string name = accountNameBytes(user);
    // ENABLED depends on both the "!" and the expiry day, so each direction changes both.
    // 1970-01-02 is day 1, which has long passed; the empty date removes the expiry.
    const std::vector<std::string> argv =
        enabled ? std::vector<std::string>{"/usr/sbin/usermod", "--unlock", "--expiredate", "", "--", name}
                : std::vector<std::string>{"/usr/sbin/usermod", "--lock", "--expiredate", "1970-01-02", "--", name};
    const std::string trace =
        enabled ? "usermod --unlock --expiredate '' -- " + name : "usermod --lock --expiredate 1970-01-02 -- " + name;
    startCommand(argv, trace, nullptr, -1, std::move(done));
}

void setUserPassword(pbString *user, pbString *password, CommandDone done)
{
    PB_ASSERT(password);
    // The state serves only to prove that the name is valid and the account exists; a locked
    // account has state 0 or more and still gets its password.
    if (!znaAdmin___UserPasswordOk(password) || znaAdminUserState(user) < 0) return done(false);
    const std::string line = accountNameBytes(user) + ":" + utf8Bytes(password);
    // The trace text names the program alone, so the password is not in it.
    startCommand({"/usr/sbin/chpasswd"}, "chpasswd", &line, -1, std::move(done));
}

}  // namespace zna::admin

extern "C" {

PB_INT znaAdminUserState(pbString *user)
{
    const std::string name = accountNameBytes(user);
    if (!accountNameOk(name)) return -1;
    // Read afresh on every call, so a state asked for after a change reflects the file as it is
    // now.
    const auto shadow = zna::admin::readSystemFile("/etc/shadow", kShadowMaxBytes);
    if (!shadow) return -1;
    return shadowUserState(*shadow, name, (long long)time(nullptr));
}

PB_INT znaAdminUserStateCstr(const char *user, PB_INT userLength)
{
    return withAccountName(user, userLength, [](pbString *name) { return znaAdminUserState(name); });
}

PB_BOOL znaAdminSetUserState(pbString *user, PB_BOOL enabled)
{
    return PB_BOOL_FROM(zna::admin::waitForCommand(
        [&](zna::admin::CommandDone done) { zna::admin::setUserState(user, enabled, std::move(done)); }));
}

PB_BOOL znaAdminSetUserStateCstr(const char *user, PB_INT userLength, PB_BOOL enabled)
{
    return withAccountName(user, userLength, [enabled](pbString *name) { return znaAdminSetUserState(name, enabled); });
}

/* chpasswd takes one line, and a surrogate has no UTF-8 form: converted, it would set a
   password other than the one asked for. */
PB_BOOL znaAdmin___UserPasswordOk(pbString *password)
{
    PB_ASSERT(password);
    // Tested apart because the loop below would let an empty password through.
    if (pbStringLength(password) == 0) return PB_FALSE;
    for (PB_INT i = 0; i < pbStringLength(password); i++) {
        const PB_CHAR c = pbStringCharAt(password, i);
        if (c == 0 || c == '\r' || c == '\n' || (c >= 0xD800 && c <= 0xDFFF) || !PB_CHAR_OK(c)) return PB_FALSE;
    }
    return PB_TRUE;
}

PB_BOOL znaAdminSetUserPassword(pbString *user, pbString *password)
{
    PB_ASSERT(password);
    return PB_BOOL_FROM(zna::admin::waitForCommand(
        [&](zna::admin::CommandDone done) { zna::admin::setUserPassword(user, password, std::move(done)); }));
}

PB_BOOL znaAdminSetUserPasswordCstr(const char *user, PB_INT userLength, pbString *password)
{
    PB_ASSERT(password);
    return withAccountName(user, userLength,
                           [password](pbString *name) { return znaAdminSetUserPassword(name, password); });
}

}  // extern "C"
