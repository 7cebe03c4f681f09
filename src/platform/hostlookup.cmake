# The network link's name lookup (a host name into an IPv4 address).
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HostLookup.cpp)
