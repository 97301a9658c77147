# Installs the library into a temporary prefix and builds and runs consumer/
# against it with find_package, and compiles a file against the pkg-config file.
add_test(NAME packaging.find_package_consumer
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR}
    -DWORK_DIR=${CMAKE_BINARY_DIR}/packaging-test
    -P ${CMAKE_CURRENT_LIST_DIR}/packaging_test.cmake)
set_tests_properties(packaging.find_package_consumer PROPERTIES TIMEOUT 600)
