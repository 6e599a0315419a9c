# Thin wrapper over CMake. `make run` plays the show, `make test` runs every test.
#
# Compiler: g++ by default; `make test CXX=clang++` builds with clang in
# out/clang (any BUILD=DIR may be given; a folder keeps the compiler it was
# configured with).
# Sanitizers: `make asan` (AddressSanitizer + UBSan: the tests and one whole
# headless show, in out/asan), `make tsan` (ThreadSanitizer: the live show for
# a few seconds under SDL's dummy drivers, then the first minute of a headless
# show with its sound thread, in out/tsan); any report fails.
# Fuzzing: `make fuzz` builds the libFuzzer targets in out/fuzz and runs each
# for FUZZ_SECONDS; `make fuzz-build` only builds them.
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

ifneq ($(findstring clang,$(CXX)),)
  BUILD ?= out/clang
else
  BUILD ?= out/release
endif
# A compiler named on the command line or in the environment goes to CMake.
ifneq ($(filter command environment,$(origin CXX)),)
  COMPILER_FLAGS := -DCMAKE_CXX_COMPILER=$(CXX)
  ifneq ($(findstring clang++,$(CXX)),)
    COMPILER_FLAGS += -DCMAKE_C_COMPILER=$(subst clang++,clang,$(CXX))
  endif
endif

SAN_CXX     ?= clang++
TSAN_CXX    ?= g++
SAN_FLAGS   := -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_ENV    := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1 \
               LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
               UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
TSAN_ENV    := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Tests left out of the AddressSanitizer run (a gtest-style ctest regex);
# empty runs them all.
ASAN_SKIP   ?=
TSAN_SECONDS ?= 4
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))

.PHONY: all deps build run test bench clean asan tsan fuzz fuzz-build
all: build

# clang's packages come in with a clang build.
deps:
	@scripts/deps.sh $(if $(findstring clang,$(CXX)),clang)

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(COMPILER_FLAGS) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/intro $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-web

bench: build
	$(BUILD)/intro_bench

asan:
	$(MAKE) build BUILD=out/asan CXX=$(SAN_CXX) \
	  CMAKE_FLAGS="$(SAN_FLAGS) -DINTRO_SANITIZE=address,undefined"
	cd out/asan && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) \
	  $(if $(ASAN_SKIP),-E '$(ASAN_SKIP)')
	rm -rf out/asan/show && mkdir -p out/asan/show
	$(ASAN_ENV) out/asan/intro --headless --seed 1 --hashes out/asan/show/hashes.txt \
	  --timeline out/asan/show/timeline.txt --wav out/asan/show/show.wav \
	  --vgm out/asan/show/show.vgm --frames out/asan/show/frames:3000-3100 >/dev/null
	$(ASAN_ENV) out/asan/vgm2wav out/asan/show/show.vgm out/asan/show/vgm.wav

tsan:
	$(MAKE) deps
	[ -f out/tsan/CMakeCache.txt ] || cmake -S . -B out/tsan -DCMAKE_CXX_COMPILER=$(TSAN_CXX) \
	  $(SAN_FLAGS) -DINTRO_SANITIZE=thread
	cmake --build out/tsan -j $(JOBS) --target intro
	$(TSAN_ENV) SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 \
	  out/tsan/intro --seed 1 --keys esc@$(TSAN_SECONDS)s >/dev/null
	$(TSAN_ENV) timeout 300 out/tsan/intro --headless --seed 1 --keys esc@60s --wav /dev/null >/dev/null

fuzz-build:
	@scripts/deps.sh clang
	[ -f out/fuzz/CMakeCache.txt ] || cmake -S . -B out/fuzz -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_COMPILER=clang $(SAN_FLAGS) -DINTRO_FUZZ=ON
	cmake --build out/fuzz -j $(JOBS) --target fuzzers

# Each target starts from its seeds in fuzz/corpus/NAME (regression inputs of
# faults found before among them) and keeps what it finds in
# out/fuzz/corpus/NAME; a crash is saved as out/fuzz/NAME-crash-*, the run
# goes on with the next target and `make fuzz` fails at the end.
# FUZZ_TARGETS=fuzz_vgm limits it to some of them.
fuzz: fuzz-build
	@failed=; for t in $(FUZZ_TARGETS); do \
	  mkdir -p out/fuzz/corpus/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  if $(ASAN_ENV) out/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=3 \
	       -artifact_prefix=out/fuzz/$$t- -print_final_stats=1 \
	       out/fuzz/corpus/$$t fuzz/corpus/$$t >out/fuzz/$$t.log 2>&1; then \
	    grep -h -E 'stat::(number_of_executed_units|new_units_added)' out/fuzz/$$t.log; \
	  else \
	    grep -h -A12 -E '^==[0-9]+==ERROR|runtime error|deadly signal' out/fuzz/$$t.log | head -30; \
	    failed="$$failed $$t"; \
	  fi; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: faults found by$$failed (logs in out/fuzz)"; exit 1; fi

clean:
	rm -rf out

# --- the show as a web page (Emscripten) --------------------------------------
# `make web` builds the page into $(WEB_OUT); the converters run natively, so
# it builds the native tree first. `make serve-web` serves it on 127.0.0.1;
# `make test-web` checks it in headless Chromium against the native program.
WEB_BUILD ?= out/web-build
WEB_OUT   ?= out/web
EM_ENV    := NODE_PATH=/usr/share/nodejs

.PHONY: deps-web web serve-web test-web
deps-web:
	@scripts/deps.sh web

$(WEB_BUILD)/CMakeCache.txt: | build deps-web
	$(EM_ENV) emcmake cmake -S web -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DINTRO_GENERATED_DIR=$(abspath $(BUILD))/generated -DWEB_OUT=$(abspath $(WEB_OUT))

web: build deps-web $(WEB_BUILD)/CMakeCache.txt
	$(EM_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

serve-web: web
	scripts/serve-web.sh $(WEB_OUT) $(or $(PORT),8000)

test-web: web
	/usr/bin/python3 tests/web/browser_test.py --page $(WEB_OUT) --intro $(BUILD)/intro
