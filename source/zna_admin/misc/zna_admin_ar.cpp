/* Reading a whole ar archive: the global header, then members until the source ends or one is
   damaged; the members read before a damaged one stay. */
#include "zna_admin/misc/zna_admin_ar.h"

#include <string.h>

#include "pb/base/pb_dict.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

// Turns a byte source into a dictionary of archive members keyed by identifier, and answers every
// lookup from that dictionary. Creation checks the eight magic bytes, then asks the member reader
// for one member after another on the same source, so each member has to leave the source exactly
// at the start of the next. Counting, listing and finding by name or position read the dictionary
// and leave it as creation built it.
struct znaAdminAr {
    pbObj obj;
    trStream *trace;
    pbDict *files;
};

PB_TYPE_CREATE_DECLARE(znaAdminAr, znaAdminAr);

namespace {

constexpr uint8_t kGlobalHeader[8] = {0x21, 0x3C, 0x61, 0x72, 0x63, 0x68, 0x3E, 0x0A};

void arFree(pbObj *obj)
{
    auto *ar = znaAdminArFrom(obj);
    if (ar->trace) trStreamRelease(ar->trace);
    if (ar->files) pbDictRelease(ar->files);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_AR, znaAdminAr, znaAdminAr, arFree, nullptr, nullptr);

extern "C" {

znaAdminAr *znaAdminArTryCreateFromByteSource(pbByteSource *byteSource, trAnchor *anchor)
{
    PB_ASSERT(byteSource);
    auto ar = pb::adopt(znaAdminArCreateObj());
    ar->files = pbDictCreate();
    ar->trace = trStreamCreateCstr("ZNA_ADMIN_AR", -1);
    // Done before the first read, so a bad header is reported on a stream already tied to the
    // caller's anchor.
    if (anchor) trAnchorComplete(anchor, ar->trace);

    uint8_t header[8];
    // A short read counts as a missing header, so an empty source fails here too.
    if (pbByteSourceReadBytes(byteSource, header, sizeof header) != (PB_INT)sizeof header) {
        trStreamSetNotable(ar->trace);
        trStreamTextCstr(ar->trace,
                         "[znaAdminArTryCreateFromByteSource()] pbByteSourceReadBytes() reading header failed!", -1);
        return nullptr;
    }
    if (memcmp(header, kGlobalHeader, sizeof header) != 0) {
        trStreamSetNotable(ar->trace);
        // The eighth byte, a line feed in a valid header, is compared above but left out of the
        // text.
        trStreamTextFormatCstr(ar->trace, "[znaAdminArTryCreateFromByteSource()] ar header not valid: %c %c %c %c %c %c %c",
                               -1, (PB_CHAR)header[0], (PB_CHAR)header[1], (PB_CHAR)header[2], (PB_CHAR)header[3],
                               (PB_CHAR)header[4], (PB_CHAR)header[5], (PB_CHAR)header[6]);
        return nullptr;
    }
    for (;;) {
        auto memberAnchor = pb::adopt(trAnchorCreate(ar->trace, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
        auto file = pb::adopt(znaAdminArFileTryCreateFromByteSource(byteSource, memberAnchor.get()));
        // Null stands for the end of the source and for a damaged member alike, and the loop does
        // not tell them apart. A source holding just the global header gives an archive of length
        // 0.
        if (!file) break;
        pbDictSetStringKey(&ar->files, pb::adopt(znaAdminArFileIdentifier(file.get())).get(),
                           znaAdminArFileObj(file.get()));
    }
    return ar.release();
}

PB_INT znaAdminArLength(znaAdminAr *ar)
{
    PB_ASSERT(ar);
    return pbDictLength(ar->files);
}

pbVector *znaAdminArFileNames(znaAdminAr *ar)
{
    PB_ASSERT(ar);
    return pbDictKeysVector(ar->files);
}

pbVector *znaAdminArFiles(znaAdminAr *ar)
{
    PB_ASSERT(ar);
    return pbDictValuesVector(ar->files);
}

znaAdminArFile *znaAdminArFileByName(znaAdminAr *ar, pbString *name)
{
    PB_ASSERT(ar);
    PB_ASSERT(name);
    return znaAdminArFileFrom(pbDictStringKey(ar->files, name));
}

znaAdminArFile *znaAdminArFileAt(znaAdminAr *ar, PB_INT index)
{
    PB_ASSERT(ar);
    // With three members the valid indexes are 0 to 2; an empty archive has none.
    PB_ASSERT(index >= 0 && index < pbDictLength( ar->files ));
    return znaAdminArFileFrom(pbDictValueAt(ar->files, index));
}

}  // extern "C"
