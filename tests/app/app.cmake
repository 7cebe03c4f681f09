# The main window against the simulated switcher (offscreen), the switches and options,
# and the built program under a virtual display.
mq5830_test(app_window_test
    ${CMAKE_CURRENT_LIST_DIR}/PanelFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/connect_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reconnect_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/look_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/switches_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/help_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ip_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp)
target_link_libraries(app_window_test PRIVATE mq5830app)
target_include_directories(app_window_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(app_window_test PROPERTIES AUTOMOC ON)

mq5830_test(app_smoke_test ${CMAKE_CURRENT_LIST_DIR}/smoke_test.cpp)
target_link_libraries(app_smoke_test PRIVATE Qt6::Gui)
target_compile_definitions(app_smoke_test PRIVATE MQ5830_PANEL_EXE="$<TARGET_FILE:mq5830-panel>"
    MQ5830_SEED_SETTINGS="${PROJECT_SOURCE_DIR}/scripts/seed-panel-settings.sh"
    MQ5830_WITH_XVFB="${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh")
add_dependencies(app_smoke_test mq5830-panel)
