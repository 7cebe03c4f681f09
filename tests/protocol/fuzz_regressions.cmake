# Replays the receiver fuzzer's seeds and fuzz/regressions (hand-made edge cases and every
# input that once made it fail) with the same scenario runner, in the ordinary (and the
# sanitizer) builds.
mq5830_test(fuzz_regression_tests
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_regressions_test.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/ReceiverScenario.cpp
)
target_include_directories(fuzz_regression_tests PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_definitions(fuzz_regression_tests PRIVATE
    MQ5830_FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz")
