/* Operating-system enumeration: the name table and the fixed columns. */
#include "pb/runtime/pb_runtime_os.h"
#include "pb/runtime/pb_runtime_os_private.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_runtime_hardware.h"
#include "zn_product.h"

namespace {

// Answers each query by using the operating-system value as an index into constant tables, or by
// searching a table when text has to become a value. Row order is therefore the contract: entry n
// of kRuntimeOs, kRows and kOsIdentifiers must all describe the system whose constant is n. The
// public functions assert the range before they index, either themselves or through has() and the
// Cstr functions. A new system needs a constant, a wider PB_RUNTIME_OS_OK and an entry in all
// three tables.
constexpr pb::NamedValue kRuntimeOs[] = {
    PB_NAMED(PB_RUNTIME_OS_WINDOWS),     PB_NAMED(PB_RUNTIME_OS_DEBIAN_9),    PB_NAMED(PB_RUNTIME_OS_DEBIAN_10),
    PB_NAMED(PB_RUNTIME_OS_DEBIAN_11),   PB_NAMED(PB_RUNTIME_OS_DEBIAN_12),   PB_NAMED(PB_RUNTIME_OS_DEBIAN_13),
    PB_NAMED(PB_RUNTIME_OS_UBUNTU_1804), PB_NAMED(PB_RUNTIME_OS_UBUNTU_2004), PB_NAMED(PB_RUNTIME_OS_UBUNTU_2204),
    PB_NAMED(PB_RUNTIME_OS_UBUNTU_2404), PB_NAMED(PB_RUNTIME_OS_RHEL_8),      PB_NAMED(PB_RUNTIME_OS_RHEL_9),
    PB_NAMED(PB_RUNTIME_OS_RHEL_10),     PB_NAMED(PB_RUNTIME_OS_MACOSX)};

// Bits, so that one row can belong to several families: an Ubuntu row carries kLinux, kDebian and
// kUnix together. Windows has none of them.
enum Family : unsigned { kLinux = 1, kDebian = 2, kRhel = 4, kUnix = 8, kHasPlatformNames = 16 };

// Supported hardware as a bit set over the hardware values.
constexpr unsigned hwBit(PB_INT hw) { return 1u << hw; }
// Bits 0 to 6, one for each of the seven entries of kPlatformNames. A further hardware value needs
// a wider mask and another name there.
constexpr unsigned kAllHardware = 0x7f;
constexpr unsigned kAllButRiscv = kAllHardware & ~hwBit(PB_RUNTIME_HARDWARE_RISCV64);
constexpr unsigned kIntel = hwBit(PB_RUNTIME_HARDWARE_X32) | hwBit(PB_RUNTIME_HARDWARE_X64);

struct OsRow {
    const char *identifier;
    const char *friendlyName;
    unsigned family;
    unsigned hardware;
};

constexpr unsigned kDebianRow = kLinux | kDebian | kUnix | kHasPlatformNames;
constexpr unsigned kRhelRow = kLinux | kRhel | kUnix | kHasPlatformNames;

// PB_RUNTIME_OS_DEBIAN_12 is 4, so kRows[4] must be the debian12 row. The empty hardware set of
// macosx makes pbRuntimeOsSupportsHardware answer false for every hardware value.
constexpr OsRow kRows[] = {
    {"windows", "Windows", 0, kIntel | hwBit(PB_RUNTIME_HARDWARE_ARM64)},
    {"debian9", "Debian 9", kDebianRow, kAllButRiscv},
    {"debian10", "Debian 10", kDebianRow, kAllButRiscv},
    {"debian11", "Debian 11", kDebianRow, kAllButRiscv},
    {"debian12", "Debian 12", kDebianRow, kAllHardware},
    {"debian13", "Debian 13", kDebianRow, kAllHardware},
    {"ubuntu1804", "Ubuntu 18.04", kDebianRow, kIntel},
    {"ubuntu2004", "Ubuntu 20.04", kDebianRow, kIntel},
    {"ubuntu2204", "Ubuntu 22.04", kDebianRow, kIntel},
    {"ubuntu2404", "Ubuntu 24.04", kDebianRow, kIntel},
    {"rhel8", "RHEL 8", kRhelRow, hwBit(PB_RUNTIME_HARDWARE_X64)},
    {"rhel9", "RHEL 9", kRhelRow, hwBit(PB_RUNTIME_HARDWARE_X64)},
    {"rhel10", "RHEL 10", kRhelRow, hwBit(PB_RUNTIME_HARDWARE_X64)},
    {"macosx", "MacOSX", kUnix, 0},
};
// Compares only the number of entries; two rows swapped by mistake would still compile.
static_assert(sizeof kRows / sizeof kRows[0] == sizeof kRuntimeOs / sizeof kRuntimeOs[0]);

// The identifier column as a plain array, the form in which indexOfText searches it. The
// static_assert above does not count these entries.
constexpr const char *kOsIdentifiers[] = {kRows[0].identifier,  kRows[1].identifier,  kRows[2].identifier,
                                        kRows[3].identifier,  kRows[4].identifier,  kRows[5].identifier,
                                        kRows[6].identifier,  kRows[7].identifier,  kRows[8].identifier,
                                        kRows[9].identifier,  kRows[10].identifier, kRows[11].identifier,
                                        kRows[12].identifier, kRows[13].identifier};

// Debian's architecture names; the same on every Linux the table lists.
constexpr const char *kPlatformNames[] = {"i386", "amd64", "armhf", "armhf", "armhf", "arm64", "riscv64"};

// True when the row has at least one of the bits in family.
PB_BOOL has(PB_INT os, unsigned family)
{
    PB_ASSERT(PB_RUNTIME_OS_OK( os ));
    return (kRows[os].family & family) != 0;
}

}  // namespace

// Converts between values and the names in kRuntimeOs; identifiers such as "debian13" go through
// kOsIdentifiers instead.
PB_ENUM_DEFINE(pbRuntimeOs, pb___RuntimeOs, kRuntimeOs, PB_RUNTIME_OS_OK, os);

extern "C" {

// Fixed when the library is compiled; the running system is not asked.
PB_INT pbRuntimeOs(void) { return ZN_BUILD_OS; }

pbString *pbRuntimeOsToIdentifier(PB_INT os)
{
    PB_ASSERT(PB_RUNTIME_OS_OK( os ));
    return pbStringCreateFromCstr(kOsIdentifiers[os], -1);
}

PB_INT pbRuntimeOsFromIdentifier(pbString *identifier) { return pb::named::indexOfText(kOsIdentifiers, identifier); }

pbString *pbRuntimeOsFriendlyName(PB_INT os) { return pbStringCreateFromCstr(pb___RuntimeOsFriendlyNameCstr(os), -1); }

// Compared directly, because the Windows row has no family bit that has() could test.
PB_BOOL pbRuntimeOsIsWindows(PB_INT os)
{
    PB_ASSERT(PB_RUNTIME_OS_OK( os ));
    return os == PB_RUNTIME_OS_WINDOWS;
}

PB_BOOL pbRuntimeOsIsLinux(PB_INT os) { return has(os, kLinux); }
PB_BOOL pbRuntimeOsIsDebian(PB_INT os) { return has(os, kDebian); }
PB_BOOL pbRuntimeOsIsRhel(PB_INT os) { return has(os, kRhel); }
PB_BOOL pbRuntimeOsIsUnix(PB_INT os) { return has(os, kUnix); }

// For example, RISCV64 is refused for Debian 11, whose row has kAllButRiscv, and accepted for
// Debian 12, whose row has kAllHardware.
PB_BOOL pbRuntimeOsSupportsHardware(PB_INT os, PB_INT hw)
{
    PB_ASSERT(PB_RUNTIME_OS_OK( os ));
    PB_ASSERT(PB_RUNTIME_HARDWARE_OK( hw ));
    return (kRows[os].hardware & hwBit(hw)) != 0;
}

// Only the system decides; hw is just checked for range. Whether the system supports that hardware
// is a separate question for pbRuntimeOsSupportsHardware.
PB_BOOL pbRuntimeOsHasHardwarePlatformName(PB_INT os, PB_INT hw)
{
    PB_ASSERT(PB_RUNTIME_HARDWARE_OK( hw ));
    return has(os, kHasPlatformNames);
}

pbString *pbRuntimeOsHardwarePlatformName(PB_INT os, PB_INT hw)
{
    // This call also asserts both arguments, so hw is in range when it indexes kPlatformNames
    // below.
    if (!pbRuntimeOsHasHardwarePlatformName(os, hw)) return nullptr;
    return pbStringCreateFromCstr(kPlatformNames[hw], -1);
}

// The result points to a string literal in the table, so the caller must not free it.
const char *pb___RuntimeOsIdentifierCstr(PB_INT os)
{
    PB_ASSERT(PB_RUNTIME_OS_OK( os ));
    return kRows[os].identifier;
}

const char *pb___RuntimeOsFriendlyNameCstr(PB_INT os)
{
    PB_ASSERT(PB_RUNTIME_OS_OK( os ));
    return kRows[os].friendlyName;
}

}  // extern "C"
