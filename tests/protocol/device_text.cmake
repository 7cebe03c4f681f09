# The escaping of device text for terminals and JSON.
mq5830_test(device_text_tests ${CMAKE_CURRENT_LIST_DIR}/device_text_test.cpp)
