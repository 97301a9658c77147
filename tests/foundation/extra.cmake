# The packaging check serves the Linux shared object.
if(NOT WIN32)
  # Installs the library into a temporary prefix and builds and runs consumer/
  # against it with find_package, and compiles a file against the pkg-config file.
  add_test(NAME packaging.find_package_consumer
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/packaging-test -DSANITIZE=${KX_SANITIZE}
      -P ${CMAKE_CURRENT_LIST_DIR}/packaging_test.cmake)
  set_tests_properties(packaging.find_package_consumer PROPERTIES TIMEOUT 600)
endif()

# The probe that loads a copy of the library on its own (see module_test.cc).
if(WIN32)
  set(probe_loader ${CMAKE_SOURCE_DIR}/tests/support/loaded_module_win.cc)
else()
  set(probe_loader ${CMAKE_SOURCE_DIR}/tests/support/loaded_module_posix.cc)
endif()
add_executable(kx_module_probe ${CMAKE_CURRENT_LIST_DIR}/module_probe.cc ${probe_loader})
target_include_directories(kx_module_probe PRIVATE ${CMAKE_SOURCE_DIR}/include
  ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kx_module_probe PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(kxtest_shared_object kx_module_probe)
target_compile_definitions(kxtest_shared_object PRIVATE
  KX_MODULE_PROBE="$<TARGET_FILE:kx_module_probe>")
if(KX_SANITIZE)
  # The probe reads the chain's entries without the library's type information.
  target_compile_options(kx_module_probe PRIVATE -fno-sanitize=vptr)
endif()

# The codec tests drive every SIMD level of the internal UTF codec directly.
# On Linux the test links the library's internal archive, which holds it; the
# Windows DLL hides it, so there its sources are built into the test program.
if(WIN32)
  target_sources(kxtest_foundation PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/text/utf_codec.cc
    ${CMAKE_SOURCE_DIR}/platform/text/utf_codec_x86.cc
    ${CMAKE_SOURCE_DIR}/platform/text/utf_codec_avx512.cc)
endif()
target_include_directories(kxtest_foundation PRIVATE ${CMAKE_SOURCE_DIR}/platform)
