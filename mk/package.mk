# `make package`: build everything and make the Debian package in $(BUILD) with CPack: the
# panel, mq5830ctl, mq5830-sim, the help documents, the man page, the desktop entry, the
# icons, the AppStream metadata and the udev rule, under /usr. Install it with
#   sudo apt install ./$(BUILD)/mq5830_<version>_<arch>.deb
.PHONY: package

package: build
	cd $(BUILD) && cpack -G DEB
