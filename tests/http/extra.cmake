# The TLS variant of the recording server (tests/support) needs libssl.
find_package(OpenSSL REQUIRED)
target_link_libraries(kxtestsupport PUBLIC OpenSSL::SSL)
