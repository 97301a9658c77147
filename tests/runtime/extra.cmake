# The analytics test module, in two builds (complete, and one without the
# login and release exports), each named as the installer names the real one,
# and the host program that runs a placed copy of the library.
foreach(variant full partial)
  add_library(kxsensors_module_${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/sensors_module.cc)
  set_target_properties(kxsensors_module_${variant} PROPERTIES
    PREFIX "" OUTPUT_NAME SensorsUpload_x64 SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/sensors_${variant})
endforeach()
target_compile_definitions(kxsensors_module_partial PRIVATE KX_SENSORS_PARTIAL)

# No build rpath: the test always names the library to use with LD_LIBRARY_PATH.
add_executable(kxsensors_host ${CMAKE_CURRENT_LIST_DIR}/sensors_host.cc)
target_link_libraries(kxsensors_host PRIVATE kxkernel)
set_target_properties(kxsensors_host PROPERTIES SKIP_BUILD_RPATH ON)

# The library tests load the modules; the analytics tests (in the program of
# the shared object) also run the host.
foreach(program kxtest_runtime kxtest_shared_object)
  add_dependencies(${program} kxsensors_module_full kxsensors_module_partial kxsensors_host)
  target_compile_definitions(${program} PRIVATE
    KX_SENSORS_MODULE_FULL="$<TARGET_FILE:kxsensors_module_full>"
    KX_SENSORS_MODULE_PARTIAL="$<TARGET_FILE:kxsensors_module_partial>"
    KX_SENSORS_HOST="$<TARGET_FILE:kxsensors_host>")
endforeach()
