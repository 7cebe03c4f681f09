# The Debian packages: package_test.sh makes the three with cpack from this build tree into
# a folder of their own, unpacks them into scratch roots and checks the files, the
# dependencies, the unit (its exposure, its command run as far as it runs without systemd),
# the maintainer scripts and the validators' verdict. install_test.sh installs the tree
# under /usr/local into a scratch DESTDIR. Both take what the build made, so they need the
# whole tree built (make test builds it first). A sanitizer build is no product to package.
if(TARGET mq5830-panel AND TARGET mq5830ctl AND TARGET mq5830-sim AND TARGET mq5830-help
   AND TARGET mq5830d AND NOT MQ5830_SANITIZE)
    add_test(NAME package_deb
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_test.sh
                     ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package-test)
    set_tests_properties(package_deb PROPERTIES TIMEOUT 600)
    add_test(NAME install_prefix
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_test.sh
                     ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/install-test)
    set_tests_properties(install_prefix PROPERTIES TIMEOUT 300)
endif()
