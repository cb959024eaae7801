/* The strict reading of the listen configuration's store form that a request must pass: the
   restore functions skip what does not parse, which would widen what sshd listens on. */
#pragma once

#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

/* Whether the address store gives an address or a port and all it gives parses: "address", when
   present, a text that is an IP address; "port", when present, an integer 1..65535. */
PB_BOOL znaAdmin___SshAddressStoreOk(pbStore *store);
/* Whether "addresses", when present, is a store whose every member is an address store that
   passes znaAdmin___SshAddressStoreOk. */
PB_BOOL znaAdmin___SshConfigStoreOk(pbStore *store);

PB_EXTERN_C_END
