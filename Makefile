# Front door of the build: set-up, both builds, tests, benchmarks and the demo.
#   make            set up what is missing, build, lay out dist/
#   make demo       run the stand-in host with the module; screenshot in out/demo/
#   make test       every test (native and Windows)
#   make bench      benchmarks, one "name: value" figure per line
BUILD ?= build
CACHE ?= /var/cache/nexil
JOBS ?= $(shell nproc)
export NEXIL_CACHE := $(CACHE)

.PHONY: all setup configure build dist test bench demo clean

all: dist

setup:
	@bash scripts/setup.sh all

$(BUILD)/native/build.ninja: | setup
	cmake -S . -B $(BUILD)/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNEXIL_CACHE=$(CACHE)

$(BUILD)/win/build.ninja: | setup
	cmake -S . -B $(BUILD)/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake -DNEXIL_CACHE=$(CACHE)

configure: $(BUILD)/native/build.ninja $(BUILD)/win/build.ninja

build: setup configure
	cmake --build $(BUILD)/native -j $(JOBS)
	cmake --build $(BUILD)/win -j $(JOBS)
	@bash scripts/pack-effects $(BUILD)

dist: build
	rm -rf dist
	cmake --install $(BUILD)/win --prefix $(CURDIR)/dist
	@echo "dist/: copy ddraw.dll and nexil_assets/ beside the game"

test: build
	@bash scripts/test.sh $(BUILD)

bench: build
	@bash scripts/bench.sh $(BUILD)

demo: build
	@bash scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) dist out
