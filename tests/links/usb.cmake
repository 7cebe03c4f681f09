# Tests of the USB HID link, against the simulated switcher's virtual HID device.
mq5830_test(usb_link_tests
    ${CMAKE_CURRENT_LIST_DIR}/usb_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usb_report_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usb_open_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usb_exchange_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usb_failure_test.cpp
)
