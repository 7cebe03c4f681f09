# `make package`: build everything and make the three Debian packages in $(BUILD) with
# CPack, under /usr: mq5830d (the server, its unit and configuration), mq5830-panel (the
# panel, its help documents, desktop entry, icons and AppStream metadata) and mq5830-tools
# (mq5830ctl, mq5830-sim, the udev rule). Install them with
#   sudo apt install ./$(BUILD)/mq5830d_<version>-1_<arch>.deb ...
.PHONY: package

package: build
	cd $(BUILD) && cpack -G DEB
