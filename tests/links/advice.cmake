# The advice for a user who may not open the switcher or a port, and the serial link's
# open error behind it.
mq5830_test(advice_test ${CMAKE_CURRENT_LIST_DIR}/advice_test.cpp)
