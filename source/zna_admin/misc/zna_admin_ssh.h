/* The SSH daemon's listen configuration: an address value (an optional IP address and an
   optional port), a sorted set of them, and the section of /etc/ssh/sshd_config between the two
   marker lines that holds them. Listen lines elsewhere in the file count when read and are
   commented out when the section is written. */
#pragma once

#include "in/base/in_address.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminSshAddress znaAdminSshAddress;
typedef struct znaAdminSshConfig znaAdminSshConfig;

/* Port -1 (none) or 1..65535. */
znaAdminSshAddress *znaAdminSshAddressCreate(inAddress *address, PB_INT port);
znaAdminSshAddress *znaAdminSshAddressCreateFrom(znaAdminSshAddress *source);
/* "address" when set, "port" when 1..65535. */
pbStore *znaAdminSshAddressStore(znaAdminSshAddress *value);
/* Never null: an "address" that does not parse and a "port" outside 1..65535 are left out. */
znaAdminSshAddress *znaAdminSshAddressRestore(pbStore *store);
inAddress *znaAdminSshAddressAddress(znaAdminSshAddress *value);
PB_BOOL znaAdminSshAddressHasAddress(znaAdminSshAddress *value);
void znaAdminSshAddressSetAddress(znaAdminSshAddress **value, inAddress *address);
void znaAdminSshAddressDelAddress(znaAdminSshAddress **value);
PB_INT znaAdminSshAddressPort(znaAdminSshAddress *value);
PB_BOOL znaAdminSshAddressHasPort(znaAdminSshAddress *value);
void znaAdminSshAddressSetPort(znaAdminSshAddress **value, PB_INT port);
void znaAdminSshAddressDelPort(znaAdminSshAddress **value);
/* "ListenAddress HOST:PORT", "ListenAddress HOST" (IPv6 in brackets), "Port PORT", or "". */
pbString *znaAdminSshAddressToConfig(znaAdminSshAddress *value);
/* The listen line's address, or null: a line that begins with "ListenAddress" or "Port" (exact,
   untrimmed) and holds an address and a port 1..65535 in those forms. */
znaAdminSshAddress *znaAdminSshAddressFromConfig(pbString *line);

znaAdminSshConfig *znaAdminSshConfigCreate(void);
znaAdminSshConfig *znaAdminSshConfigCreateFrom(znaAdminSshConfig *source);
/* "addresses": the address stores under index keys in sorted order; empty without addresses. */
pbStore *znaAdminSshConfigStore(znaAdminSshConfig *config);
/* Never null: members of "addresses" that are stores, in member order; others skipped. */
znaAdminSshConfig *znaAdminSshConfigTryRestore(pbStore *store);
pbVector *znaAdminSshConfigAddresses(znaAdminSshConfig *config);
void znaAdminSshConfigSetAddresses(znaAdminSshConfig **config, pbVector *addresses);
PB_INT znaAdminSshConfigAddressesLength(znaAdminSshConfig *config);
znaAdminSshAddress *znaAdminSshConfigAddressAt(znaAdminSshConfig *config, PB_INT index);
/* An equal address present is replaced. */
void znaAdminSshConfigAddAddress(znaAdminSshConfig **config, znaAdminSshAddress *address);

/* The listen configuration of /etc/ssh/sshd_config; null when it cannot be read. */
znaAdminSshConfig *znaAdminSshdConfig(void);
/* Rewrites the file with the configuration in its section, which stands before the first Match
   block (inside one, sshd would refuse the file). The old bytes go to sshd_config.bak first;
   where /usr/sbin/sshd exists the new text must pass "sshd -t" before it replaces the file
   (through a temporary, mode and owner kept). True when the file was replaced. */
PB_BOOL znaAdminSetSshdConfig(znaAdminSshConfig *config);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_SSH_ADDRESS, znaAdminSshAddress, znaAdminSshAddress);
PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_SSH_CONFIG, znaAdminSshConfig, znaAdminSshConfig);
