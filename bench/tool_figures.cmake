# tool_figures: mq5830ctl's status and switch against mq5830-sim, next to a minimal
# reference client of its own (the same frames at the device's pacing).
add_executable(tool_figures ${CMAKE_CURRENT_LIST_DIR}/tool_figures.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/link_figures_stats.cpp)
target_include_directories(tool_figures PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tool_figures PRIVATE Threads::Threads)
mq5830_warnings(tool_figures)
if(TARGET mq5830ctl AND TARGET mq5830-sim)
    target_compile_definitions(tool_figures PRIVATE MQ5830_CTL_EXE="$<TARGET_FILE:mq5830ctl>"
                                                    MQ5830_SIM_EXE="$<TARGET_FILE:mq5830-sim>")
    add_dependencies(tool_figures mq5830ctl mq5830-sim)
endif()
