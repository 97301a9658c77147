# The JSON oracle: the same report program built against the installed
# jsoncpp (never against the library) and against the library, for
# oracle_test.cc, which runs both over the same documents.
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)

add_executable(json_oracle ${CMAKE_CURRENT_LIST_DIR}/json_twin_main.cc)
target_compile_definitions(json_oracle PRIVATE KX_TWIN_USES_JSONCPP)
target_compile_options(json_oracle PRIVATE -Wno-deprecated-declarations)
target_link_libraries(json_oracle PRIVATE PkgConfig::JSONCPP)

add_executable(json_twin ${CMAKE_CURRENT_LIST_DIR}/json_twin_main.cc)
target_link_libraries(json_twin PRIVATE kxkernel)

if(TARGET kxtest_json)
  add_dependencies(kxtest_json json_oracle json_twin)
  target_compile_definitions(kxtest_json PRIVATE
    KX_JSON_ORACLE="$<TARGET_FILE:json_oracle>" KX_JSON_TWIN="$<TARGET_FILE:json_twin>")
endif()
