/* What decoding leaves behind in a long-running process: after the benchmark's three documents of
   about 2 MB are decoded and released, the process holds little more than before. */
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json_test_support.h"
#include "pb/json/pb_json_value_blocks_private.h"
#include "pb/runtime/pb_runtime.h"

namespace pb_json_memory_test {

/* Defined by the sanitizer runtimes only. */
extern "C" void __sanitizer_purge_allocator(void) __attribute__((weak));
extern "C" size_t __sanitizer_get_current_allocated_bytes(void) __attribute__((weak));

namespace {

using namespace jsontest;

bool sanitized() { return __sanitizer_get_current_allocated_bytes != nullptr; }

/* Bytes the program holds from the allocator. */
size_t heapBytes()
{
    if (sanitized()) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/* Resident bytes, once the allocator has handed back what was freed: its free lists and the
   sanitizer's quarantine are not memory the library holds. */
size_t residentBytes()
{
    if (__sanitizer_purge_allocator) __sanitizer_purge_allocator();
    else malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (size_t)sysconf(_SC_PAGESIZE);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(JsonMemoryTest, DecodingLargeDocumentsLeavesLittleBehind)
{
    // The benchmark's documents, from its generator and seed.
    const char *source = getenv("ZN_SOURCE_DIR");
    const std::string dir = ::testing::TempDir() + "json-memory";
    const std::string command = "python3 '" + std::string(source ? source : ".") + "/tools/json/gen-bench-docs' '" +
                                dir + "' 2022";
    ASSERT_EQ(system(command.c_str()), 0) << command << ": python3 is needed (scripts/install-deps)";
    std::vector<pb::Ref<pbBuffer>> docs;
    for (const char *name : {"strings", "objects", "numbers"}) {
        const std::string bytes = readFile(dir + "/" + name + ".json");
        ASSERT_GT(bytes.size(), (size_t)1 << 20) << name;
        docs.push_back(pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size())));
    }

    constexpr size_t kSlack = (size_t)3 << 20;
    const size_t heapBefore = heapBytes();
    const size_t residentBefore = residentBytes();
    for (auto &doc : docs) {
        auto result = pb::adopt(pbJsonDecode(doc.get(), nullptr));
        ASSERT_TRUE(value(result.get()));
    }
    // Free blocks beyond those kept for good go back within moments of the last decoding.
    size_t heapAfter = 0;
    EXPECT_TRUE(
        pbtest::waitFor([&] { return (heapAfter = heapBytes()) <= heapBefore + kSlack; }, "the heap to shrink back"))
        << "held before " << heapBefore << ", after " << heapAfter;
    const size_t residentAfter = residentBytes();
    // A sanitizer's shadow and bookkeeping grow with what was ever allocated (some 3 MB here) and
    // count as resident: there the bytes held from the allocator stand for the resident size.
    if (!sanitized()) {
        EXPECT_LE(residentAfter, residentBefore + kSlack) << "resident before " << residentBefore << ", after "
                                                           << residentAfter;
    }
}

/* A lookup by name in a decoded object searches its names: it makes neither the object's
   dictionary nor values for the members it passes. */
TEST(JsonMemoryTest, LookupByNameMakesNoDictionary)
{
    constexpr int kMembers = 4000;
    std::string json = "{";
    for (int i = 0; i < kMembers; i++) json += (i ? ",\"m" : "\"m") + std::to_string(10000 + i) + "\":" + std::to_string(i);
    Value object = decoded(json + "}");
    ASSERT_TRUE(object);
    auto name = str("m12345");
    auto grown = [before = heapBytes()] { return (ptrdiff_t)(heapBytes() - before); };
    EXPECT_TRUE(pbJsonValueObjectHasMember(object.get(), name.get()));
    EXPECT_FALSE(pbJsonValueObjectHasMember(object.get(), str("m1").get()));
    EXPECT_LT(grown(), 1024) << "the membership test";
    Value member = pb::adopt(pbJsonValueObjectMember(object.get(), name.get()));
    ASSERT_TRUE(member);
    EXPECT_EQ(pbJsonValueInt(member.get()), 2345);
    // A slot per member for the values reads make, and the one value.
    EXPECT_LT(grown(), (ptrdiff_t)(kMembers * sizeof(void *) + 1024)) << "the member read";
}

std::atomic<bool> decayEnded{false};

/* Run by the thread that gives unneeded blocks back, as it ends: an end that takes a while. */
void slowDecayEnd()
{
    usleep(300 * 1000);
    decayEnded = true;
}

/* The runtime's shutdown returns only once the thread that gives blocks back has ended, whatever
   it still does on its way out: a process may unmap or destroy what it runs on right after. */
TEST(JsonMemoryTest, ShutdownWaitsForTheBlockThreadToEnd)
{
    EXPECT_EXIT(
        {
            pb___JsonValueBlocksDbgSetDecayEndFunc(slowDecayEnd);
            {
                // Values in blocks well beyond those kept for good: the thread starts.
                std::string json = "[";
                for (int i = 0; i < 200000; i++)
                    json += (i ? ",{\"k\":\"v" : "{\"k\":\"v") + std::to_string(i) + "\",\"n\":[1,2]}";
                Value doc = decoded(json + "]");
                if (!doc) _exit(2);
                for (PB_INT i = 0; i < pbJsonValueArrayLength(doc.get()); i++) {
                    Value item = pb::adopt(pbJsonValueArrayAt(doc.get(), i));
                    if (!item) _exit(2);
                }
            }
            pbRuntimeShutdown();
            _exit(decayEnded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace pb_json_memory_test
