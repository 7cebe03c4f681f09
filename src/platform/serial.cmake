# The serial device seam of the serial link (termios).
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SerialDevice.cpp)
