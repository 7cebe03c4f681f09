# The Debian packages (`make package`, or `cpack -G DEB` in the build tree): one per install
# component of packaging/CMakeLists.txt, all under /usr, from one build:
#   mq5830d       the server, its unit and its configuration (component server; no Qt)
#   mq5830-panel  the panel's window, its help documents and desktop entry (panel)
#   mq5830-tools  mq5830ctl, mq5830-sim and the udev rule of the seat's user (tools)
# Included last from the top-level CMakeLists.txt, once every target and install rule exists.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mq5830)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision: the packages are 1.0.0-1, their changelog packaging/debian/changelog,
# whose source package is mq5830.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE mq5830)
set(CPACK_PACKAGE_VENDOR "The MQ5830 panel authors")
set(mq5830_default_maintainer "The MQ5830 panel authors <mq5830@users.noreply.github.com>")
set(MQ5830_PACKAGE_MAINTAINER "${mq5830_default_maintainer}" CACHE STRING
    "The Maintainer field of the Debian packages")
# A build tree configured before still holds the old placeholder at localhost.
if(MQ5830_PACKAGE_MAINTAINER MATCHES "@localhost")
    set(MQ5830_PACKAGE_MAINTAINER "${mq5830_default_maintainer}" CACHE STRING
        "The Maintainer field of the Debian packages" FORCE)
endif()
set(CPACK_PACKAGE_CONTACT "${MQ5830_PACKAGE_MAINTAINER}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server panel tools)
if(NOT TARGET mq5830-panel)
    list(REMOVE_ITEM CPACK_COMPONENTS_ALL panel)
endif()
if(NOT TARGET mq5830d)
    list(REMOVE_ITEM CPACK_COMPONENTS_ALL server)
endif()
foreach(component server panel tools)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${MQ5830_PACKAGE_OF_${component}})
endforeach()

# The first line of each description is the package's summary.
set(CPACK_DEBIAN_SERVER_DESCRIPTION "MQ5830 signal switchers of a site on an MQTT broker
mq5830d holds one connection to each MQ5830 signal switcher of a site
(serial, USB HID or TCP port 8899) and speaks for them on an MQTT broker:
their routing, state and availability, routing requests, and Home Assistant
discovery. It runs as the hardened systemd unit mq5830d.service, as its own
user in the dialout group; the unit is not enabled until the administrator has
edited /etc/mq5830/mq5830d.toml.")
set(CPACK_DEBIAN_PANEL_DESCRIPTION "control panel for the MQ5830 signal switcher
The MQ5830 routes input A or input B to output C. The panel connects to the
switcher's host unit over a serial port, USB HID (0483:5750) or TCP port 8899,
checks the unit's version, shows which input is routed and switches it with
one click. Includes the Chinese and English help documents and a built-in
simulated switcher to try it without hardware.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line tool and simulator for the MQ5830 signal switcher
mq5830ctl reads and switches an MQ5830 signal switcher from scripts (serial,
USB HID or TCP port 8899), with JSON output and exit codes for each failure;
mq5830-sim is a simulated switcher on TCP, a pseudo-terminal and a virtual
USB device. Includes the udev rule that gives the seat's user access to the
USB switcher, and shell completion for bash and zsh.")

# The desktop entry and the unit are written at install time with the absolute paths of the
# install: with DESTDIR the install sees the final prefix /usr, not CPack's staging folder.
# With DESTDIR, CPack takes the prefix from CPACK_INSTALL_PREFIX, which would otherwise be
# the build's own (/usr/local).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The shared libraries each package's programs link come from dpkg-shlibdeps where it is
# installed (dpkg-dev), with their minimum versions; otherwise they are named here. What
# they do not say: the fonts the panel draws with and the platform plugins without which
# Qt opens no window; the panel's USB access comes with the tools' udev rule.
set(mq5830_panel_depends fonts-liberation fonts-wqy-microhei qt6-qpa-plugins
    "${MQ5830_PACKAGE_OF_tools} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(mq5830_tools_depends)
set(mq5830_server_depends)
find_program(MQ5830_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MQ5830_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(mq5830_base libstdc++6 libgcc-s1 libc6)
    list(APPEND mq5830_panel_depends libqt6widgets6 libqt6gui6 libqt6core6 libhidapi-hidraw0 libserialport0
         libudev1 ${mq5830_base})
    list(APPEND mq5830_tools_depends libhidapi-hidraw0 libserialport0 libudev1 ${mq5830_base})
    list(APPEND mq5830_server_depends libmosquitto1 libtomlplusplus3 libhidapi-hidraw0 libserialport0 libudev1
         libssl3 ${mq5830_base})
endif()
foreach(component server panel tools)
    string(TOUPPER ${component} upper)
    list(JOIN mq5830_${component}_depends ", " CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS)
endforeach()
# Help opens the PDF with the desktop's file opener.
set(CPACK_DEBIAN_PANEL_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PANEL_PACKAGE_SUGGESTS "pdf-viewer")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "mosquitto, mosquitto-clients")

# The maintainer scripts: the tools' reload the udev rules; the server's make its user,
# reload the rules and look after the unit as Debian's helpers do. The server's example
# configuration under /etc is the administrator's once installed (a conffile).
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/tools/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/tools/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/server/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/server/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/server/debian/postrm
    ${CMAKE_CURRENT_LIST_DIR}/server/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
