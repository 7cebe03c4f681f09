# The network link: its socket seam, the link against a scripted device end, and full
# exchanges with the simulated switcher.
mq5830_test(net_link_test
    ${CMAKE_CURRENT_LIST_DIR}/NetTestPeer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_socket_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_port_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_sim_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_loop_test.cpp
)
