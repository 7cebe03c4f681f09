# The network link.
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NetPort.cpp)
# The network link on the server's event loop.
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NetLoopPort.cpp)
