/* Hardware enumeration: the name table and the fixed columns. */
#include "pb/runtime/pb_runtime_hardware.h"
#include "pb/runtime/pb_runtime_hardware_private.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"
#include "zn_product.h"

namespace {

// Translates hardware numbers to names, identifiers and friendly names, and sorts them into
// families. The number itself is the index into kIdentifiers and kFriendlyNames, so both arrays
// must keep the order of the constants in the header. A new family needs an entry in all three
// tables and a wider PB_RUNTIME_HARDWARE_OK.
constexpr pb::NamedValue kRuntimeHardware[] = {
    PB_NAMED(PB_RUNTIME_HARDWARE_X32),   PB_NAMED(PB_RUNTIME_HARDWARE_X64),   PB_NAMED(PB_RUNTIME_HARDWARE_RPI2),
    PB_NAMED(PB_RUNTIME_HARDWARE_RPI3),  PB_NAMED(PB_RUNTIME_HARDWARE_ARMHF), PB_NAMED(PB_RUNTIME_HARDWARE_ARM64),
    PB_NAMED(PB_RUNTIME_HARDWARE_RISCV64)};

constexpr const char *kIdentifiers[] = {"x32", "x64", "rpi2", "rpi3", "armhf", "arm64", "riscv64"};
constexpr const char *kFriendlyNames[] = {"x86 (32 bit)",        "x86 (64 bit)",        "Raspberry Pi 2",
                                          "Raspberry Pi 3",      "Generic ARM (armhf)", "Generic ARM (arm64)",
                                          "Generic RISC-V"};

PB_INT checked(PB_INT hw)
{
    // Guards the array indexing and range tests below; returning hw lets the check sit inside an
    // expression.
    PB_ASSERT(PB_RUNTIME_HARDWARE_OK( hw ));
    return hw;
}

}  // namespace

PB_ENUM_DEFINE(pbRuntimeHardware, pb___RuntimeHardware, kRuntimeHardware, PB_RUNTIME_HARDWARE_OK, hw);

extern "C" {

PB_INT pbRuntimeHardware(void) { return ZN_BUILD_HARDWARE; }

pbString *pbRuntimeHardwareToIdentifier(PB_INT hw) { return pbStringCreateFromCstr(kIdentifiers[checked(hw)], -1); }

PB_INT pbRuntimeHardwareFromIdentifier(pbString *identifier)
{
    return pb::named::indexOfText(kIdentifiers, identifier);
}

pbString *pbRuntimeHardwareFriendlyName(PB_INT hw) { return pbStringCreateFromCstr(kFriendlyNames[checked(hw)], -1); }

// Relies on X32 and X64 being the two lowest numbers.
PB_BOOL pbRuntimeHardwareIsIntel(PB_INT hw) { return checked(hw) <= PB_RUNTIME_HARDWARE_X64; }

PB_BOOL pbRuntimeHardwareIsArm(PB_INT hw)
{
    // Relies on the ARM values being contiguous, 2 to 5; one numbered after RISCV64 would be
    // missed.
    return checked(hw) >= PB_RUNTIME_HARDWARE_RPI2 && hw <= PB_RUNTIME_HARDWARE_ARM64;
}

PB_BOOL pbRuntimeHardwareIsRiscv(PB_INT hw) { return checked(hw) == PB_RUNTIME_HARDWARE_RISCV64; }

// True for every valid number, since checked admits only 0 to 6; the big-endian test is false for
// the same reason.
PB_BOOL pbRuntimeHardwareIsLittleEndian(PB_INT hw) { return checked(hw) >= 0; }

PB_BOOL pbRuntimeHardwareIsBigEndian(PB_INT hw) { return checked(hw) < 0; }

// Points into the static table, so the caller must not release it.
const char *pb___RuntimeHardwareIdentifierCstr(PB_INT hw) { return kIdentifiers[checked(hw)]; }

const char *pb___RuntimeHardwareFriendlyNameCstr(PB_INT hw) { return kFriendlyNames[checked(hw)]; }

}  // extern "C"
