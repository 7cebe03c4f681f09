# The fault table and the life-cycle stress: every link against a scripted switcher.
set(MQ5830_FAULTS_COMMON
    ${CMAKE_CURRENT_LIST_DIR}/faults_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_fixture.cpp
)
mq5830_test(fault_table_tests
    ${CMAKE_CURRENT_LIST_DIR}/faults_table_test.cpp
    ${MQ5830_FAULTS_COMMON}
)
