/* A 64-character password against a blacklist of substring items that ignore case, 10^3 and 10^4
   items, none of which refuses it (every item is searched). The peer folds the password and the
   item's text for each item, as a check without the folded texts would. */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "misc/password/misc_password_verify.h"
#include "pb/runtime/pb_ref.h"

namespace {

pb::Ref<pbString> str(const std::string &utf8) { return pb::adopt(pbStringCreateFromCstr(utf8.data(), (PB_INT)utf8.size())); }

std::string randomText(std::mt19937_64 &rng, size_t length)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$%&";
    std::string out;
    for (size_t i = 0; i < length; i++) out += kAlphabet[rng() % (sizeof kAlphabet - 1)];
    return out;
}

/* A password with a German sharp s, which folds to two letters, and items of 6 to 12 characters
   that do not occur in it. */
struct Fixture {
    pb::Ref<pbString> password;
    pb::Ref<miscPasswordPolicyOptions> opt;
    std::vector<pb::Ref<pbString>> matches;

    explicit Fixture(PB_INT items)
    {
        std::mt19937_64 rng(64);
        password = str("Stra\xc3\x9f" "e-" + randomText(rng, 57));
        opt = pb::adopt(miscPasswordPolicyOptionsCreate());
        for (PB_INT i = 0; i < items; i++) {
            auto match = str("#" + randomText(rng, 5 + rng() % 7));
            auto item = pb::adopt(miscPasswordBlacklistItemCreate(match.get()));
            miscPasswordBlacklistItemSetSubstring(item.ptr(), PB_TRUE);
            miscPasswordVerficationOptionsBlacklistAppend(opt.ptr(), item.get());
            matches.push_back(match);
        }
    }
};

void BM_PasswordBlacklist_Ours(benchmark::State &state)
{
    Fixture f(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(miscPasswordVerify(f.opt.get(), f.password.get()));
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_PasswordBlacklist_Ours)->Arg(1000)->Arg(10000);

void BM_PasswordBlacklist_FoldPerItem(benchmark::State &state)
{
    Fixture f(state.range(0));
    for (auto _ : state) {
        bool refused = false;
        for (const auto &match : f.matches) {
            auto password = pb::retain(f.password.get());
            auto folded = pb::retain(match.get());
            pbStringToCaseFold(password.ptr());
            pbStringToCaseFold(folded.ptr());
            if (pbStringFind(password.get(), 0, folded.get()) >= 0) refused = true;
        }
        benchmark::DoNotOptimize(refused);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_PasswordBlacklist_FoldPerItem)->Arg(1000)->Arg(10000);

ZN_BENCH_PEER(BM_PasswordBlacklist_Ours, BM_PasswordBlacklist_FoldPerItem);

}  // namespace
