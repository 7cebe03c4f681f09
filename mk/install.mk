# `make install`: build everything and install the panel, the tools, the server with its
# unit (ExecStart under PREFIX), the help documents, the desktop entry, the icon and the
# udev rules under PREFIX (DESTDIR is honoured; run it with sudo for a system prefix). The
# server's example /etc/mq5830/mq5830d.toml is installed only where none is yet.
# `make install-udev` (as root) puts the udev rule where udev reads it and reloads it.
PREFIX ?= /usr/local

.PHONY: install install-udev

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

install-udev:
	install -D -m 0644 packaging/70-mq5830.rules /etc/udev/rules.d/70-mq5830.rules
	udevadm control --reload-rules && udevadm trigger --subsystem-match=hidraw
