# web_figures: mq5830d's HTTP API (PUT to acknowledged answer against the network link's
# floor) and its page's first paint in Debian's chromium.
if(TARGET mq5830d)
    find_package(Boost 1.81 REQUIRED)
    add_executable(web_figures
        ${CMAKE_CURRENT_LIST_DIR}/web_figures.cpp
        ${PROJECT_SOURCE_DIR}/tests/server/MqttTestRig.cpp)
    target_include_directories(web_figures PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/server)
    pkg_check_modules(BENCH_WEB_MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
    target_link_libraries(web_figures PRIVATE mq5830core Boost::headers PkgConfig::BENCH_WEB_MOSQUITTO Threads::Threads)
    target_compile_definitions(web_figures PRIVATE MQ5830D_PATH="$<TARGET_FILE:mq5830d>"
        MQ5830_WEB_ROOT_DIR="${PROJECT_SOURCE_DIR}/src/web/www" WEB_PAGE_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tests/web/page"
        WEB_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}")
    add_dependencies(web_figures mq5830d)
    mq5830_warnings(web_figures)
endif()
