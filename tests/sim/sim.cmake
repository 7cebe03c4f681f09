# The simulated switcher: its answers byte for byte, and every scenario over TCP and the
# pseudo-terminal.
mq5830_test(sim_tests
    ${CMAKE_CURRENT_LIST_DIR}/switcher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/front_end_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scenario_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimClient.cpp
)
