if(WIN32)
  # The WinHTTP rows call the system's WinHTTP itself.
  target_link_libraries(kxtest_http PRIVATE winhttp)
else()
  # The TLS variant of the recording server (tests/support) needs libssl.
  find_package(OpenSSL REQUIRED)
  target_link_libraries(kxtestsupport PUBLIC OpenSSL::SSL)
endif()
