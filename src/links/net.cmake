# The network link.
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NetPort.cpp)
# The socket steps both network links take.
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NetSocketSteps.cpp)
# The network link on the server's event loop.
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NetLoopPort.cpp)
