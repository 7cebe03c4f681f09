# The HID device seam: backend selection and the hidapi (hidraw) backend.
target_sources(mq5830core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/HidBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HidapiBackend.cpp
)
