# What to tell a user who may not open the switcher or a serial port.
# AccessAdviceWin32.cpp is its Windows form (cmake/Windows.cmake).
target_sources(mq5830core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AccessAdvice.cpp)
