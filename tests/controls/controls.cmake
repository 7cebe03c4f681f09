# Pixel tests of the owner-drawn controls, painted off screen.
mq5830_test(controls_test
    ${CMAKE_CURRENT_LIST_DIR}/ControlsTestApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bit_button_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gradient_progress_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sx_group_box_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transparent_static_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resource_images_test.cpp)
target_link_libraries(controls_test PRIVATE mq5830controls Qt6::Widgets)
