# The serial link against pseudo-terminals (the test's own and the simulated switcher's),
# and the serial port listing.
mq5830_test(serial_link_test ${CMAKE_CURRENT_LIST_DIR}/serial_link_test.cpp)
mq5830_test(serial_sim_test ${CMAKE_CURRENT_LIST_DIR}/serial_sim_test.cpp)
mq5830_test(serial_list_test ${CMAKE_CURRENT_LIST_DIR}/serial_list_test.cpp)
