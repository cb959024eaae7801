/* The test modules' journal. */
#include "tm_journal.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// One lock guards the journal, its handed-out copy and the controls.
std::mutex mutex;
std::string journal;
std::string taken;
std::map<std::string, int> controls;

}  // namespace

extern "C" {

void tmJournalAdd(const char *entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Adding "a" then "b" to an empty journal gives "a b", with no leading blank.
    if (!journal.empty()) journal += ' ';
    journal += entry;
}

const char *tmJournalText(int clear)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The returned pointer refers to this copy, so clearing or appending to the journal leaves it
    // intact.
    taken = journal;
    if (clear) journal.clear();
    return taken.c_str();
}

void tmSetControl(const char *key, int value)
{
    std::lock_guard<std::mutex> lock(mutex);
    controls[key] = value;
}

int tmControl(const char *key)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Looking up with find adds no entry for an unset key.
    auto it = controls.find(key);
    return it == controls.end() ? 0 : it->second;
}
}
