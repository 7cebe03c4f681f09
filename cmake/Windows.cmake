# The Windows build: the core library (protocol, links, simulated switcher) on the Win32
# forms of the platform seams in src/platform/win32, mq5830ctl.exe, mq5830-sim.exe, and the
# test programs that `make test` runs under Wine (mk/windows.mk), and the panel's window as a
# native Win32 dialog (src/app/win32; no Qt). Included from the top-level CMakeLists.txt when the toolchain is
# cmake/mingw-w64.cmake.
set(MQ5830_SRC ${PROJECT_SOURCE_DIR}/src)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# Header-only libraries of the build machine, seen through a folder of their own so that
# the cross-compiler never meets the rest of /usr/include.
set(MQ5830_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${MQ5830_HOST_HEADERS})
foreach(dir CLI nlohmann)
    if(EXISTS /usr/include/${dir} AND NOT EXISTS ${MQ5830_HOST_HEADERS}/${dir})
        file(CREATE_LINK /usr/include/${dir} ${MQ5830_HOST_HEADERS}/${dir} SYMBOLIC)
    endif()
endforeach()
add_library(mq5830_cli11 INTERFACE)
target_include_directories(mq5830_cli11 SYSTEM INTERFACE ${MQ5830_HOST_HEADERS})
add_library(CLI11::CLI11 ALIAS mq5830_cli11)

# --- the core ---------------------------------------------------------------------------
file(GLOB MQ5830_WIN_PROTOCOL CONFIGURE_DEPENDS ${MQ5830_SRC}/protocol/*.cpp)
file(GLOB MQ5830_WIN_LINKS CONFIGURE_DEPENDS ${MQ5830_SRC}/links/*.cpp)
# The access advice has its Windows form beside it (AccessAdviceWin32.cpp).
list(REMOVE_ITEM MQ5830_WIN_LINKS ${MQ5830_SRC}/links/AccessAdvice.cpp)
# The network link on the server's epoll loop: the server is Linux only.
list(REMOVE_ITEM MQ5830_WIN_LINKS ${MQ5830_SRC}/links/NetLoopPort.cpp)
file(GLOB MQ5830_WIN_PLATFORM CONFIGURE_DEPENDS ${MQ5830_SRC}/platform/win32/*.cpp)
file(GLOB MQ5830_WIN_SIM CONFIGURE_DEPENDS ${MQ5830_SRC}/sim/*.cpp)
# The pseudo-terminal front end is Linux-only; the TCP front end has its Windows form. The
# front ends on one epoll loop serve the server's simulated switchers: Linux only too.
list(REMOVE_ITEM MQ5830_WIN_SIM ${MQ5830_SRC}/sim/SimPty.cpp ${MQ5830_SRC}/sim/SimTcpServer.cpp
     ${MQ5830_SRC}/sim/SimWrite.cpp ${MQ5830_SRC}/sim/SimTcpHub.cpp)

add_library(mq5830core STATIC
    ${MQ5830_WIN_PROTOCOL}
    ${MQ5830_WIN_LINKS}
    ${MQ5830_SRC}/platform/Pause.cpp
    ${MQ5830_SRC}/platform/WorkerThread.cpp
    ${MQ5830_SRC}/platform/LinkTiming.cpp
    ${MQ5830_SRC}/platform/SerialPortRules.cpp
    ${MQ5830_SRC}/platform/HidBackend.cpp
    ${MQ5830_SRC}/platform/DeviceMonitor.cpp
    ${MQ5830_SRC}/platform/SocketLoopbackGuard.cpp
    ${MQ5830_SRC}/platform/HostLookup.cpp
    ${MQ5830_WIN_PLATFORM}
    ${MQ5830_WIN_SIM}
)
target_include_directories(mq5830core PUBLIC ${MQ5830_SRC})
target_link_libraries(mq5830core PUBLIC ws2_32 setupapi hid)
mq5830_warnings(mq5830core)

# --- the tools --------------------------------------------------------------------------
add_subdirectory(tools/mq5830ctl)
if(EXISTS ${PROJECT_SOURCE_DIR}/tools/mq5830-sim/CMakeLists.txt)
    add_subdirectory(tools/mq5830-sim)
endif()

# --- the panel's window: the controller (src/panel) under a Win32 dialog ---------------------
add_subdirectory(src/panel)
add_subdirectory(src/app)  # the shared texts, and the Win32 window in src/app/win32
add_subdirectory(packaging/windows)

# --- the tests --------------------------------------------------------------------------
if(MQ5830_TESTS)
    # GoogleTest from Debian's sources, built with this toolchain (it names its targets
    # GTest::gtest, GTest::gtest_main and GTest::gmock itself).
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_subdirectory(tests/platform/win32)
    add_subdirectory(tests/app/win32)
    add_subdirectory(tests/controls/win32)
endif()
