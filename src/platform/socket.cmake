# The network link's socket seam.
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Socket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SocketLoopbackGuard.cpp)
