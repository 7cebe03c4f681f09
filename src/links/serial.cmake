# The serial link.
target_sources(mq5830core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SerialPort.cpp
)
