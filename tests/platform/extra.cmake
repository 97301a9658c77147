# The conformance suite's own helpers: the row checks and the scratch folder,
# shared with the Windows build (cmake/windows_conformance.cmake).
target_sources(kxtest_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/conformance_rows.cc
  ${CMAKE_CURRENT_LIST_DIR}/conformance_files.cc)
