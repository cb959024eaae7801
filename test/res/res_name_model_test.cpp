/* Names against a model in Python: seeded texts of root parts (right, numeric, padded, lower-case,
   unknown) and components with every character the rule treats apart, empty parts among them.
   The model says which texts decode and their canonical text; here each must decode exactly when
   the model accepts it, encode to that text, and resolve below its root's directory after
   Python's os.path.normpath. */
#include <fstream>
#include <sstream>
#include <string>

#include "pb/io/pb_path.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "res/res_name_private.h"
#include "res/res_test_support.h"
#include "support/pb_test_support.h"

namespace res_name_model_test {

namespace {

using restest::hexOf;
using restest::unhex;

constexpr int kTexts = 100000;

/* Writes texts.txt: per text "<hex of its UTF-8> <0|1> <hex of the canonical text or ->". */
const char *kModel = R"PY(
import random, unicodedata
random.seed(4711)
ROOTS = ['RES_ROOT_RES', 'RES_ROOT_STORAGE', 'RES_ROOT_TRACE']
ROOT_PARTS = ROOTS * 3 + ['0', '1', '2', '3', '-1', ' RES_ROOT_RES', 'RES_ROOT_TRACE\t', ' 1 ',
                          'res_root_storage', 'Res_Root_Trace', 'RES_ROOT', 'RES_ROOT_RESX', '']
SPECIAL = ['.', '..', '\\', '*', '?', ' ', ':']
def char():
    k = random.randrange(8)
    if k == 0: return chr(random.randint(0x00, 0x1F))
    if k == 1: return chr(random.randint(0x7F, 0x9F))
    if k == 2: return random.choice(SPECIAL)
    if k == 3: return chr(random.choice([random.randint(0xA0, 0xD7FF), random.randint(0xE000, 0xFFFD),
                                         random.randint(0x10000, 0x10FFFF)]))
    return chr(random.randint(0x21, 0x7E)) if k == 4 else random.choice('abcxyz0129-_~')
def component():
    k = random.randrange(10)
    if k == 0: return ''
    if k == 1: return random.choice(['.', '..', '...', '.hidden', '..a'])
    if k < 6: return ''.join(random.choice('abcdefgh.-_ 09') for _ in range(random.randint(1, 6)))
    return ''.join(char() for _ in range(random.randint(1, 5)))
def root_of(part):
    stripped = part.strip(' \t')
    if stripped in ROOTS: return ROOTS.index(stripped)
    if stripped.lstrip('-').isdigit() and int(stripped) in (0, 1, 2): return int(stripped)
    return -1
def valid(c):
    return c != '' and c[0] != '.' and not any(ch in '*/?\\' or unicodedata.category(ch) == 'Cc' for ch in c)
hexof = lambda s: s.encode('utf-8').hex() or '-'
with open(DIR + '/texts.txt', 'w') as out:
    for _ in range(N):
        parts = [random.choice(ROOT_PARTS)] + [component() for _ in range(random.choice([0, 1, 1, 2, 3, 5]))]
        text = '/'.join(parts)
        if random.random() < 0.02: text += '/'
        parts = text.split('/')
        root = root_of(parts[0])
        ok = root >= 0 and all(valid(c) for c in parts[1:])
        canonical = '/'.join([ROOTS[root]] + parts[1:]) if ok else ''
        out.write('%s %d %s\n' % (hexof(text), ok, hexof(canonical) if ok else '-'))
print('ok')
)PY";

/* Reads resolved.txt: per accepted text "<hex of the root's directory> <hex of the resolved path>". */
const char *kBelow = R"PY(
import os
bad = 0
for line in open(DIR + '/resolved.txt'):
    root, path = (bytes.fromhex(h).decode('utf-8') for h in line.split())
    normal = os.path.normpath(path)
    below = normal == root.rstrip('/') or normal.startswith(root.rstrip('/') + '/')
    if not below or not path.startswith(root):
        bad += 1
        if bad < 10: print('outside', ascii(root), ascii(path), ascii(normal))
print('bad', bad)
)PY";

std::string program(const char *body, const std::string &dir)
{
    return "DIR = '" + dir + "'\nN = " + std::to_string(kTexts) + "\n" + body;
}

std::string pathText(pbPath *path) { return pbtest::textOf(pbPathUnixTryEncode(path)); }

TEST(ResNameModelTest, DecodingEncodingAndResolutionFollowTheModel)
{
    const std::string dir = ::testing::TempDir() + "res-model";
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    std::string out;
    bool ok = false;
    ASSERT_TRUE(pbtest::runPython(program(kModel, dir), &out, &ok)) << "python3 is needed (scripts/install-deps)";
    ASSERT_TRUE(ok) << out;

    auto paths = pb::adopt(pbRuntimePaths());
    const PB_INT kinds[] = {PB_RUNTIME_PATH_PRODUCT_RES, PB_RUNTIME_PATH_DATA_STORAGE, PB_RUNTIME_PATH_DATA_TRACE};
    std::ifstream texts(dir + "/texts.txt");
    std::ofstream resolved(dir + "/resolved.txt");
    int count = 0, accepted = 0, mismatches = 0;
    for (std::string line; std::getline(texts, line); count++) {
        std::istringstream fields(line);
        std::string text, canonical;
        int modelOk = 0;
        fields >> text >> modelOk >> canonical;
        text = unhex(text);
        auto name = restest::decode(text);
        const std::string encoded = name ? restest::encode(name.get()) : "";
        if ((bool)name != (modelOk == 1) || (name && encoded != unhex(canonical))) {
            if (++mismatches < 10)
                ADD_FAILURE() << "text " << hexOf(text) << " model " << modelOk << " ours " << encoded;
            continue;
        }
        if (!name) continue;
        accepted++;
        EXPECT_EQ(restest::encode(restest::decode(encoded).get()), encoded);
        auto path = pb::adopt(resNameTryResolve(name.get()));
        auto root = pb::adopt(pbRuntimePathsPath(paths.get(), kinds[resNameRoot(name.get())]));
        ASSERT_TRUE(path && root);
        resolved << hexOf(pathText(root.get())) << " " << hexOf(pathText(path.get())) << "\n";
    }
    resolved.close();
    EXPECT_EQ(count, kTexts);
    EXPECT_EQ(mismatches, 0);
    // Both verdicts are common enough to mean something.
    EXPECT_GT(accepted, kTexts / 10);
    EXPECT_LT(accepted, kTexts * 9 / 10);

    out.clear();
    ASSERT_TRUE(pbtest::runPython(program(kBelow, dir), &out, &ok));
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("bad 0\n"), std::string::npos) << out;
}

}  // namespace

}  // namespace res_name_model_test
