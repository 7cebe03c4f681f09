# The simulated switcher's core, its TCP front ends (a thread each, or many on one loop) and
# its pseudo-terminal front end.
target_sources(mq5830core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SimFrame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimFrameReceiver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimFrameRecord.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimScenarios.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimSwitcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimTcpServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimTcpHub.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimPty.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimWrite.cpp
)
