# The Debian package (`make package`, or `cpack -G DEB` in the build tree): everything the
# install rules of packaging/CMakeLists.txt put in place, under /usr. Included last from the
# top-level CMakeLists.txt, once every target and install rule exists.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mq5830)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision: the package is 1.0.0-1, its changelog packaging/debian/changelog.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR "The MQ5830 panel authors")
set(mq5830_default_maintainer "The MQ5830 panel authors <mq5830@users.noreply.github.com>")
set(MQ5830_PACKAGE_MAINTAINER "${mq5830_default_maintainer}" CACHE STRING
    "The Maintainer field of the Debian package")
# A build tree configured before still holds the old placeholder at localhost.
if(MQ5830_PACKAGE_MAINTAINER MATCHES "@localhost")
    set(MQ5830_PACKAGE_MAINTAINER "${mq5830_default_maintainer}" CACHE STRING
        "The Maintainer field of the Debian package" FORCE)
endif()
set(CPACK_PACKAGE_CONTACT "${MQ5830_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for the MQ5830 signal switcher")
set(CPACK_PACKAGE_DESCRIPTION
"The MQ5830 routes input A or input B to output C. The panel connects to the
switcher's host unit over a serial port, USB HID (0483:5750) or TCP port 8899,
checks the unit's version, shows which input is routed and switches it with
one click. mq5830ctl drives the switcher from scripts; mq5830-sim is a
simulated switcher to try both without hardware. mq5830d serves every switcher
of a site on an MQTT broker (systemd unit, Home Assistant discovery). Includes
the Chinese and English help documents and a udev rule that gives the seat's
user access to the USB device.")

# The desktop entry is written at install time with the absolute paths of the install: with
# DESTDIR the install sees the final prefix /usr, not CPack's staging folder. With DESTDIR,
# CPack takes the prefix from CPACK_INSTALL_PREFIX, which would otherwise be the build's
# own (/usr/local).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# What the shared libraries do not say: the fonts the panel draws with and the platform
# plugins without which Qt opens no window. The libraries themselves (libudev among them,
# which the device watch links) come from dpkg-shlibdeps where it is installed (dpkg-dev),
# with their minimum versions; otherwise they are named here.
set(mq5830_depends fonts-liberation fonts-wqy-microhei qt6-qpa-plugins)
find_program(MQ5830_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MQ5830_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    list(APPEND mq5830_depends libqt6widgets6 libqt6gui6 libqt6core6 libhidapi-hidraw0
         libserialport0 libudev1 libstdc++6 libgcc-s1 libc6)
    if(TARGET mq5830d)
        list(APPEND mq5830_depends libmosquitto1 libtomlplusplus3)
    endif()
endif()
list(JOIN mq5830_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Help opens the PDF with the desktop's file opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pdf-viewer")

# The udev rule is reloaded when the package is installed and when it is removed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
# The server's example configuration under /etc is the administrator's once installed.
if(TARGET mq5830d)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/server/conffiles)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
