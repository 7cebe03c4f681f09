# link_figures: end-to-end figures of the links against the simulator, their idle cost,
# the calls that wait for a worker, and the panel's start-up under Xvfb.
add_executable(link_figures
    ${CMAKE_CURRENT_LIST_DIR}/link_figures_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_figures_rig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_figures_stats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_figures_switch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_figures_idle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_figures_close.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_figures_startup.cpp
    ${PROJECT_SOURCE_DIR}/tests/ConnectionEvents.cpp)
target_include_directories(link_figures PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(link_figures PRIVATE mq5830core Threads::Threads)
mq5830_warnings(link_figures)

# The start-up figure watches the panel through its own X client (Xlib and DAMAGE).
pkg_check_modules(BENCH_X11 IMPORTED_TARGET x11 xdamage)
if(BENCH_X11_FOUND)
    target_link_libraries(link_figures PRIVATE PkgConfig::BENCH_X11)
    target_compile_definitions(link_figures PRIVATE MQ5830_BENCH_X11=1)
else()
    target_compile_definitions(link_figures PRIVATE MQ5830_BENCH_X11=0)
endif()
# Gives the panel the rig starts settings of its own, with the loopback address kept.
target_compile_definitions(link_figures PRIVATE
    MQ5830_SEED_SETTINGS="${PROJECT_SOURCE_DIR}/scripts/seed-panel-settings.sh"
    MQ5830_WITH_XVFB="${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh")
if(TARGET mq5830-panel)
    target_compile_definitions(link_figures PRIVATE MQ5830_PANEL_EXE="$<TARGET_FILE:mq5830-panel>")
    add_dependencies(link_figures mq5830-panel)
endif()
