# Front door: `make run` and `make test` set up what is missing, build, then show
# the effect or run every test. The build itself is CMake's, in build/.

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Builds as quiet as `make run`'s (warnings and failures only); V=1 shows every line.
QUIETLY = $(if $(filter 1,$(V)),,bash tools/quietly.sh)
ifneq ($(CI),)
CMAKE_FLAGS += -DTUBES_WERROR=ON
endif

.PHONY: all setup configure run run-dos web test bench sanitize valgrind fuzz clean \
	image run-qemu release install uninstall deb format format-check docs-figures lint

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every group of packages (see tools/setup.sh); the targets below that need
# fewer name their own groups.
setup:
	@bash tools/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -DTUBES_TESTS=ON $(CMAKE_FLAGS) > /dev/null

# Only what building and running `tubes` needs, and only `tubes` is built.
run:
	@bash tools/setup.sh run
	@bash tools/run.sh $(BUILD) $(JOBS) "$(CMAKE_FLAGS)"

# The targets below build one part each and install only the groups of
# packages it needs. A build directory of their own is configured without the
# tests, whose packages they do not install; one that `make test` made keeps
# its tests.
configure-part = if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) $(CMAKE_FLAGS); \
	else cmake -S . -B $(BUILD) -DTUBES_TESTS=OFF $(CMAKE_FLAGS); fi > /dev/null

# TUBES.COM alone, in a DOSBox window.
run-dos:
	@bash tools/setup.sh run dos
	@$(configure-part)
	@$(QUIETLY) cmake --build $(BUILD) -j $(JOBS) --target tubes_com
	@bash tools/run-dos.sh $(BUILD)

# The bootable floppy, build/dos/tubes.img, and the effect booted from it in a
# QEMU window.
image:
	@bash tools/setup.sh run
	@$(configure-part)
	@$(QUIETLY) cmake --build $(BUILD) -j $(JOBS) --target tubes_img
	@echo "image: $(BUILD)/dos/tubes.img"

run-qemu: image
	@bash tools/setup.sh qemu
	@bash tools/run-qemu.sh $(BUILD)

# The web page alone: build/web/tubes.html, one file to open in a browser.
web:
	@bash tools/setup.sh run web
	@$(configure-part)
	cmake --build $(BUILD) --target web

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# ---- Measuring and hardening -------------------------------------------------
# Each in its own build directory, so none disturbs the others or build/.

BENCH_BUILD ?= build-bench
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
FUZZ_TARGETS ?= $(basename $(notdir $(wildcard tests/fuzz/fuzz_*.cpp)))
BENCH_FLAGS ?=

# Google Benchmark on an optimised build; ends with the table of figures.
bench:
	@bash tools/setup.sh run test
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTUBES_DOS=OFF $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target tubes-bench
	$(BENCH_BUILD)/bench/tubes-bench $(BENCH_FLAGS)

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a recording under valgrind. TUBES.COM keeps its own flags (a 16-bit
# freestanding program has no sanitizer runtime); the Linux code that runs and
# checks it is sanitized like the rest. Warnings stay warnings here: GCC's
# flow analysis sees through the instrumentation badly and warns of
# uninitialised values in the standard library (std::function inside
# std::regex); the ordinary build is the one held to no warnings. Identical
# code folding is off: with it GCC merges std::function's helpers for different
# lambdas, and UBSan then reports a null reference binding that the code does
# not make (none at -O0, none at -O2 without the folding). The web page is left
# out: emscripten builds it without the sanitizers, and `make test` has tested it;
# so are the benchmarks, which no test runs. Optimised at -O1 with line tables
# only (-g1), enough for the sanitizers' reports to name each frame's file and
# line: instrumented code at -O2 with full debug information took two and a
# half times as long to compile (tests/record/outputs_test.cpp: 107 s against
# 43 s on one core), 13 of CI's 47 minutes on two cores.
sanitize:
	@bash tools/setup.sh run test
	cmake -S . -B $(SANITIZE_BUILD) -DTUBES_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS=-fno-ipa-icf -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DTUBES_WEB=OFF -DTUBES_BENCH=OFF \
	  $(CMAKE_FLAGS) -DTUBES_WERROR=OFF > /dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory valgrind

# A 200-frame recording under valgrind, on the ordinary build.
valgrind: configure
	cmake --build $(BUILD) -j $(JOBS) --target tubes
	@bash tests/soak/valgrind.sh $(BUILD)

# libFuzzer targets, built with clang under ASan and UBSan, each run for
# FUZZ_TIME seconds from its committed corpus, as many at once as there are
# processors (each fuzzer is one process on one processor, so each still gets
# its FUZZ_TIME of a processor). New inputs go to the build directory; a crash
# leaves its input there too, to be added to the corpus.
fuzz:
	@bash tools/setup.sh run test
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DTUBES_FUZZ=ON -DTUBES_SANITIZE=ON \
	  -DTUBES_DOS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
	  $(CMAKE_FLAGS) > /dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@$(MAKE) --no-print-directory -j $(JOBS) $(addprefix fuzz-run-,$(FUZZ_TARGETS))

fuzz-run-%:
	@mkdir -p $(FUZZ_BUILD)/corpus/$* $(FUZZ_BUILD)/artifacts/$*
	@echo "fuzz: $* for $(FUZZ_TIME) s"
	@$(FUZZ_BUILD)/tests/fuzz/$* -max_total_time=$(FUZZ_TIME) -print_final_stats=1 -close_fd_mask=3 \
	  -artifact_prefix=$(FUZZ_BUILD)/artifacts/$*/ \
	  $(FUZZ_BUILD)/corpus/$* tests/fuzz/corpus/$* 2> $(FUZZ_BUILD)/$*.log \
	  || { tail -n 60 $(FUZZ_BUILD)/$*.log; exit 1; }
	@echo "fuzz: $* done: $$(grep -E '^(stat::number_of_executed_units|#[0-9]+.*DONE)' $(FUZZ_BUILD)/$*.log | tr '\n' ' ')"

# ---- Layout ------------------------------------------------------------------------
# The C++ sources laid out by .clang-format (clang-format-14), in place; or only
# the files it would change listed, failing if there are any.

format:
	@bash tools/setup.sh format
	@bash tools/format.sh

format-check:
	@bash tools/setup.sh format
	@bash tools/format.sh --check

# The figures the docs give that the build measures (the pages' and
# TUBES.COM's sizes) and the inspector's keys, written into them from the
# build; `ctest -R docs.figures` fails while they differ.
docs-figures: all
	@python3 tools/docs_figures.py $(BUILD)

# Every language's lint (tools/lint.sh): shellcheck, flake8 and black, ESLint
# and Prettier, and clang-tidy over the build's compile_commands.json, so on a
# built tree (generated headers included).
lint: all
	@bash tools/setup.sh lint
	@bash tools/lint.sh $(BUILD) $(JOBS)

# ---- Installing ----------------------------------------------------------------
# A stripped Release build of its own, without the tests. `make install` puts it
# under PREFIX (and DESTDIR, for staging); `make deb` packages it for /usr.

PREFIX ?= /usr/local
DESTDIR ?=
RELEASE_BUILD ?= build-release

# The program's module goes in the multiarch library folder, lib/<arch>/tubes,
# where Debian keeps a package's private libraries: no ldconfig for it.
LIBDIR ?= lib/$(shell $(CXX) -print-multiarch 2>/dev/null)

# CMake's GNUInstallDirs remembers the last prefix, and on a new one puts its
# own default back over a libdir that was the old prefix's default (lib/<arch>
# for /usr): after `make deb`, `make install` would put the module in lib/tubes,
# where `make uninstall` does not look. Forgetting the last prefix keeps LIBDIR.
release:
	@bash tools/setup.sh run
	@cmake -S . -B $(RELEASE_BUILD) -U_GNUInstallDirs_LAST_CMAKE_INSTALL_PREFIX -DCMAKE_BUILD_TYPE=Release \
	  -DTUBES_TESTS=OFF -DTUBES_WEB=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DCMAKE_INSTALL_LIBDIR=$(LIBDIR) \
	  $(CMAKE_FLAGS) > /dev/null
	@$(QUIETLY) cmake --build $(RELEASE_BUILD) -j $(JOBS)

install: release
	@DESTDIR="$(DESTDIR)" $(QUIETLY) cmake --install $(RELEASE_BUILD) --prefix "$(PREFIX)" --strip
	@echo "install: $(DESTDIR)$(PREFIX)/bin/tubes, its man page, completion, docs and every build of the effect"

# What `make install` puts there, by name, so that it works from any checkout.
uninstall:
	@test -n "$(PREFIX)" || { echo "uninstall: PREFIX is empty" >&2; exit 2; }
	rm -f "$(DESTDIR)$(PREFIX)/bin/tubes" "$(DESTDIR)$(PREFIX)/share/man/man1/tubes.1.gz" \
	  "$(DESTDIR)$(PREFIX)/share/bash-completion/completions/tubes"
	rm -rf "$(DESTDIR)$(PREFIX)/share/tubes" "$(DESTDIR)$(PREFIX)/share/doc/tubes" "$(DESTDIR)$(PREFIX)/$(LIBDIR)/tubes"

# The web pages come from $(BUILD), built by emscripten; the rest from the
# release build, configured for /usr (where its man page says things are).
deb:
	@bash tools/setup.sh run web package
	@$(QUIETLY) $(MAKE) --no-print-directory web release PREFIX=/usr
	@cd $(RELEASE_BUILD) && $(if $(filter 1,$(V)),,bash ../tools/quietly.sh) cpack -G DEB
	@echo "deb: $$(ls $(RELEASE_BUILD)/tubes_*.deb)"

clean:
	rm -rf $(BUILD)
