# The simulated switcher's virtual HID device.
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SimHidBackend.cpp)
