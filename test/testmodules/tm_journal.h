/* What the test modules' hooks did, shared by the modules and the tests of one process. */
#pragma once

extern "C" {

/* Appends "entry" to the journal, blank-separated. */
void tmJournalAdd(const char *entry);
/* The journal so far (valid until the next call); clears it when asked. */
const char *tmJournalText(int clear);

/* Switches the tests set for the modules (0 when never set). */
void tmSetControl(const char *key, int value);
int tmControl(const char *key);
}
