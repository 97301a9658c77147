# dataencode_bench also times the internal block ciphers (the DES block
# function and the portable AES path) through their internal headers.
if(TARGET dataencode_bench)
  target_include_directories(dataencode_bench PRIVATE ${CMAKE_SOURCE_DIR})
endif()

# Benchmarks that serve their resources from a local nginx started from the
# HTTP tests' config (tests/support), and the huge-page hint they measure.
foreach(bench http_bench download_bench)
  if(TARGET ${bench})
    target_link_libraries(${bench} PRIVATE kxrecordingserver)
    target_sources(${bench} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/nginx_server.cc
      ${CMAKE_SOURCE_DIR}/tests/support/spawned_program.cc
      ${CMAKE_SOURCE_DIR}/tests/support/spawned_program_posix.cc
      ${CMAKE_SOURCE_DIR}/tests/support/scratch_folder.cc)
    target_compile_definitions(${bench} PRIVATE
      KX_NGINX_CONFIG="${CMAKE_SOURCE_DIR}/tests/http/nginx_test.conf")
  endif()
endforeach()
if(TARGET http_bench)
  # The hint is internal to the library; its internal archive holds it.
  target_include_directories(http_bench PRIVATE ${CMAKE_SOURCE_DIR}/platform)
endif()

# json_bench times jsoncpp and the library through the twin report programs
# (jsoncpp and the library cannot share a program) and RapidJSON (headers
# only) itself; build the twins here too when the tests are not built.
if(TARGET json_bench)
  if(NOT TARGET json_oracle)
    pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
    add_executable(json_oracle ${CMAKE_SOURCE_DIR}/tests/json/json_twin_main.cc)
    target_compile_definitions(json_oracle PRIVATE KX_TWIN_USES_JSONCPP)
    target_compile_options(json_oracle PRIVATE -Wno-deprecated-declarations)
    target_link_libraries(json_oracle PRIVATE PkgConfig::JSONCPP)
    add_executable(json_twin ${CMAKE_SOURCE_DIR}/tests/json/json_twin_main.cc)
    target_link_libraries(json_twin PRIVATE kxkernel)
  endif()
  find_package(RapidJSON REQUIRED)
  target_include_directories(json_bench SYSTEM PRIVATE ${RapidJSON_INCLUDE_DIRS} ${RAPIDJSON_INCLUDE_DIRS})
  add_dependencies(json_bench json_oracle json_twin)
  target_compile_definitions(json_bench PRIVATE KX_JSON_ORACLE="$<TARGET_FILE:json_oracle>"
    KX_JSON_TWIN="$<TARGET_FILE:json_twin>" KX_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
endif()
