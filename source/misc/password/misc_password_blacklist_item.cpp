/* Blacklist items: the match text, kept case-folded beside it so that checks fold only the
   password, and the two switches with their markers, driven by one table (pb_options_table.h). */
#include "misc/password/misc_password_blacklist_item.h"

#include "misc/password/misc_password_blacklist_item_private.h"
#include "pb/base/pb_options_table.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Keeps one blacklisted text with its two switches and decides whether a password is refused by
// it. The public setters first obtain a private copy through editItem and then write to it, so
// they may change the caller's pointer. A check wraps the password in a Candidate and passes it to
// blacklistItemRefuses, which picks the plain or the folded pair of texts. One Candidate can serve
// many items, and its folded text is then shared between them.
enum Setting { SUBSTRING, IGNORE_CASE, SETTINGS };

// Indexed by Setting, so the rows must keep the order of the enum.
constexpr pb::options::Setting kSettings[SETTINGS] = {
    pb::options::boolean("substring", false),
    pb::options::boolean("ignoreCase", true),
};

}  // namespace

struct miscPasswordBlacklistItem {
    pbObj obj;
    pbString *match;
    pbString *foldedMatch;
    pb::options::Slot settings[SETTINGS];
};

namespace {

void blacklistItemFree(pbObj *obj)
{
    auto *item = (miscPasswordBlacklistItem *)obj;
    pb::replace(&item->match, nullptr);
    pb::replace(&item->foldedMatch, nullptr);
}

miscPasswordBlacklistItem *editItem(miscPasswordBlacklistItem **item)
{
    PB_ASSERT(item);
    PB_ASSERT(*item);
    return pb::makePrivate(item, miscPasswordBlacklistItemCreateFrom);
}

PB_INT itemGet(miscPasswordBlacklistItem *item, Setting setting)
{
    PB_ASSERT(item);
    return item->settings[setting].value;
}

PB_BOOL itemIsDefault(miscPasswordBlacklistItem *item, Setting setting)
{
    PB_ASSERT(item);
    return item->settings[setting].isDefault != 0;
}

// Sets both texts together, because the check reads one or the other depending on ignoreCase and
// they must stem from the same match. It writes in place, so the item must not be shared.
void putMatch(miscPasswordBlacklistItem *item, pbString *match)
{
    pb::replace(&item->match, pbStringRetain(match));
    // The fold works on a second reference through its address, which leaves item->match with the
    // spelling as given.
    pbString *folded = pbStringRetain(match);
    pbStringToCaseFold(&folded);
    pb::replace(&item->foldedMatch, folded);
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC_PASSWORD_BLACKLIST_ITEM, miscPasswordBlacklistItem, miscPasswordBlacklistItem,
               blacklistItemFree, nullptr, nullptr);

namespace misc::password {

// Only the folded text is owned. password_ is borrowed, so the caller's password must outlive the
// candidate.
Candidate::~Candidate() { pb::replace(&folded_, nullptr); }

// The result is lent, not retained: it stays valid as long as the candidate does.
pbString *Candidate::folded()
{
    if (!folded_) {
        folded_ = pbStringRetain(password_);
        pbStringToCaseFold(&folded_);
    }
    return folded_;
}

// Both sides come from the same form, folded or plain; mixing them would miss matches. With the
// match "abc" and ignoreCase, the password "xABCy" is folded to "xabcy": substring finds it at
// index 1 and refuses, while the whole-text comparison lets it pass.
bool blacklistItemRefuses(miscPasswordBlacklistItem *item, Candidate &candidate)
{
    const bool ignoreCase = item->settings[IGNORE_CASE].value != 0;
    pbString *match = ignoreCase ? item->foldedMatch : item->match;
    pbString *password = ignoreCase ? candidate.folded() : candidate.plain();
    if (!item->settings[SUBSTRING].value) return pbStringEquals(password, match);
    // The substring search wants a pattern; the empty text occurs everywhere.
    return pbStringLength(match) == 0 || pbStringFind(password, 0, match) >= 0;
}

}  // namespace misc::password

extern "C" {

miscPasswordBlacklistItem *miscPasswordBlacklistItemCreate(pbString *match)
{
    // An item without a text could not be judged, nor stored so that it restores.
    PB_ASSERT(match);
    auto *item = miscPasswordBlacklistItemCreateObj();
    putMatch(item, match);
    pb::options::reset(item->settings, kSettings);
    return item;
}

miscPasswordBlacklistItem *miscPasswordBlacklistItemCreateFrom(miscPasswordBlacklistItem *source)
{
    PB_ASSERT(source);
    auto *item = miscPasswordBlacklistItemCreateObj();
    item->match = pbStringRetain(source->match);
    // The folded text is shared like the match, so a copy needs no new fold.
    item->foldedMatch = pbStringRetain(source->foldedMatch);
    pb::options::copy(item->settings, source->settings);
    return item;
}

pbStore *miscPasswordBlacklistItemStore(miscPasswordBlacklistItem *item, PB_BOOL full)
{
    PB_ASSERT(item);
    auto store = pb::adopt(pbStoreCreate());
    // The folded text is not stored; restoring makes it again from the match.
    pbStoreSetValueCstr(store.ptr(), "match", -1, item->match);
    pb::options::store(store.ptr(), item->settings, kSettings, full);
    return store.release();
}

miscPasswordBlacklistItem *miscPasswordBlacklistItemTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto match = pb::adopt(pbStoreValueCstr(store, "match", -1));
    if (!match) return nullptr;
    // The item starts with the default switches, and the store's settings are then applied over
    // them.
    auto item = pb::adopt(miscPasswordBlacklistItemCreate(match.get()));
    pb::options::restore(store, item->settings, kSettings);
    return item.release();
}

pbString *miscPasswordBlacklistItemMatch(miscPasswordBlacklistItem *item)
{
    PB_ASSERT(item);
    return pbStringRetain(item->match);
}

void miscPasswordBlacklistItemSetMatch(miscPasswordBlacklistItem **item, pbString *match)
{
    PB_ASSERT(match);
    // Going through putMatch keeps the folded text in step, and the switches stay as they are.
    putMatch(editItem(item), match);
}

PB_BOOL miscPasswordBlacklistItemSubstring(miscPasswordBlacklistItem *item) { return itemGet(item, SUBSTRING) != 0; }
void miscPasswordBlacklistItemSetSubstring(miscPasswordBlacklistItem **item, PB_BOOL substring)
{
    pb::options::setValue(editItem(item)->settings[SUBSTRING], substring ? 1 : 0);
}
PB_BOOL miscPasswordBlacklistItemSubstringDefault(miscPasswordBlacklistItem *item)
{
    return itemIsDefault(item, SUBSTRING);
}
void miscPasswordBlacklistItemSetSubstringDefault(miscPasswordBlacklistItem **item)
{
    pb::options::setDefault(editItem(item)->settings[SUBSTRING], kSettings[SUBSTRING]);
}

PB_BOOL miscPasswordBlacklistItemIgnoreCase(miscPasswordBlacklistItem *item) { return itemGet(item, IGNORE_CASE) != 0; }
void miscPasswordBlacklistItemSetIgnoreCase(miscPasswordBlacklistItem **item, PB_BOOL ignoreCase)
{
    pb::options::setValue(editItem(item)->settings[IGNORE_CASE], ignoreCase ? 1 : 0);
}
PB_BOOL miscPasswordBlacklistItemIngoreCaseDefault(miscPasswordBlacklistItem *item)
{
    return itemIsDefault(item, IGNORE_CASE);
}
void miscPasswordBlacklistItemSetIgnoreCaseDefault(miscPasswordBlacklistItem **item)
{
    pb::options::setDefault(editItem(item)->settings[IGNORE_CASE], kSettings[IGNORE_CASE]);
}

PB_BOOL miscPasswordBlacklistItemVerify(miscPasswordBlacklistItem *item, pbString *match)
{
    PB_ASSERT(item);
    PB_ASSERT(match);
    // This candidate serves a single check, so nothing is folded when the item compares the plain
    // texts.
    misc::password::Candidate candidate(match);
    return misc::password::blacklistItemRefuses(item, candidate);
}

}  // extern "C"
