# `make windows`: cross-builds the core, mq5830ctl.exe, mq5830-sim.exe and the Windows test
# programs with mingw-w64 into build-windows/ (static runtime: no DLL beside them).
# `make windows-test` runs those tests under Wine against the Linux simulator (make test
# runs it too; scripts/windows-test.sh says what it covers).
WIN_BUILD ?= build-windows

.PHONY: windows windows-configure windows-test

windows-configure: deps
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake $(WIN_CMAKE_FLAGS)

windows: windows-configure
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows-test: build windows
	./scripts/windows-test.sh $(BUILD) $(WIN_BUILD)
