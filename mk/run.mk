# `make run`: install what is needed, build the panel, and start it on the built-in
# simulated switcher. Without a display the panel runs on a virtual one (Xvfb): it
# connects, switches and follows the simulator by itself and saves a picture of each step.
PANEL_EXE ?= $(BUILD)/src/app/mq5830-panel
PANEL_SHOTS ?= $(BUILD)/screenshots
# Settings of the runs' own, never the user's: the loopback address is kept in them before
# the panel starts, so no click of a run can reach the built-in address (a real switcher's).
PANEL_SETTINGS ?= $(abspath $(BUILD))/panel-settings
PANEL_ENV = XDG_CONFIG_HOME=$(PANEL_SETTINGS)
SEED_SETTINGS = ./scripts/seed-panel-settings.sh $(PANEL_SETTINGS)
# A virtual display of the run's own, on a number that is free.
WITH_XVFB = $(CURDIR)/scripts/with-xvfb.sh

.PHONY: run panel screenshots

# The panel opens its help document from the folder that is current when it starts: run
# it from the folder the help documents are built into.
PANEL_HELP_DIR ?= $(BUILD)/help

panel: configure
	cmake --build $(BUILD) --target mq5830-panel mq5830-help -j $(JOBS)

run: panel
	@$(SEED_SETTINGS)
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
		echo "Starting the panel on the simulated switcher (network 127.0.0.1, the serial"; \
		echo "pseudo-terminal and a virtual USB device are already set up: press a connect button)."; \
		cd $(PANEL_HELP_DIR) && $(PANEL_ENV) $(abspath $(PANEL_EXE)) --simulate; \
	else \
		echo "No display here (DISPLAY is not set), so the panel cannot open a window on screen."; \
		echo "Running it on a virtual display (Xvfb) instead: it connects to the simulated switcher"; \
		echo "over each link, switches, and saves screenshots into $(PANEL_SHOTS)."; \
		(cd $(PANEL_HELP_DIR) && $(PANEL_ENV) $(WITH_XVFB) \
			$(abspath $(PANEL_EXE)) --demo-shots $(abspath $(PANEL_SHOTS))) && \
		echo "Screenshots written:" && ls -1 $(PANEL_SHOTS)/*.png; \
	fi

# Renews the README's pictures of the panel (Chinese and English) from the simulator demo.
screenshots: panel
	rm -rf $(PANEL_SHOTS)
	$(SEED_SETTINGS)
	$(PANEL_ENV) $(WITH_XVFB) $(PANEL_EXE) --chinese --demo-shots $(PANEL_SHOTS)
	$(PANEL_ENV) $(WITH_XVFB) $(PANEL_EXE) --english --demo-shots $(PANEL_SHOTS)/english
	mkdir -p docs/screenshots
	cp $(PANEL_SHOTS)/panel-switched.png docs/screenshots/panel-switched.png
	cp $(PANEL_SHOTS)/panel-network-closing.png docs/screenshots/panel-network-closing.png
	cp $(PANEL_SHOTS)/english/panel-network-connected.png docs/screenshots/panel-english.png
