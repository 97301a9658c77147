# The block ciphers are internal to the library; their known-answer tests drive
# them directly through their internal headers.
target_include_directories(kxtest_dataencode PRIVATE ${CMAKE_SOURCE_DIR})
if(WIN32)
  # The DLL does not export them: the test program carries its own copy.
  target_sources(kxtest_dataencode PRIVATE
    ${CMAKE_SOURCE_DIR}/dataencode/aes_cipher.cc
    ${CMAKE_SOURCE_DIR}/dataencode/aes_ni.cc
    ${CMAKE_SOURCE_DIR}/dataencode/des_context.cc)
endif()
