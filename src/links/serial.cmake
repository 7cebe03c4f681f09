# The serial link and the serial port listing.
target_sources(mq5830core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SerialPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialPortList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialPortRules.cpp
)
