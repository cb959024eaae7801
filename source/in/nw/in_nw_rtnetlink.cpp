/* Host byte order throughout, as netlink wants. The address goes as IFA_LOCAL and IFA_ADDRESS alike:
   on a broadcast interface they are the same, and IPv6 takes either. */
#include "in/nw/in_nw_rtnetlink.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string.h>

namespace {

// Rounds up to the next multiple of 4: 5 gives 8, and 8 stays 8.
constexpr size_t align4(size_t n) { return (n + 3) & ~(size_t)3; }

// Copying bytes avoids any demand on the alignment of the buffer.
void put16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }
void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

}  // namespace

extern "C" {

size_t in___NwRtnetlinkBuildAddressRequest(uint8_t *buf, uint16_t type, uint16_t flags, uint32_t seq, uint8_t family,
                                           uint8_t prefixLength, uint32_t index, const uint8_t *address,
                                           size_t addressLength)
{
    constexpr size_t header = 16 + 8;  // nlmsghdr + ifaddrmsg
    // Attribute header plus address: 8 for IPv4 and 20 for IPv6, which makes requests of 40 and 64
    // bytes.
    const size_t attribute = 4 + addressLength;
    // The first test also catches an addressLength so large that the sum above wrapped, and keeps
    // the attribute length within its 16 bits.
    if (addressLength > 65535 - 4 || header + 2 * align4(attribute) > IN___NW_RTNETLINK_REQUEST_MAX) return 0;
    const size_t total = header + 2 * align4(attribute);
    // Clears the padding and the flags and scope bytes of ifaddrmsg (18 and 19), which are not
    // written below.
    memset(buf, 0, total);
    put32(buf, (uint32_t)total);
    put16(buf + 4, type);
    put16(buf + 6, flags);
    put32(buf + 8, seq);
    put32(buf + 12, 0);
    buf[16] = family;
    buf[17] = prefixLength;
    put32(buf + 20, index);
    const uint16_t kinds[2] = {IFA_LOCAL, IFA_ADDRESS};
    for (size_t i = 0; i < 2; i++) {
        uint8_t *at = buf + header + i * align4(attribute);
        // The length field leaves out the padding, while the step to the second attribute includes
        // it.
        put16(at, (uint16_t)attribute);
        put16(at + 2, kinds[i]);
        memcpy(at + 4, address, addressLength);
    }
    return total;
}

in___NwRtnetlinkVerdict in___NwRtnetlinkWalkReply(const uint8_t *bytes, size_t length, uint32_t seq, int *error)
{
    if (error) *error = 0;
    size_t offset = 0;
    while (length - offset >= 16) {
        uint32_t len, mseq;
        uint16_t type;
        memcpy(&len, bytes + offset, 4);
        memcpy(&type, bytes + offset + 4, 2);
        memcpy(&mseq, bytes + offset + 8, 4);
        // A length below the header size, such as 0, would keep the walk from moving forward.
        if (len < 16 || len > length - offset) break;
        if (type == NLMSG_ERROR && mseq == seq && len >= 20) {
            int32_t code;
            memcpy(&code, bytes + offset + 16, 4);
            if (code == 0) return IN___NW_RTNETLINK_ACK;
            // The kernel reports a negative errno, so -17 becomes 17. INT32_MIN has no positive
            // counterpart and is raised by one before it is negated.
            if (error) *error = code < 0 ? -(int)(code == INT32_MIN ? INT32_MIN + 1 : code) : (int)code;
            return IN___NW_RTNETLINK_ERROR;
        }
        const size_t step = align4(len);
        // Keeps offset from passing length, so the unsigned subtraction in the loop condition
        // cannot wrap.
        if (step > length - offset) break;
        offset += step;
    }
    return IN___NW_RTNETLINK_NONE;
}

}  // extern "C"
