# Front door: `make run` and `make test` set up what is missing, build, then show
# the effect or run every test. The build itself is CMake's, in build/.

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DTUBES_WERROR=ON
endif

.PHONY: all setup configure run run-dos test bench sanitize fuzz clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@bash tools/setup.sh

configure: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > /dev/null

run: all
	@bash tools/run.sh $(BUILD)

run-dos: all
	@bash tools/run-dos.sh $(BUILD)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
