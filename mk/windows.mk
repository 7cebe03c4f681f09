# `make windows`: cross-builds the core, mq5830ctl.exe, mq5830-sim.exe, the panel's Win32
# window mq5830-panel.exe, its installer and the Windows test programs with mingw-w64 into
# build-windows/ (static runtime: no DLL beside them).
# `make windows-test` runs those tests under Wine against the Linux simulator, then the
# window's and the installer's (make test runs it too; scripts/windows-test.sh and
# scripts/windows-panel-test.sh say what they cover).
WIN_BUILD ?= build-windows

.PHONY: windows windows-configure windows-test

# The installer carries the help documents, which the Linux build's generator renders.
windows-configure: configure
	cmake --build $(BUILD) --target mq5830-help -j $(JOBS)
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
		-DMQ5830_HELP_DIR=$(abspath $(BUILD))/help $(WIN_CMAKE_FLAGS)

windows: windows-configure
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows-test: build windows
	./scripts/windows-test.sh $(BUILD) $(WIN_BUILD)
	./scripts/windows-panel-test.sh $(BUILD) $(WIN_BUILD)
