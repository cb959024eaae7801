/* The processor families the runtime is built for: names, identifiers, friendly names, families. */
#pragma once

#include "pb/runtime/pb_obj.h"

/* Numbers the processor families and declares the conversions and family tests on those numbers.
   The implementation indexes tables with them and compares them as ranges, so their order matters.
   Functions that take a number expect it to satisfy PB_RUNTIME_HARDWARE_OK. */
PB_EXTERN_C_BEGIN

#define PB_RUNTIME_HARDWARE_X32 ((PB_INT)0)
#define PB_RUNTIME_HARDWARE_X64 ((PB_INT)1)
#define PB_RUNTIME_HARDWARE_RPI2 ((PB_INT)2)
#define PB_RUNTIME_HARDWARE_RPI3 ((PB_INT)3)
#define PB_RUNTIME_HARDWARE_ARMHF ((PB_INT)4)
#define PB_RUNTIME_HARDWARE_ARM64 ((PB_INT)5)
#define PB_RUNTIME_HARDWARE_RISCV64 ((PB_INT)6)

#define PB_RUNTIME_HARDWARE_OK(hw) ((hw) >= 0 && (hw) <= 6)

/* The hardware this library was built for. */
PB_INT pbRuntimeHardware(void);

PB_INT pbRuntimeHardwareFromString(pbString *pbs);
pbString *pbRuntimeHardwareToString(PB_INT hw);
/* The short form, such as "x64", that the installation information stores; the friendly name of
   the same value is "x86 (64 bit)". */
pbString *pbRuntimeHardwareToIdentifier(PB_INT hw);
PB_INT pbRuntimeHardwareFromIdentifier(pbString *identifier);
pbString *pbRuntimeHardwareFriendlyName(PB_INT hw);

PB_BOOL pbRuntimeHardwareIsIntel(PB_INT hw);
PB_BOOL pbRuntimeHardwareIsArm(PB_INT hw);
PB_BOOL pbRuntimeHardwareIsRiscv(PB_INT hw);
PB_BOOL pbRuntimeHardwareIsLittleEndian(PB_INT hw);
PB_BOOL pbRuntimeHardwareIsBigEndian(PB_INT hw);

PB_EXTERN_C_END
