# The fault table and the life-cycle stress: every link against a scripted switcher.
mq5830_test(fault_tests
    ${CMAKE_CURRENT_LIST_DIR}/faults_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_gone_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_threshold_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_lifecycle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_input_test.cpp
)
# The network rows again, with the link on the event loop the server runs it on.
add_test(NAME fault_tests_tcp_on_loop COMMAND fault_tests --gtest_filter=*/Tcp:Net*:*/Net*)
set_tests_properties(fault_tests_tcp_on_loop PROPERTIES ENVIRONMENT MQ5830_NET_ON_LOOP=1 TIMEOUT 900)
