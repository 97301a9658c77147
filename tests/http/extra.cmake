if(WIN32)
  # The WinHTTP rows call the system's WinHTTP itself; the TLS tests put
  # their certificate into the user's Root store (tests/support).
  target_link_libraries(kxtest_http PRIVATE winhttp)
  target_link_libraries(kxtestsupport PUBLIC crypt32)
endif()
