# The two entry points of the README: `make run` and `make test`.
BUILD         ?= build
ASAN_BUILD    ?= build-asan
PACKAGE_BUILD ?= build-package
JOBS          ?= $(shell nproc)

.PHONY: run test bench deps build build-asan asan-test install package man clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON -DCORVANE_SANITIZE=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Only the program: the tests and the bench wait for `make test`.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target corvane corvane-cli
	$(BUILD)/corvane

# The whole suite, in the normal build and again under AddressSanitizer/UBSan.
test: build build-asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# fio is the bench's measuring stick for the queued passes: installed for it alone.
bench: build
	@bash scripts/install-deps.sh fio
	$(BUILD)/bench/corvane-bench

# The manual page's option list comes from the program's option table.
man: build
	$(BUILD)/src/shell/corvane-manpage < data/corvane.1.in > data/corvane.1

install: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target corvane corvane-cli
	cmake --install $(BUILD)

# $(PACKAGE_BUILD)/corvane_<version>-1_<architecture>.deb, from a Release build of the
# program alone; `apt install ./$(PACKAGE_BUILD)/corvane_*.deb` installs it.
package: deps
	bash scripts/build-package.sh . $(PACKAGE_BUILD) $(PACKAGE_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD)
