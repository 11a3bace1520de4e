# The two entry points of the README: `make run` and `make test`.
BUILD         ?= build
ASAN_BUILD    ?= build-asan
PACKAGE_BUILD ?= build-package
JOBS          ?= $(shell nproc)

.PHONY: run test bench deps test-deps build build-asan install package man clean

# What building and running need; test-deps adds what the tests and the bench need.
deps:
	@bash scripts/install-deps.sh

test-deps:
	@bash scripts/install-deps.sh --test

# Configured without the tests, which need GoogleTest; $(BUILD)/.tests turns
# them on once test-deps has brought it.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON -DBUILD_TESTING=OFF

$(BUILD)/.tests: | test-deps $(BUILD)/build.ninja
	cmake -B $(BUILD) -DBUILD_TESTING=ON
	touch $@

$(ASAN_BUILD)/build.ninja: | test-deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON -DCORVANE_SANITIZE=ON

# Everything of $(BUILD), the tests and the bench too.
build: test-deps $(BUILD)/.tests
	cmake --build $(BUILD) -j $(JOBS)

build-asan: test-deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Only the programs: the tests and the bench wait for `make test`.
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

# The manual page's option list comes from the program's option table: only
# the tool that writes it is built.
man: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target corvane-manpage
	$(BUILD)/src/shell/corvane-manpage < data/corvane.1.in > data/corvane.1

install: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target corvane corvane-cli
	cmake --install $(BUILD)

# $(PACKAGE_BUILD)/corvane-cli_<version>-1_<architecture>.deb and corvane_<version>-1_<architecture>.deb,
# from a Release build of the programs alone; `apt install ./$(PACKAGE_BUILD)/*.deb` installs both.
package: deps
	bash scripts/build-package.sh . $(PACKAGE_BUILD) $(PACKAGE_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD)
