/* The blacklist test the policy check runs item by item with the password folded once. */
#pragma once

#include "misc/password/misc_password_blacklist_item.h"

namespace misc::password {

/* The password and its case-folded form, which is made the first time an item asks for it. */
class Candidate {
public:
    explicit Candidate(pbString *password) : password_(password) {}
    Candidate(const Candidate &) = delete;
    Candidate &operator=(const Candidate &) = delete;
    ~Candidate();

    pbString *plain() const { return password_; }
    pbString *folded();

private:
    pbString *password_;
    pbString *folded_ = nullptr;
};

/* Whether the item refuses the candidate. */
bool blacklistItemRefuses(miscPasswordBlacklistItem *item, Candidate &candidate);

}  // namespace misc::password
