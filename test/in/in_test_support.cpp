#include "in_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "in/map/in_map_stack.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_encoding.h"
#include "support/pb_test_support.h"

namespace intest {

pb::Ref<pbString> str(const std::string &utf8)
{
    return pb::adopt(pbStringCreateFromCstr(utf8.data(), (PB_INT)utf8.size()));
}

std::string text(pbString *adopted) { return pbtest::textOf(adopted); }

pb::Ref<inAddress> address(const std::string &text) { return pb::adopt(inAddressTryCreateFromString(str(text).get())); }

std::string show(inAddress *ina) { return ina ? text(inAddressToString(ina)) : "(null)"; }

std::string show(pbObj *obj) { return obj ? text(pbObjToString(obj)) : "(null)"; }

std::string valueAt(pbStore *store, const char *key)
{
    pbString *value = pbStoreValueCstr(store, key, -1);
    return value ? text(value) : "(none)";
}

std::string json(pbStore *store)
{
    auto buffer = pb::adopt(pbStoreEncodeHeaderless(store, PB_STORE_ENCODING_HEADERLESS_JSON));
    std::string out, text((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get()));
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' || text[i] == '\t') continue;
        if (text[i] == ' ' && i > 0 && text[i - 1] == ':') continue;
        out += text[i];
    }
    return out;
}

pb::Ref<pbStore> storeFromJson(const std::string &text)
{
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
    auto result = pb::adopt(pbStoreDecodeHeaderless(buffer.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_JSON));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

namespace {

/* Calls visit(fd, flags, link target) for every descriptor but the walk's own. */
template <class Visit>
void walkDescriptors(Visit visit)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) return;
    const int own = dirfd(dir);
    while (struct dirent *entry = readdir(dir)) {
        const int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == own) continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags == -1) continue;
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) < 0) target[0] = 0;
        visit(fd, flags, std::string(target));
    }
    closedir(dir);
}

}  // namespace

std::set<int> inheritedDescriptors()
{
    std::set<int> out;
    walkDescriptors([&](int fd, int flags, const std::string &) {
        if (!(flags & FD_CLOEXEC)) out.insert(fd);
    });
    return out;
}

void expectAllCloseOnExec(const std::set<int> &before)
{
    walkDescriptors([&](int fd, int flags, const std::string &target) {
        if (before.count(fd)) return;
        EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd << " (" << target << ") is not close-on-exec";
    });
}

pb::Ref<pbObj> peerlessMapStack() { return pb::adopt(inMapStackObj(in___MapStackCreatePeerless(nullptr))); }

}  // namespace intest
