/* Helpers of the resources tests. */
#include "res/res_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pb/io/pb_path.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "res/res_name_private.h"
#include "res/res_root.h"
#include "support/pb_test_support.h"

namespace restest {

pb::Ref<pbString> str(const std::string &utf8)
{
    return pb::adopt(pbStringCreateFromCstr(utf8.data(), (PB_INT)utf8.size()));
}

pb::Ref<resName> decode(const std::string &text) { return pb::adopt(resNameTryDecode(str(text).get())); }

std::string encode(resName *name) { return name ? pbtest::textOf(resNameEncode(name)) : "(null)"; }

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

std::string unhex(const std::string &hex)
{
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

pb::Ref<pb___RuntimePaths> rootPaths(const std::string &res, const std::string &storage, const std::string &trace)
{
    auto paths = pb::adopt(pbRuntimePathsCreate());
    const std::pair<PB_INT, const std::string *> kinds[] = {
        {PB_RUNTIME_PATH_PRODUCT_RES, &res},
        {PB_RUNTIME_PATH_DATA_STORAGE, &storage},
        {PB_RUNTIME_PATH_DATA_TRACE, &trace},
    };
    for (const auto &[kind, text] : kinds) {
        if (text->empty()) continue;
        auto path = pb::adopt(pbPathUnixTryDecode(str(*text + "/").get()));
        EXPECT_TRUE(path) << *text;
        pbPathSetFlags(path.ptr(), pbPathFlags(path.get()) | PB_PATH_FLAG_DIRECTORY);
        pbRuntimePathsSetPath(paths.ptr(), kind, path.get());
    }
    return paths;
}

void RootsTest::SetUp()
{
    std::string pattern = ::testing::TempDir() + "res-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern.data()));
    makeRoots(pattern);
}

void RootsTest::makeRoots(const std::string &base)
{
    dir = base;
    for (const char *sub : {"/res", "/storage", "/trace"}) ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
    auto paths = rootPaths(dir + "/res", dir + "/storage", dir + "/trace");
    res___NameSetRuntimePaths(paths.get());
}

void RootsTest::TearDown() { res___NameSetRuntimePaths(nullptr); }

std::string RootsTest::rootDir(PB_INT root) const
{
    const char *subs[] = {"/res/", "/storage/", "/trace/"};
    return dir + subs[root];
}

void RootsTest::writeFile(const std::string &path, const std::string &content) const
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
    close(fd);
}

}  // namespace restest
