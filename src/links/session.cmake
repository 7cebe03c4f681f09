# What the three links share (the worker skeleton, the frame tap) and the link session
# that opens and closes them.
target_sources(mq5830core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LinkPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkSession.cpp
)
