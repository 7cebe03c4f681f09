# The device-removal monitor of the window (udev's hidraw events).
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET GLOBAL libudev)
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DeviceMonitor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceMonitorUdev.cpp)
target_link_libraries(mq5830core PUBLIC PkgConfig::UDEV)
