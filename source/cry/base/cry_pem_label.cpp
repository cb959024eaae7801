/* The label rule of PEM blocks. */
#include "cry/base/cry_pem_label.h"

#include "pb/sys/pb_abort.h"

// Walks the label once with a flag telling whether a separator may come next: "RSA PRIVATE KEY"
// passes, "A--B" fails at the second dash.
extern "C" PB_BOOL cryPemLabelOk(pbString *label)
{
    PB_ASSERT(label);
    const PB_CHAR *chars = pbStringBacking(label);
    const PB_INT length = pbStringLength(label);
    bool separatorAllowed = false;
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR ch = chars[i];
        if (ch == '-' || ch == ' ') {
            if (!separatorAllowed) return PB_FALSE;
            separatorAllowed = false;
        } else if (ch >= 0x21 && ch <= 0x7E) {
            separatorAllowed = true;
        } else {
            return PB_FALSE;
        }
    }
    // The flag is false after a closing separator, and also at the start, so the empty label needs
    // its own test.
    return length == 0 || separatorAllowed;
}
