# The server's libFuzzer targets: the payloads and topics it takes from the broker (with the
# JSON it builds from device text), and its configuration loading. Built like the
# receiver's fuzzer (clang, ASan + UBSan), on the server's pure parts only: no MQTT client.
# The configuration reads its link kinds from the links' table (links/LinkKinds.h), whose
# rows name their port classes, so the core is linked as it is, uninstrumented: the
# fuzzers only reach its table and its target readers. `make fuzz-server` runs them
# (mk/server.mk).
pkg_check_modules(TOMLPLUSPLUS_FUZZ REQUIRED IMPORTED_TARGET tomlplusplus)

add_library(mq5830fuzzserver OBJECT
    ${MQ5830_SRC}/server/ServerConfig.cpp
    ${MQ5830_SRC}/server/ServerMessages.cpp
    ${MQ5830_SRC}/protocol/DeviceText.cpp
)
target_include_directories(mq5830fuzzserver PUBLIC ${MQ5830_SRC})
target_compile_options(mq5830fuzzserver PRIVATE -fsanitize=fuzzer-no-link ${MQ5830_FUZZ_FLAGS})
target_link_libraries(mq5830fuzzserver PRIVATE PkgConfig::TOMLPLUSPLUS_FUZZ)
mq5830_warnings(mq5830fuzzserver)
set_target_properties(mq5830fuzzserver PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)

foreach(fuzzer server_payload_fuzzer server_config_fuzzer)
    add_executable(${fuzzer} ${fuzzer}.cpp $<TARGET_OBJECTS:mq5830fuzzserver>)
    target_include_directories(${fuzzer} PRIVATE ${MQ5830_SRC})
    target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer ${MQ5830_FUZZ_FLAGS})
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer ${MQ5830_FUZZ_FLAGS})
    target_link_libraries(${fuzzer} PRIVATE PkgConfig::TOMLPLUSPLUS_FUZZ mq5830core)
    mq5830_warnings(${fuzzer})
    set_target_properties(${fuzzer} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
endforeach()

# The web module's HTTP API (server_web_fuzzer): Beast's parser with the server's limits and
# the routing it decides on, without a socket; the web module's own source, instrumented.
find_package(Boost 1.81 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
add_executable(server_web_fuzzer server_web_fuzzer.cpp ${MQ5830_SRC}/web/WebServer.cpp)
target_include_directories(server_web_fuzzer PRIVATE ${MQ5830_SRC})
target_compile_definitions(server_web_fuzzer PRIVATE BOOST_ASIO_NO_DEPRECATED)
target_compile_options(server_web_fuzzer PRIVATE -fsanitize=fuzzer ${MQ5830_FUZZ_FLAGS})
target_link_options(server_web_fuzzer PRIVATE -fsanitize=fuzzer ${MQ5830_FUZZ_FLAGS})
target_link_libraries(server_web_fuzzer PRIVATE Boost::headers OpenSSL::SSL OpenSSL::Crypto
                      nlohmann_json::nlohmann_json Threads::Threads mq5830core)
mq5830_warnings(server_web_fuzzer)
set_target_properties(server_web_fuzzer PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
