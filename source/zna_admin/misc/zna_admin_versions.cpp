/* Product versions: each attempt runs a loader as an argument vector (no shell), with a time
   limit and a bound on the output it reads, and parses what it printed. */
#include <string>
#include <string_view>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_internal.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_validate.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/execute/zna_admin_execute_private.h"
#include "zna_admin/misc/zna_admin_versions_private.h"

/* The helpers keep a namespace of their own: the folder's files are compiled together. */
namespace {
namespace versions {

/* A loader that does not end is stopped after this long; its output counts up to these bounds. */
constexpr PB_INT kVersionTimeLimitMs = 10000;
// Lines past this count are read but not kept. The byte bound and the time limit are handed to the
// execution itself.
constexpr PB_INT kVersionLinesMax = 1000;
constexpr PB_INT kVersionBytesMax = 1 << 20;

// The name is at once the key in the answer store, a directory component and the stem of the
// loader's file name. The friendly name enters neither path; it is validated and traced, and its
// presence admits the search in the fixed directory.
struct Product {
    const char *name;
    const char *friendly;
};

constexpr Product kProducts[] = {
    {"zentrel", "zentrel"},           {"zentrelmon", "zentrel monitor"}, {"zentrelad", "zentrel administration"},
    {"zentrelucma", "zentrel ucma"}, {"zentreltr", "zentrel trace"},    {"zentrelfe", "zentrel frontend"},
};

struct Identifier {
    const char *text;
    const char *id;
};

// Rows are compared as whole texts, so their order does not matter and "Debian 1" matches none of
// them. Only the simple output form goes through these tables; the key form's identifiers are
// taken as printed.
constexpr Identifier kOperatingSystems[] = {
    {"Windows", "windows"},         {"Debian 7", "debian7"},         {"Debian 8", "debian8"},
    {"Debian 9", "debian9"},        {"Debian 10", "debian10"},       {"Debian 11", "debian11"},
    {"Debian 12", "debian12"},      {"Debian 13", "debian13"},       {"Ubuntu 14.04", "ubuntu1404"},
    {"Ubuntu 16.04", "ubuntu1604"}, {"Ubuntu 18.04", "ubuntu1804"}, {"Ubuntu 20.04", "ubuntu2004"},
    {"Ubuntu 22.04", "ubuntu2204"}, {"Ubuntu 24.04", "ubuntu2404"}, {"MacOSX", "macosx"},
    {"RHEL 8", "rhel8"},            {"RHEL 9", "rhel9"},
};

constexpr Identifier kHardware[] = {
    {"x86 (32 bit)", "x32"},         {"x86 (64 bit)", "x64"},         {"Raspberry Pi 2", "rpi2"},
    {"Raspberry Pi 3", "rpi3"},      {"Innovaphone", "innovaphone"},   {"Generic ARM (armhf)", "armhf"},
    {"Generic ARM (arm64)", "arm64"}, {"Generic MIPS", "mips"},         {"Generic RISC-V", "riscv64"},
};

using zna::admin::utf8Bytes;

// The length is passed along because a view into a line has no terminating NUL of its own.
pb::Ref<pbString> versionText(std::string_view s) { return pb::adopt(pbStringCreateFromUtf8(s.data(), (PB_INT)s.size())); }

// The result points into the caller's bytes, which must outlive it. A text of nothing but blanks
// gives an empty view.
std::string_view versionTrimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds only A to Z, so the result does not depend on the locale; other bytes must be equal as
// they stand.
bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// An unlisted text is still an answer, not a failure: " debian 12" gives "debian12", while "Plan
// 9" gives "unknown (Plan 9)". A platform new to the tables therefore does not cost the product
// its entry.
template <size_t N>
std::string identifierOf(const Identifier (&table)[N], std::string_view friendly)
{
    const std::string_view t = versionTrimmed(friendly);
    for (const Identifier &row : table)
        if (equalIgnoringCase(t, row.text)) return row.id;
    return "unknown (" + std::string(t) + ")";
}

// A format with a single placeholder leaves b null. Without a stream nothing is recorded, so the
// parsers can be called with a null trs.
void versionNotable(trStream *trs, const char *format, pbString *a, pbString *b = nullptr)
{
    if (!trs) return;
    trStreamSetNotable(trs);
    trStreamTextFormatCstr(trs, format, -1, a, b);
}

void versionSetText(pbStore **store, const char *key, std::string_view value) { pbStoreSetValueCstr(store, key, -1, versionText(value).get()); }

/* The loader's output lines, up to the bounds; none when it could not be started. */
pb::Ref<pbVector> runLoader(const std::string &program, const char *option, trStream *trs)
{
    // The joined text serves the options and the trace. The arguments are passed separately below,
    // so a blank in the path does not split it.
    const std::string command = program + " " + option;
    auto argv = pb::adopt(pbVectorCreate());
    pbVectorAppendStringCstr(argv.ptr(), program.c_str(), (PB_INT)program.size());
    pbVectorAppendStringCstr(argv.ptr(), option, -1);
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(versionText(command).get()));
    auto anchor = pb::adopt(trAnchorCreate(trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    auto exec = pb::adopt(znaAdmin___ExecuteArgvTryCreate(options.get(), argv.get(), nullptr, 0, kVersionTimeLimitMs,
                                                          kVersionBytesMax, anchor.get()));
    if (!exec) {
        versionNotable(trs, "znaAdminExecuteTryCreate(%s) failed!", versionText(command).get());
        return {};
    }
    // The end is awaited before the first line is fetched, so this blocks the calling thread for
    // as long as the loader runs. The signalable is taken off again before the local references
    // go.
    auto ended = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
    znaAdminExecuteEndAddSignalable(exec.get(), signalable.get());
    pbSignalWait(ended.get());
    znaAdminExecuteEndDelSignalable(exec.get(), signalable.get());
    auto lines = pb::adopt(pbVectorCreate());
    // Fetching goes on until no line is left, even when the vector is full: of 1200 lines, the
    // first 1000 are kept and 200 dropped.
    while (auto line = pb::adopt(znaAdminExecuteOutput(exec.get())))
        if (pbVectorLength(lines.get()) < kVersionLinesMax) pbVectorAppendObj(lines.ptr(), pbStringObj(line.get()));
    // A loader that printed nothing gives an empty vector, which the caller can tell from the null
    // of one that did not start.
    return lines;
}

/* One attempt: the loader in dir with the option, parsed by the option's form. */
pb::Ref<pbStore> versionAttempt(const std::string &program, bool special, pbString *productName, trStream *trs)
{
    // Option and parser belong together and must be switched by the same flag. What was printed
    // decides the outcome; the exit status is not asked for.
    auto lines = runLoader(program, special ? "--runtime-version-information" : "--version", trs);
    if (!lines) return {};
    return pb::adopt(special ? znaAdmin___VersionFromSpecialOutput(lines.get(), productName, trs)
                             : znaAdmin___VersionFromSimpleOutput(lines.get(), productName, trs));
}

/* The loader's platform path in dir, or empty. */
std::string loaderPath(pbPath *dir, pbString *productName)
{
    auto program = pb::retain(dir);
    auto file = pb::retain(productName);
    // The product "zentrelmon" has the loader "zentrelmon-ldr".
    pbStringAppendCstr(file.ptr(), "-ldr", -1);
    pbPathAppendComponentFilename(program.ptr(), file.get());
    auto encoded = pb::adopt(pbPathPlatformTryEncode(program.get()));
    return encoded ? utf8Bytes(encoded.get()) : std::string();
}

}  // namespace versions
}  // namespace

extern "C" {

// The three values may come in any order, and a key that comes again replaces the earlier value.
// Lines without a known key are passed over. The caller owns the returned store.
pbStore *znaAdmin___VersionFromSpecialOutput(pbVector *lines, pbString *productName, trStream *trs)
{
    using namespace versions;
    PB_ASSERT(lines);
    PB_ASSERT(productName);
    const std::string expected = utf8Bytes(productName);
    auto store = pb::adopt(pbStoreCreate());
    for (PB_INT i = 0; i < pbVectorLength(lines); i++) {
        const std::string line = utf8Bytes(pb::adopt(pbStringFrom(pbVectorObjAt(lines, i))).get());
        // The value is what follows the key, wherever in the line the key stands.
        const auto after = [&](std::string_view key) -> std::string_view {
            // The view points into line and must be used within this pass. "productVersion: 4.6.1
            // " gives "4.6.1".
            const size_t at = line.find(key);
            if (at == std::string::npos) return {};
            return versionTrimmed(std::string_view(line).substr(at + key.size()));
        };
        // Keys are matched with their case and the blank after the colon. A line holding several
        // of them counts for the first one tested here.
        if (line.find("productName: ") != std::string::npos) {
            const std::string_view found = after("productName: ");
            // The comparison is exact, case included. Another product's output is given up at
            // once, along with the values gathered so far.
            if (found != expected) {
                versionNotable(trs, "wrong product %s (%s)", versionText(found).get(), productName);
                return nullptr;
            }
        } else if (line.find("productVersion: ") != std::string::npos) {
            versionSetText(store.ptr(), "version", after("productVersion: "));
        } else if (line.find("osIdentifier: ") != std::string::npos) {
            versionSetText(store.ptr(), "os", after("osIdentifier: "));
        } else if (line.find("hardwareIdentifier: ") != std::string::npos) {
            versionSetText(store.ptr(), "cpu", after("hardwareIdentifier: "));
        }
    }
    // A store is handed out only with all three values. The first one missing ends the check, so
    // the trace names just that one.
    for (const char *key : {"version", "os", "cpu"}) {
        if (pbStoreHasValueCstr(store.get(), key, -1)) continue;
        const std::string format = std::string("did not find ") + key + " for %s";
        versionNotable(trs, format.c_str(), productName);
        return nullptr;
    }
    return store.release();
}

// The first line that parses to its third comma wins: "zentrel/4.6.1 first,Debian 12,x86 (64
// bit),more" gives version "4.6.1", os "debian12" and cpu "x64". A line that fails is traced and
// the next one tried. The caller owns the returned store.
pbStore *znaAdmin___VersionFromSimpleOutput(pbVector *lines, pbString *productName, trStream *trs)
{
    using namespace versions;
    PB_ASSERT(lines);
    PB_ASSERT(productName);
    const std::string name = utf8Bytes(productName);
    for (PB_INT i = 0; i < pbVectorLength(lines); i++) {
        const std::string whole = utf8Bytes(pb::adopt(pbStringFrom(pbVectorObjAt(lines, i))).get());
        std::string_view rest = whole;
        // Each step drops what it read; a failure names the rest as it stood.
        const auto fails = [&](const char *format) { versionNotable(trs, format, versionText(rest).get()); };
        if (whole.find(name) == std::string::npos) {
            fails("could not retrieve product (%s) from stdout");
            continue;
        }
        size_t at = rest.find('/');
        if (at == std::string_view::npos) {
            fails("could not find solidus after product (%s)");
            continue;
        }
        // The separator goes too, so the next search starts behind it: "zentrel/4.6.1 first,..."
        // leaves "4.6.1 first,...".
        rest.remove_prefix(at + 1);
        if ((at = rest.find(' ')) == std::string_view::npos) {
            fails("could not find space after solidus (%s)");
            continue;
        }
        // Made anew for each line, so a line that fails further on leaves no version behind for
        // the next.
        auto store = pb::adopt(pbStoreCreate());
        versionSetText(store.ptr(), "version", rest.substr(0, at));
        rest.remove_prefix(at + 1);
        if ((at = rest.find(',')) == std::string_view::npos) {
            fails("could not find comma after space (%s)");
            continue;
        }
        // The text between the blank and the first comma is dropped; the answer has no key for it.
        rest.remove_prefix(at + 1);
        if ((at = rest.find(',')) == std::string_view::npos) {
            fails("could not find second comma (%s)");
            continue;
        }
        versionSetText(store.ptr(), "os", identifierOf(kOperatingSystems, rest.substr(0, at)));
        rest.remove_prefix(at + 1);
        // The third comma is required because it ends the hardware text; what follows it is
        // ignored.
        if ((at = rest.find(',')) == std::string_view::npos) {
            fails("could not find third comma (%s)");
            continue;
        }
        versionSetText(store.ptr(), "cpu", identifierOf(kHardware, rest.substr(0, at)));
        return store.release();
    }
    return nullptr;
}

// Both names must be valid, or the asserts fail; only the product name enters the path.
pbPath *znaAdmin___VersionsIpcBinPathPre461(pbString *productName, pbString *friendlyName)
{
    using namespace versions;
    PB_ASSERT(pbRuntimeValidateProductName( productName ));
    PB_ASSERT(pbRuntimeValidateProductFriendlyName( friendlyName ));
    auto path = pb::adopt(pbPathTryDecodeCstr("/opt/morvell", -1));
    pbPathAppendComponentDirectory(path.ptr(), productName);
    pbPathAppendComponentDirectoryCstr(path.ptr(), "bin", -1);
    return path.release();
}

// Makes up to four attempts and returns the first store: both output forms in the product's own
// directory, then both in the fixed one. The caller owns the result.
pbStore *znaAdmin___VersionProduct(pbString *productName, pbString *friendlyName, trAnchor *anchor)
{
    using namespace versions;
    PB_ASSERT(productName);
    auto trs = pb::adopt(trStreamCreateCstr("znaAdminVersionProduct()", -1));
    if (anchor) trAnchorComplete(anchor, trs.get());
    auto paths = pb::adopt(pb___RuntimePathsForProduct(0, productName));
    auto bin = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_PRODUCT_BIN));
    // Without a binary directory the search goes on to the fixed one, whereas a loader path that
    // cannot be encoded ends it.
    if (!bin) {
        versionNotable(trs.get(), "pbRuntimePathsPath(%s, %s) failed!", productName, friendlyName);
    } else {
        const std::string program = loaderPath(bin.get(), productName);
        if (program.empty()) {
            versionNotable(trs.get(), "pbPathPlatformTryEncode(%s, %s) failed!", productName, friendlyName);
            return nullptr;
        }
        // The key form is asked first; the simple form is the fallback when the loader does not
        // start or its output does not parse.
        for (bool special : {true, false})
            if (auto store = versionAttempt(program, special, productName, trs.get())) return store.release();
    }
    if (!friendlyName) return nullptr;
    for (bool special : {true, false}) {
        auto fixed = pb::adopt(znaAdmin___VersionsIpcBinPathPre461(productName, friendlyName));
        const std::string program = loaderPath(fixed.get(), productName);
        if (program.empty()) {
            // Never for a valid name; the next attempt is made all the same.
            versionNotable(trs.get(), "pbPathPlatformTryEncode(%s, %s) failed!", productName, friendlyName);
            continue;
        }
        if (auto store = versionAttempt(program, special, productName, trs.get())) return store.release();
    }
    return nullptr;
}

// A product without a result simply has no key, so the answer may be empty but is not null.
// Products are asked one after another: with four attempts of up to 10 s each, six products can
// take about 240 s.
pbStore *znaAdmin___VersionsStore(trStream *trs)
{
    using namespace versions;
    auto answer = pb::adopt(pbStoreCreate());
    for (const Product &product : kProducts) {
        pb::Ref<trAnchor> anchor;
        // Each product's stream is linked to the caller's through an anchor of its own.
        if (trs) anchor = pb::adopt(trAnchorCreate(trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
        auto store = pb::adopt(znaAdmin___VersionProduct(versionText(product.name).get(), versionText(product.friendly).get(), anchor.get()));
        if (store) pbStoreSetStoreCstr(answer.ptr(), product.name, -1, store.get());
    }
    return answer.release();
}

}  // extern "C"
