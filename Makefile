# Thin wrapper over CMake. `make run` plays the show, `make test` runs every test.
BUILD ?= out/release
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps build run test bench clean
all: build

deps:
	@scripts/deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/intro $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-web

bench: build
	$(BUILD)/intro_bench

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
