# What the three links share (the worker skeleton, the frame tap) and the connection that
# owns one switcher's protocol state and opens and closes its links.
target_sources(mq5830core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LinkPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkKinds.cpp
)
