# Two connections at once, for each pair of link kinds, against two simulated switchers.
mq5830_test(connections_test ${CMAKE_CURRENT_LIST_DIR}/connections_test.cpp)
