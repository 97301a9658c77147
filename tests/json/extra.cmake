# The JSON oracle: the same report program built against the installed
# jsoncpp (never against the library, see oracle/) and against the library
# (json_twin), for oracle_test.cc, which runs both over the same documents.
if(WIN32)
  # The oracle is a Linux program, built with the host's compiler and run as
  # a peer; the twin is a Windows program.
  include(ExternalProject)
  set(oracle_dir ${CMAKE_BINARY_DIR}/json-oracle)
  ExternalProject_Add(json_oracle_host
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/oracle
    BINARY_DIR ${oracle_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    BUILD_BYPRODUCTS ${oracle_dir}/json_oracle
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(oracle_program ${oracle_dir}/json_oracle)
  set(oracle_target json_oracle_host)
else()
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/oracle ${CMAKE_BINARY_DIR}/tests/json-oracle)
  set(oracle_program $<TARGET_FILE:json_oracle>)
  set(oracle_target json_oracle)
endif()

add_executable(json_twin ${CMAKE_CURRENT_LIST_DIR}/json_twin_main.cc)
target_link_libraries(json_twin PRIVATE kxkernel)
if(WIN32)
  target_compile_definitions(json_twin PRIVATE KX_TWIN_REPORTS_ONLY)
endif()

if(TARGET kxtest_json)
  add_dependencies(kxtest_json ${oracle_target} json_twin)
  target_compile_definitions(kxtest_json PRIVATE
    KX_JSON_ORACLE="${oracle_program}" KX_JSON_TWIN="$<TARGET_FILE:json_twin>")
endif()
