# mq5830ctl against the simulated switcher (as a child process over TCP and a
# pseudo-terminal, and in-process over the simulated HID device), and the help documents.
if(TARGET mq5830ctl)
    mq5830_test(ctl_tests
        ${CMAKE_CURRENT_LIST_DIR}/ctl_tool_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ctl_parts_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ctl_device_text_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ToolRunner.cpp
    )
    target_link_libraries(ctl_tests PRIVATE mq5830ctl-parts)
    target_compile_definitions(ctl_tests PRIVATE MQ5830CTL_PATH="$<TARGET_FILE:mq5830ctl>"
        MQ5830CTL_BASH_COMPLETION="${PROJECT_SOURCE_DIR}/tools/mq5830ctl/completion/mq5830ctl.bash")
    add_dependencies(ctl_tests mq5830ctl)
endif()

if(TARGET mq5830-help)
    mq5830_test(help_tests
        ${CMAKE_CURRENT_LIST_DIR}/help_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ToolRunner.cpp
    )
    target_compile_definitions(help_tests PRIVATE
        MQ5830_HELP_DIR="${MQ5830_HELP_DIR}"
        MQ5830_HELPGEN_PATH="$<TARGET_FILE:mq5830-helpgen>")
    add_dependencies(help_tests mq5830-help)
endif()
