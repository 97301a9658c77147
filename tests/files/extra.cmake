# The Windows program that holds a file for the share-lock tests
# (tests/support/share_lock_peer_win.cc finds it beside the test program).
if(WIN32)
  add_executable(share_lock_holder ${CMAKE_CURRENT_LIST_DIR}/share_lock_holder.cc)
  target_link_libraries(share_lock_holder PRIVATE shell32)
  add_dependencies(kxtest_files share_lock_holder)
endif()
