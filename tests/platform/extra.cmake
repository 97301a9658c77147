# The conformance suite's own helpers (the row checks, the scratch folder, the
# recording HTTP peer), which the Windows build (cmake/windows_build.cmake)
# compiles too.
target_sources(kxtest_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/conformance_rows.cc
  ${CMAKE_CURRENT_LIST_DIR}/conformance_files.cc
  ${CMAKE_CURRENT_LIST_DIR}/recording_peer.cc
  ${CMAKE_CURRENT_LIST_DIR}/internet_calls.cc)
