/* Reading one ar member: the 60-byte header field by field, each with its own message when it
   is short or does not scan, then the data appended as it arrives, so a size the source cannot
   back costs only what the source holds. The data grows in memory of its own, doubling, and
   becomes the buffer once whole: appending to a buffer grows it by a fixed step, which makes a
   64 MiB member cost its length many times over in copies. */
#include "zna_admin/misc/zna_admin_ar_file.h"

#include <string.h>

#include <algorithm>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

// Reads one archive member from a byte source and holds its fields for the getters. Creation takes
// the id, five numeric fields, two ending bytes, the data and a padding byte strictly in that
// order, since the source is only read forwards. The numeric fields share one routine driven by a
// table of widths, bases and messages. A failure before the padding drops the half-built member
// and leaves its reason on the member's trace stream. The getters that return objects hand out
// references of their own, so a caller may keep them after the member is gone.
struct znaAdminArFile {
    pbObj obj;
    trStream *trace;
    pbString *identifier;
    pbTime *modification;
    pbBuffer *data;
    PB_INT ownerId;
    PB_INT groupId;
};

PB_TYPE_CREATE_DECLARE(znaAdminArFile, znaAdminArFile);

namespace {

// Also runs on half-built members: at the end of the source there is a data buffer but no trace,
// identifier or time yet, so each pointer is tested first.
void arFileFree(pbObj *obj)
{
    auto *file = znaAdminArFileFrom(obj);
    if (file->trace) trStreamRelease(file->trace);
    if (file->identifier) pbStringRelease(file->identifier);
    if (file->modification) pbTimeRelease(file->modification);
    if (file->data) pbBufferRelease(file->data);
}

/* The field's length without its trailing blanks. */
PB_INT withoutTrailingBlanks(const char *bytes, PB_INT length)
{
    while (length > 0 && bytes[length - 1] == ' ') length--;
    // Only blanks at the end go: "foo.txt" followed by nine blanks gives 7, a field of blanks
    // alone gives 0, and blanks inside a name stay.
    return length;
}

/* How one numeric header field is read and what its failures say. */
struct Field {
    // Bytes taken from the source. It must not exceed the 12 bytes of the buffer in number().
    PB_INT length;
    PB_INT scanned;  // characters given to the scanner; -1: the field without trailing blanks
    PB_INT base;
    bool nonNegative;
    const char *shortRead;
    // Used as a format string with the scanned text as its one argument, so it needs exactly one
    // %s; shortRead is written out as plain text.
    const char *badFormat;
};

constexpr Field kTime = {12, -1, 10, false,
                         "[znaAdminArFileTryCreateFromByteSource()] pbByteSourceReadBytes() not enough data to read "
                         "timestamp!",
                         "[znaAdminArFileTryCreateFromByteSource()] pbStringScanInt() timestamp invalid format: %s"};
constexpr Field kOwner = {6, 6, 10, false,
                          "[znaAdminArFileTryCreateFromByteSource()] pbByteSourceReadBytes() not enough data to read "
                          "owner!",
                          "[znaAdminArFileTryCreateFromByteSource()] pbStringScanInt() owner invalid format: %s"};
constexpr Field kGroup = {6, 6, 10, false,
                          "[znaAdminArFileTryCreateFromByteSource()] pbByteSourceReadBytes() not enough data to read "
                          "group!",
                          "[znaAdminArFileTryCreateFromByteSource()] pbStringScanInt() group invalid format: %s"};
// Eight bytes are consumed but six scanned, in octal: "100644" followed by two blanks gives 33188.
constexpr Field kMode = {8, 6, 8, false,
                         "[znaAdminArFileTryCreateFromByteSource()] pbByteSourceReadBytes() not enough data to read "
                         "file mode!",
                         "[znaAdminArFileTryCreateFromByteSource()] pbStringScanInt() file mode invalid format: %s"};
// The one field that refuses negative numbers: a size of -1 would otherwise pass for an empty
// member, because data is read only for sizes above zero.
constexpr Field kSize = {10, 10, 10, true,
                         "[znaAdminArFileTryCreateFromByteSource()] pbByteSourceReadBytes() not enough data to read "
                         "file size!",
                         "[znaAdminArFileTryCreateFromByteSource()] pbStringScanInt() file size invalid format: %s"};

// Borrows the member and the source without taking references, so both must outlive it. The
// member's trace stream has to exist before the first failure is reported.
class Reader {
public:
    Reader(znaAdminArFile *file, pbByteSource *source) : file_(file), source_(source) {}

    // Returning nullptr_t lets the creation function report and leave in one statement, as the
    // result converts to its pointer type.
    std::nullptr_t fail(const char *text)
    {
        trStreamSetNotable(file_->trace);
        trStreamTextCstr(file_->trace, text, -1);
        return nullptr;
    }

    /* The field's number, or false after its message. */
    bool number(const Field &field, PB_INT *value)
    {
        char bytes[12];
        if (pbByteSourceReadBytes(source_, bytes, field.length) != field.length) {
            fail(field.shortRead);
            return false;
        }
        // The whole field has been consumed by now, whatever part of it is scanned, so the source
        // stands at the next field.
        const PB_INT scanned = field.scanned < 0 ? withoutTrailingBlanks(bytes, field.length) : field.scanned;
        auto text = pb::adopt(pbStringCreateFromCstr(bytes, scanned));
        // The sign is tested only after a successful scan, when the value has been set.
        if (!pbStringScanInt(text.get(), 0, -1, field.base, value, nullptr) || (field.nonNegative && *value < 0)) {
            trStreamSetNotable(file_->trace);
            trStreamTextFormatCstr(file_->trace, field.badFormat, -1, text.get());
            return false;
        }
        return true;
    }

private:
    znaAdminArFile *file_;
    pbByteSource *source_;
};

constexpr PB_INT kPiece = 1024;

/* Up to size bytes of the source as a buffer, read in pieces into memory that at most doubles
   what has arrived; null when the source ended before size. */
pbBuffer *readData(pbByteSource *source, PB_INT size)
{
    // Needs a size above zero: with 0 the loop would not run and no memory would ever be obtained.
    uint8_t *bytes = nullptr;
    PB_INT capacity = 0, have = 0;
    while (have < size) {
        if (have == capacity) {
            // For a size of 200000 the capacity goes 65536, 131072, 200000; a size of 10 gets 10
            // at once. Comparing with half the size before doubling keeps the product from passing
            // the size, and so from overflowing on a huge one.
            capacity = std::min(size, std::max<PB_INT>(kPiece * 64, capacity < size / 2 ? capacity * 2 : size));
            bytes = (uint8_t *)pbMemRealloc(bytes, capacity);
        }
        // Bounded by the capacity, which never exceeds the size, so no byte of the padding or of
        // the next member is taken.
        const PB_INT want = std::min(kPiece, capacity - have);
        const PB_INT got = pbByteSourceReadBytes(source, bytes + have, want);
        have += got;
        // A short piece is taken as the end of the source; there is no second try.
        if (got < want) break;
    }
    if (have < size) {
        pbMemFree(bytes);
        return nullptr;
    }
    // The buffer takes the memory over, so it is not freed here. The loop can only end whole with
    // the capacity equal to the size, which leaves no slack.
    return pbBufferCreateFromBytesUse(bytes, have);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_AR_FILE, znaAdminArFile, znaAdminArFile, arFileFree, nullptr, nullptr);

extern "C" {

znaAdminArFile *znaAdminArFileTryCreateFromByteSource(pbByteSource *byteSource, trAnchor *anchor)
{
    PB_ASSERT(byteSource);
    auto file = pb::adopt(znaAdminArFileCreateObj());
    file->data = pbBufferCreate();
    file->ownerId = -1;
    file->groupId = -1;

    char id[16];
    const PB_INT got = pbByteSourceReadBytes(byteSource, id, sizeof id);
    // The regular end of the archive. It returns before the trace stream is created, so it leaves
    // no message and the anchor stays uncompleted.
    if (got <= 0) return nullptr;
    file->trace = trStreamCreateCstr("ZNA_ADMIN_AR_FILE", -1);
    if (anchor) trAnchorComplete(anchor, file->trace);
    Reader reader(file.get(), byteSource);
    // Between 1 and 15 bytes arrived: a cut-off header, not an end, so it is reported.
    if (got != (PB_INT)sizeof id)
        return reader.fail(
            "[znaAdminArFileTryCreateFromByteSource()] pbByteSourceReadBytes() not enough data to read id!");
    const PB_INT trimmed = withoutTrailingBlanks(id, sizeof id);
    // The name ends at the first zero byte if there is one: "ab", a zero and 13 blanks trim to 3
    // bytes and are then cut to 2. An id of blanks alone gives an empty identifier and is
    // accepted.
    const void *nul = memchr(id, 0, (size_t)trimmed);
    file->identifier = pbStringCreateFromUtf8(id, nul ? (const char *)nul - id : trimmed);

    PB_INT seconds = 0, mode = 0, size = 0;
    // The short-circuit order is the order of the fields in the header, and the first failure
    // stops the reading. The mode must scan but is not kept.
    if (!reader.number(kTime, &seconds) || !reader.number(kOwner, &file->ownerId) ||
        !reader.number(kGroup, &file->groupId) || !reader.number(kMode, &mode) || !reader.number(kSize, &size))
        return nullptr;
    // A null result does not reject the member; it just has no modification time.
    file->modification = pbTimeTryCreateFromTimeT(seconds);

    uint8_t ending[2];
    if (pbByteSourceReadBytes(byteSource, ending, 2) != 2)
        return reader.fail("[znaAdminArFileTryCreateFromByteSource()] pbByteSourceReadBytes() not enough data to read "
                           "ending chars!");
    // These two bytes complete the 60-byte header (16+12+6+6+8+10+2). Checking them before the
    // data means a header read from the wrong position is refused before its size is acted on.
    if (ending[0] != 0x60 || ending[1] != 0x0A)
        return reader.fail("[znaAdminArFileTryCreateFromByteSource()] invalid ending chars!");

    pb::Ref<pbBuffer> data = pb::adopt(size > 0 ? readData(byteSource, size) : pbBufferCreate());
    if (!data) {
        trStreamSetNotable(file->trace);
        trStreamTextFormatCstr(
            file->trace,
            "[znaAdminArFileTryCreateFromByteSource()] pbByteSourceReadBytes() not enough data to read data (%i)", -1,
            size);
        return nullptr;
    }
    // Releases the empty buffer set at the start and puts the data in its place.
    pb::replace(&file->data, data.release());
    // Members start at even offsets, so data of 5 bytes is followed by one padding byte and data
    // of 6 by none. Skipping this step would shift every later header by one. The byte's value is
    // not checked, and its absence is only noted, since the data is already whole.
    if (size % 2) {
        uint8_t padding;
        if (pbByteSourceReadBytes(byteSource, &padding, 1) != 1)
            trStreamTextCstr(
                file->trace,
                "[znaAdminArFileTryCreateFromByteSource()] pbByteSourceReadBytes() not enough data to read padding",
                -1);
    }
    return file.release();
}

pbString *znaAdminArFileIdentifier(znaAdminArFile *file)
{
    PB_ASSERT(file);
    return pbStringRetain(file->identifier);
}

pbTime *znaAdminArFileModificationTimestamp(znaAdminArFile *file)
{
    PB_ASSERT(file);
    // The one object getter that tests its field, as a complete member may lack a time.
    return file->modification ? pbTimeRetain(file->modification) : nullptr;
}

PB_INT znaAdminArFileOwnerId(znaAdminArFile *file)
{
    PB_ASSERT(file);
    return file->ownerId;
}

PB_INT znaAdminArFileGroupId(znaAdminArFile *file)
{
    PB_ASSERT(file);
    return file->groupId;
}

PB_INT znaAdminArFileSize(znaAdminArFile *file)
{
    PB_ASSERT(file);
    // Equals the size in the header, because a member is returned only with its data whole.
    return pbBufferLength(file->data);
}

pbBuffer *znaAdminArFileData(znaAdminArFile *file)
{
    PB_ASSERT(file);
    return pbBufferRetain(file->data);
}

}  // extern "C"
