/* The operating systems the runtime is built for: names, identifiers, friendly names, families
   and the hardware each supports, with its package platform names. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

#define PB_RUNTIME_OS_WINDOWS ((PB_INT)0)
#define PB_RUNTIME_OS_DEBIAN_9 ((PB_INT)1)
#define PB_RUNTIME_OS_DEBIAN_10 ((PB_INT)2)
#define PB_RUNTIME_OS_DEBIAN_11 ((PB_INT)3)
#define PB_RUNTIME_OS_DEBIAN_12 ((PB_INT)4)
#define PB_RUNTIME_OS_DEBIAN_13 ((PB_INT)5)
#define PB_RUNTIME_OS_UBUNTU_1804 ((PB_INT)6)
#define PB_RUNTIME_OS_UBUNTU_2004 ((PB_INT)7)
#define PB_RUNTIME_OS_UBUNTU_2204 ((PB_INT)8)
#define PB_RUNTIME_OS_UBUNTU_2404 ((PB_INT)9)
#define PB_RUNTIME_OS_RHEL_8 ((PB_INT)10)
#define PB_RUNTIME_OS_RHEL_9 ((PB_INT)11)
#define PB_RUNTIME_OS_RHEL_10 ((PB_INT)12)
#define PB_RUNTIME_OS_MACOSX ((PB_INT)13)

#define PB_RUNTIME_OS_OK(os) ((os) >= 0 && (os) <= 13)

/* The operating system this library was built for. */
PB_INT pbRuntimeOs(void);

PB_INT pbRuntimeOsFromString(pbString *pbs);
pbString *pbRuntimeOsToString(PB_INT os);
/* "debian13" and the like, matched exactly; -1 when unknown. */
pbString *pbRuntimeOsToIdentifier(PB_INT os);
PB_INT pbRuntimeOsFromIdentifier(pbString *identifier);
pbString *pbRuntimeOsFriendlyName(PB_INT os);

PB_BOOL pbRuntimeOsIsWindows(PB_INT os);
PB_BOOL pbRuntimeOsIsLinux(PB_INT os);
/* Ubuntu counts as Debian. */
PB_BOOL pbRuntimeOsIsDebian(PB_INT os);
PB_BOOL pbRuntimeOsIsRhel(PB_INT os);
PB_BOOL pbRuntimeOsIsUnix(PB_INT os);
PB_BOOL pbRuntimeOsSupportsHardware(PB_INT os, PB_INT hw);
/* The package architecture name ("amd64", "armhf", ...) on a Linux system, else null. */
pbString *pbRuntimeOsHardwarePlatformName(PB_INT os, PB_INT hw);
PB_BOOL pbRuntimeOsHasHardwarePlatformName(PB_INT os, PB_INT hw);

PB_EXTERN_C_END
