/* A Unix socket address and the path it names: the path's Unix text with its NUL, at most 107 bytes
   of text in the 108-byte field. */
#pragma once

#include <sys/un.h>

#include "pb/io/pb_path.h"

PB_EXTERN_C_BEGIN

/* False for a directory path, a path without components or Unix text, or text that does not fit. */
PB_BOOL unix___SocketSockaddrTryConvertFromPath(struct sockaddr_un *sockaddr, pbPath *path);
/* Null unless the family is AF_UNIX and a NUL ends the text within the field, and the text decodes
   to a path without the directory flag and with a component. */
pbPath *unix___SocketSockaddrTryConvertToPath(const struct sockaddr_un *sockaddr);

PB_EXTERN_C_END
