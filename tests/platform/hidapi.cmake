# The hidapi backend against a scripted hidapi: the backend's source and the stand-in that
# defines the hidapi functions, without the core library and without libhidapi.
add_executable(hidapi_backend_test
    ${CMAKE_CURRENT_LIST_DIR}/hidapi_backend_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hidapi_script.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/HidapiBackend.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/Event.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/WaitSet.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/SocketLoopbackGuard.cpp  # the loopback guard
)
target_include_directories(hidapi_backend_test PRIVATE
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR}
    ${HIDAPI_INCLUDE_DIRS})
target_link_libraries(hidapi_backend_test PRIVATE
    mq5830_loopback_guard GTest::gtest GTest::gtest_main Threads::Threads)
set_target_properties(hidapi_backend_test PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
mq5830_warnings(hidapi_backend_test)
gtest_discover_tests(hidapi_backend_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
