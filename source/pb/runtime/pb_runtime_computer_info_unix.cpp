/* Computer name, operating-system and processor descriptions from the Unix system. */
#include "pb/pb_private.h"
#include "pb/runtime/pb_runtime_computer_info.h"
#include "pb/runtime/pb_runtime_computer_info_private.h"

#include <sys/utsname.h>
#include <unistd.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_line_source.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Reads the host name, the kernel and distribution description and the processor description, and
// keeps one text of each in the static slots below. The startup functions fill the slots through
// the Read functions, which query the system afresh and return a new reference. The public getters
// only hand out retained references to the slots, so before start-up and after shutdown they
// return null. The slots carry no lock: start-up must finish before other threads ask, and
// shutdown must come after the last of them.
pbString *computerName = nullptr;
pbString *operatingSystemInfo = nullptr;
pbString *cpuInfo = nullptr;

pbString *retainOrNull(pbString *pbs) { return pbs ? pbStringRetain(pbs) : nullptr; }

// Takes the slot by reference so that it reads as unknown once released; a slot that is already
// null is left alone, so a repeated shutdown does nothing.
void clear(pbString *&pbs)
{
    if (pbs) pbStringRelease(pbs);
    pbs = nullptr;
}

pb::Ref<pbPath> pathOf(const char *text) { return pb::adopt(pbPathTryDecodeCstr(text, -1)); }

/* Fills slot from a line "<key>...: <value>" when the slot is still empty. */
bool takeSlot(pbString *line, const char *key, pb::Ref<pbString> &slot)
{
    // The first match wins: where the file repeats "model name" for each processor, later lines
    // leave the slot as it is.
    if (slot || !pbStringBeginsWithCstr(line, key, -1)) return false;
    const PB_INT at = pbStringFindCstr(line, 0, ": ", 2);
    if (at < 0) return false;
    // For "model name\t: ABC" (16 characters) the separator is found at 11, so the last 16 - 11 -
    // 2 = 3 characters, "ABC", are kept.
    slot = pb::adopt(pbStringCreateFromTrailing(line, pbStringLength(line) - at - 2));
    pbStringTrim(slot.ptr());
    return true;
}

}  // namespace

extern "C" {

pbString *pb___RuntimeComputerNameRead(void)
{
    char name[256];
    if (gethostname(name, sizeof name) != 0) return nullptr;
    // gethostname need not terminate a name it had to cut, and the conversion below relies on the
    // terminator.
    name[sizeof name - 1] = '\0';
    return pbStringCreateFromUtf8(name, -1);
}

pbString *pb___RuntimeOperatingSystemInfoRead(void)
{
    pb::Ref<pbString> info;
    struct utsname uts;
    if (uname(&uts) == 0)
        info = pb::adopt(pbStringCreateFromFormatCstr("%lc, %lc, %lc", -1, uts.release, uts.version, uts.machine));

    auto path = pathOf("/etc/debian_version");
    // Another program's file: a regular one, bounded.
    auto buffer = pb::adopt(path ? pb___PathFileReadRegularBuffer(path.get(), PB___PATH_FILE_MAX_BYTES, nullptr)
                                 : nullptr);
    if (buffer) {
        auto text = pb::adopt(pbStringCreateFromUtf8((const char *)pbBufferBacking(buffer.get()),
                                                     pbBufferLength(buffer.get())));
        pbStringTrim(text.ptr());
        // A blank file leaves the uname text as it was. Otherwise the release goes in front, as in
        // "12.5 [release, version, machine]"; the new text is built from the old info before the
        // assignment replaces it.
        if (pbStringLength(text.get()) > 0)
            info = pb::adopt(pbStringCreateFromFormatCstr("%s [%s]", -1, text.get(), info.get()));
    }
    return info.release();
}

pbString *pb___RuntimeCpuInfoRead(void)
{
    pb::Ref<pbString> model, hardware, revision;
    auto path = pathOf("/proc/cpuinfo");
    auto lines = pb::adopt(path ? pbPathFileOpenLineSource(path.get(), PB_CHARSET_ASCII, 0, PB_NLF_FLAGS_ALL)
                                : nullptr);
    while (lines) {
        auto line = pb::adopt(pbLineSourceRead(lines.get()));
        // A null line ends the reading, so a file that lacks some of the keys is simply read to
        // its end.
        if (!line) break;
        if (takeSlot(line.get(), "model name", model)) continue;
        if (takeSlot(line.get(), "Hardware", hardware)) continue;
        if (takeSlot(line.get(), "Revision", revision)) continue;
        if (model && hardware && revision) break;
    }

    pb::Ref<pbString> info;
    // Takes the fullest description the found parts allow. The revision is used only beside a
    // hardware name, so a model with a revision but no hardware gives the model alone.
    if (model && hardware && revision)
        info = pb::adopt(pbStringCreateFromFormatCstr("%s / %s (%s)", -1, model.get(), hardware.get(), revision.get()));
    else if (model && hardware)
        info = pb::adopt(pbStringCreateFromFormatCstr("%s / %s", -1, model.get(), hardware.get()));
    else if (model)
        info = pb::retain(model.get());
    else if (hardware && revision)
        info = pb::adopt(pbStringCreateFromFormatCstr("%s (%s)", -1, hardware.get(), revision.get()));
    else if (hardware)
        info = pb::retain(hardware.get());
    else
        info = pb::adopt(pbStringCreateFromCstr("CPU unknown", -1));

    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, and the suffix is then left out; with 8 processors online the
    // text ends in ", cores:8".
    if (cores > 0) pbStringAppendFormatCstr(info.ptr(), ", cores:%i", -1, (PB_INT)cores);
    return info.release();
}

// Overwrites the slot without releasing it, so each start-up needs its shutdown before the next
// one.
void pb___RuntimeComputerNameStartup(void) { computerName = pb___RuntimeComputerNameRead(); }
void pb___RuntimeComputerNameShutdown(void) { clear(computerName); }

void pb___RuntimeComputerInfoStartup(void)
{
    operatingSystemInfo = pb___RuntimeOperatingSystemInfoRead();
    cpuInfo = pb___RuntimeCpuInfoRead();
}

void pb___RuntimeComputerInfoShutdown(void)
{
    clear(operatingSystemInfo);
    clear(cpuInfo);
}

pbString *pbRuntimeComputerName(void) { return retainOrNull(computerName); }
pbString *pbRuntimeOperatingSystemInfo(void) { return retainOrNull(operatingSystemInfo); }
pbString *pbRuntimeCpuInfo(void) { return retainOrNull(cpuInfo); }
PB_BOOL pbRuntimeHasComputerName(void) { return computerName != nullptr; }
PB_BOOL pbRuntimeHasOperatingSystemInfo(void) { return operatingSystemInfo != nullptr; }
PB_BOOL pbRuntimeHasCpuInfo(void) { return cpuInfo != nullptr; }

}  // extern "C"
