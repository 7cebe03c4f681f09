# The Debian package: package_test.sh makes it with cpack from this build tree into a folder
# of its own, unpacks it into a scratch root and checks the files, the dependencies, the
# maintainer scripts and the validators' verdict. It packs what the build made, so it
# needs the whole tree built (make test builds it first). A sanitizer build is no product
# to package.
if(TARGET mq5830-panel AND TARGET mq5830ctl AND TARGET mq5830-sim AND TARGET mq5830-help
   AND NOT MQ5830_SANITIZE)
    add_test(NAME package_deb
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_test.sh
                     ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package-test)
    set_tests_properties(package_deb PROPERTIES TIMEOUT 600)
endif()
