# The simulated switcher: its answers byte for byte, and every scenario over TCP and the
# pseudo-terminal.
mq5830_test(sim_tests
    ${CMAKE_CURRENT_LIST_DIR}/switcher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/front_end_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tcp_hub_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scenario_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimClient.cpp
)
# The program test runs the real mq5830-sim.
target_sources(sim_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp)
target_compile_definitions(sim_tests PRIVATE MQ5830_SIM_PROGRAM="$<TARGET_FILE:mq5830-sim>")
add_dependencies(sim_tests mq5830-sim)
