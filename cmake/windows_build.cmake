# The Windows x64 build (mingw-w64, cmake/mingw-w64-x86_64.cmake): the
# conformance suite of tests/platform against the real Win32 API, run under
# Wine by ctest. GoogleTest is built from Debian's sources.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_testing()
include(GoogleTest)

file(GLOB KX_CONFORMANCE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/*_test.cc)
add_executable(kxtest_platform ${KX_CONFORMANCE_TESTS}
  ${CMAKE_SOURCE_DIR}/tests/platform/conformance_rows.cc
  ${CMAKE_SOURCE_DIR}/tests/platform/conformance_files.cc
  ${CMAKE_SOURCE_DIR}/tests/platform/recording_peer.cc
  ${CMAKE_SOURCE_DIR}/tests/platform/internet_calls.cc)
target_compile_definitions(kxtest_platform PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_include_directories(kxtest_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(kxtest_platform PRIVATE -Wall -Wextra -Wno-unused-parameter)
target_link_libraries(kxtest_platform PRIVATE gtest gtest_main winhttp wininet ws2_32)
gtest_discover_tests(kxtest_platform DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 600 LABELS conformance)
