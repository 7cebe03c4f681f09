# stall_figures: the longest stall of the panel window's event loop while its links
# connect, close, fail and meet a slow device (the window offscreen, the simulator
# in-process). Needs the Qt panel's library.
if(TARGET mq5830app)
    add_executable(stall_figures ${CMAKE_CURRENT_LIST_DIR}/stall_figures.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/link_figures_stats.cpp)
    target_include_directories(stall_figures PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(stall_figures PRIVATE mq5830app Threads::Threads)
    mq5830_warnings(stall_figures)
endif()
