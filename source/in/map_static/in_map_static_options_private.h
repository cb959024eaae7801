/* The internal functions of in_map_static_options.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/map_static/in_map_static_options.h"

PB_EXTERN_C_BEGIN

/* The first TCP mapping whose range holds the port moves it; with no mapping the port stays.
   False when there are mappings and none holds the port. */
PB_BOOL in___MapStaticOptionsTryMapTcpPort(inMapStaticOptions *options, PB_INT port, PB_INT *mappedPort);

/* The first UDP mapping whose range holds the port moves it; with no mapping the port stays.
   False when there are mappings and none holds the port. */
PB_BOOL in___MapStaticOptionsTryMapUdpPort(inMapStaticOptions *options, PB_INT port, PB_INT *mappedPort);

/* The port a mapping with this offset moves port to, on the ring of the ports 1 to 65535. */
PB_INT in___MapStaticShiftPort(PB_INT port, PB_INT offset);

PB_EXTERN_C_END
