# zentrelad: make test | make run | make bench | make tsan | make fuzz
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := time_macros,pch_defines

CMAKE_COMMON := -G Ninja -DCMAKE_BUILD_TYPE=None

# The sanitizer trees (build/test, build/tsan) compile with clang: the same tests in about half the
# CPU time GCC takes at -O0 under ASan and UBSan. The release and benchmark trees stay with GCC. A
# tree configured with another compiler is made again from scratch (CMake keeps its first compiler).
SAN_COMPILERS := CC=clang CXX=clang++
# Their debug information when a tree is first configured: full by default; .ci/run keeps file and
# line only (what a sanitizer report shows), which compiles about a tenth faster.
SAN_DEBUG ?= -g
# The precompiled headers of the tests and the libraries (ZN_TEST_PCH, ZN_LIB_PCH): on by default;
# .ci/run turns them off where ccache serves (see there).
SAN_PCH ?= ON
# Builds run with glibc's malloc on transparent huge pages where the kernel offers them on request
# (madvise): clang allocates most of its memory through malloc, and a sanitizer tree then compiles in
# about a fifth less CPU time (fewer page faults and TLB misses). GCC keeps its own pages and gains
# nothing, loses nothing. A glibc or kernel without the setting ignores it.
BUILD_ENV := GLIBC_TUNABLES=$${GLIBC_TUNABLES:+$$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1
san_tree = @grep -qs '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' $(1)/CMakeCache.txt || rm -rf $(1)

.PHONY: deps bench-deps test test-tree tsan-tree build-test run release bench-build bench bench-peers export-lists build-tsan tsan fuzz fuzz-deps unicode-check charset-check timezone-check stringprep-check clean

deps:
	@scripts/install-deps

build/test/build.ninja:
	$(SAN_COMPILERS) cmake -S . -B build/test $(CMAKE_COMMON) -DZN_SANITIZE=address,undefined -DZN_LIB_OPT=-O1 -DZN_TEST_OPT=-O0 \
	  -DZN_DEBUG_INFO=$(SAN_DEBUG) -DZN_TEST_PCH=$(SAN_PCH) -DZN_LIB_PCH=$(SAN_PCH)

test-tree:
	$(call san_tree,build/test)

build-test: deps test-tree build/test/build.ninja
	$(BUILD_ENV) cmake --build build/test -j $(JOBS)

# Freed memory stays with the allocator (quarantine and checks unchanged): given back every 5 s, it was
# faulted in afresh, at up to 70 µs a page on the machines CI gets. A new block is filled with ASan's
# garbage byte over its first 256 bytes instead of 4 KiB: an object or a short text is still filled
# whole, while the 4 KiB memset, and the page faults it took, on every large buffer (libcrypto's
# above all) was a third of the cry program's CPU time (120 -> 82 CPU s; pb 174 -> 154).
# Freed blocks wait in a quarantine of 64 MiB (ASan's own size on 32-bit targets) instead of 256: a
# use after free is still caught until 64 MiB more have been freed, and a test program's memory, which
# every fork copies the page tables of and every write after it faults again, stays a quarter as
# large (cry 114 -> 87 CPU s, pb 118 -> 107; ins unchanged).
TEST_ENV := ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:allocator_release_to_os_interval_ms=-1:max_malloc_fill_size=256:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Each test program runs once: one CTest entry runs it whole in one process (a test that passes only
# alone fails there), and its death tests and namespace suites are entries of their own
# (cmake/zn_gtest_suites.cmake), beside the fuzz corpora and the build checks. A fresh build directory
# takes the kept costs (tools/build/test-costs), so the longest start first.
# The programs list their skipped cases in Testing/Temporary/zn-skipped.log (tools/build/skips), emptied
# first; an entry where a case skips for want of what `make deps` provides fails.
# One test program more than there are cores: a program waiting on a child, a timer or a peer (most
# of them do now and then; the suite kept two cores about 83 % busy at -j 2) leaves its core to the
# third.
CTEST_JOBS ?= $(shell echo $$(($(JOBS) + 1)))
test: build-test
	@tools/build/test-costs seed build/test
	rm -f build/test/Testing/Temporary/zn-skipped.log
	cd build/test && $(TEST_ENV) ctest -j $(CTEST_JOBS) --output-on-failure --timeout 600

# The release tree's debug information when first configured: full by default; .ci/run, which only
# checks that GCC builds and links it, keeps line tables (-g1: the same code, 4-7 % less CPU time).
RELEASE_DEBUG ?= -g
build/release/build.ninja:
	cmake -S . -B build/release $(CMAKE_COMMON) -DZN_TESTS=OFF -DZN_LIB_OPT=-O2 -DZN_LTO=ON \
	  -DZN_DEBUG_INFO=$(RELEASE_DEBUG)

release: deps build/release/build.ninja
	$(BUILD_ENV) cmake --build build/release -j $(JOBS)

run: release
	@scripts/run-local build/release

build/bench/build.ninja:
	cmake -S . -B build/bench $(CMAKE_COMMON) -DZN_TESTS=OFF -DZN_BENCH=ON -DZN_LIB_OPT=-O2 -DZN_LTO=ON

bench-deps:
	@scripts/install-deps bench

# The benchmark programs built, not run.
bench-build: bench-deps build/bench/build.ninja
	$(BUILD_ENV) cmake --build build/bench -j $(JOBS)

bench: bench-build
	@for b in build/bench/bin/*-bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

# The benchmarks that run beside a peer (dictionary lookup, NFC/NFD, CRC-32, base64, JSON, TCP
# request and answer, TLS handshakes, resumptions and transfers; the object table changed record by
# record; wall-clock conversion; digests and HMAC; hosts-file look-ups; IPC transport channels
# against bare TCP channels), on one pinned core, medians of five repetitions, ours and the peer's
# interleaved; each program ends with the ratios, the load comes first. The TLS transfer on one core also shows that no wait spins on another's progress.
BENCH_CORE ?= 7
PEER_FILTER := Dict|StdMap|Nfc|Nfd|Crc32|Base64|Json|RequestAnswer|TlsHandshake|TlsResumed|TlsTransfer|Singly|TimezoneTimeFromUtc$$|GlibcLocaltimeR|CryHash<CRY_HASH_ALGORITHM_SHA2|EvpDigestPeer<EVP_sha[25]|CryHmac|EvpMacPeer|HostsLookup|Ipc|FunctionTable
PEER_PROGRAMS := pb rfc cs misc cry in ins ipc
bench-peers: bench-build
	@uptime
	@for m in $(PEER_PROGRAMS); do b=build/bench/bin/zentrelad-$$m-bench; echo "== $$b"; \
	  taskset -c $(BENCH_CORE) $$b --benchmark_filter='$(PEER_FILTER)' --benchmark_repetitions=5 \
	    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
	    --benchmark_min_time=0.2; done

# Only the test files with concurrency tests go into the ThreadSanitizer test programs. The tree is
# at -O0, libraries too: they compile a third faster than at -O1 (72 -> 49 CPU s for all of them),
# which pays several times for the slower concurrency tests (50 -> 58 CPU s); the test code compiles
# a quarter faster and runs as fast. A tree configured at another level is made again.
TSAN_OPT := -O0
build/tsan/build.ninja:
	$(SAN_COMPILERS) cmake -S . -B build/tsan $(CMAKE_COMMON) -DZN_SANITIZE=thread -DZN_LIB_OPT=$(TSAN_OPT) \
	  -DZN_TEST_OPT=-O0 -DZN_DEBUG_INFO=$(SAN_DEBUG) -DZN_TEST_PCH=$(SAN_PCH) -DZN_LIB_PCH=$(SAN_PCH) -DZN_TEST_FILES_MATCHING='Concurrency|Stress'

tsan-tree:
	$(call san_tree,build/tsan)
	@grep -qs '^ZN_LIB_OPT:STRING=$(TSAN_OPT)$$' build/tsan/CMakeCache.txt || rm -rf build/tsan

build-tsan: deps tsan-tree build/tsan/build.ninja
	$(BUILD_ENV) cmake --build build/tsan -j $(JOBS)

# Concurrency tests under ThreadSanitizer (the cases whose full name has Concurrency or Stress).
# The source checks (exports, layers, spelled) are make test's: they read the same sources and export
# lists here, so a second run would check nothing new.
tsan: build-tsan
	rm -f build/tsan/Testing/Temporary/zn-skipped.log
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ZN_TEST_SELECT='Concurrency|Stress' \
	  ctest -j $(CTEST_JOBS) --output-on-failure --timeout 600 -E '^(exports|layers|spelled)-'

build/fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_COMMON) -DZN_TESTS=OFF -DZN_FUZZ=ON \
	  -DZN_SANITIZE=address,undefined -DZN_LIB_OPT=-O1

# libFuzzer over every target (or FUZZ_TARGET=name), FUZZ_TIME seconds each. New inputs collect in
# build/fuzz/corpus/<target>; the seeds in fuzz/<module>/seeds/<target> are only read.
FUZZ_TIME ?= 60
FUZZ_TARGET ?= *
fuzz-deps:
	@scripts/install-deps fuzz

fuzz: fuzz-deps build/fuzz/build.ninja
	$(BUILD_ENV) cmake --build build/fuzz -j $(JOBS)
	@for f in build/fuzz/bin/$(FUZZ_TARGET)-fuzz; do \
	  t=$$(basename $$f -fuzz); mkdir -p build/fuzz/corpus/$$t; echo "== $$t"; \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $$f -max_total_time=$(FUZZ_TIME) -print_final_stats=1 build/fuzz/corpus/$$t fuzz/*/seeds/$$t || exit 1; \
	done

# Each library's two lists of the internal names it exports (<m>.exports, what other libraries and
# programs bind; <m>.test-exports, what only test code calls), from what the test and benchmark trees
# use (builds both first). The libraries link again with the new lists at the next build.
export-lists: deps bench-deps
	JOBS=$(JOBS) tools/build/export-list --build --write --all

# Generated Unicode tables: reproducible and equal to the database (skips without ../shared/ucd).
unicode-check:
	@tools/unicode/unicode-check $(ZN_UCD_DIR)

# Generated code-page maps: reproducible from Python's codecs (skips without python3).
charset-check:
	@tools/charset/charset-check

timezone-check:
	@tools/timezone/timezone-check

# Generated stringprep tables: reproducible from libidn's arrays of RFC 3454.
stringprep-check: deps
	@tools/stringprep/stringprep-check

clean:
	rm -rf build
