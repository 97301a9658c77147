# The block ciphers are internal to the library (hidden symbols); their
# known-answer tests drive them directly, so the cipher sources are compiled
# into the test program as well.
target_sources(kxtest_dataencode PRIVATE
  ${CMAKE_SOURCE_DIR}/dataencode/aes_cipher.cc
  ${CMAKE_SOURCE_DIR}/dataencode/aes_ni.cc
  ${CMAKE_SOURCE_DIR}/dataencode/des_context.cc)
target_include_directories(kxtest_dataencode PRIVATE ${CMAKE_SOURCE_DIR})
