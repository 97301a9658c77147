# dataencode_bench also times the internal block ciphers (the DES block
# function and the portable AES path) through their internal headers.
if(TARGET dataencode_bench)
  target_include_directories(dataencode_bench PRIVATE ${CMAKE_SOURCE_DIR})
endif()

# Benchmarks that serve their resources from the loopback recording server
# (tests/support).
foreach(bench http_bench download_bench)
  if(TARGET ${bench})
    target_link_libraries(${bench} PRIVATE kxrecordingserver)
  endif()
endforeach()

# json_bench times jsoncpp through the oracle program (the two cannot share a
# program); build it here too when the tests are not built.
if(TARGET json_bench)
  if(NOT TARGET json_oracle)
    pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
    add_executable(json_oracle ${CMAKE_SOURCE_DIR}/tests/json/json_twin_main.cc)
    target_compile_definitions(json_oracle PRIVATE KX_TWIN_USES_JSONCPP)
    target_compile_options(json_oracle PRIVATE -Wno-deprecated-declarations)
    target_link_libraries(json_oracle PRIVATE PkgConfig::JSONCPP)
  endif()
  add_dependencies(json_bench json_oracle)
  target_compile_definitions(json_bench PRIVATE KX_JSON_ORACLE="$<TARGET_FILE:json_oracle>")
endif()
