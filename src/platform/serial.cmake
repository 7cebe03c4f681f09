# The serial device seam of the serial link (termios), and the serial port listing:
# libserialport's listing, completed by the listing's own rules.
target_sources(mq5830core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SerialDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialPortList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialPortRules.cpp
)
