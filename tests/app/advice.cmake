# The open-error box with the advice for a switcher or port closed to this user.
mq5830_test(app_advice_test
    ${CMAKE_CURRENT_LIST_DIR}/PanelFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/advice_test.cpp)
target_link_libraries(app_advice_test PRIVATE mq5830app)
target_include_directories(app_advice_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(app_advice_test PROPERTIES AUTOMOC ON)
