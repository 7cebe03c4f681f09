# server_figures: mq5830d with 1, 100 and 1000 simulated switchers over TCP through a real
# mosquitto; the server, the simulators and the broker are processes of their own.
if(TARGET mq5830d)
    add_executable(server_figures
        ${CMAKE_CURRENT_LIST_DIR}/server_figures.cpp
        ${CMAKE_CURRENT_LIST_DIR}/exchange_floor.cpp
        ${CMAKE_CURRENT_LIST_DIR}/link_figures_stats.cpp
        ${PROJECT_SOURCE_DIR}/tests/server/MqttTestRig.cpp)
    target_include_directories(server_figures PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/server)
    pkg_check_modules(BENCH_MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
    target_link_libraries(server_figures PRIVATE mq5830core PkgConfig::BENCH_MOSQUITTO Threads::Threads)
    target_compile_definitions(server_figures PRIVATE MQ5830D_PATH="$<TARGET_FILE:mq5830d>")
    add_dependencies(server_figures mq5830d)
    mq5830_warnings(server_figures)
endif()
