# dataencode_bench also times the internal block ciphers (the DES block
# function and the portable AES path), so their sources are built into it.
if(TARGET dataencode_bench)
  target_sources(dataencode_bench PRIVATE
    ${CMAKE_SOURCE_DIR}/dataencode/des_context.cc
    ${CMAKE_SOURCE_DIR}/dataencode/aes_cipher.cc
    ${CMAKE_SOURCE_DIR}/dataencode/aes_ni.cc)
  target_include_directories(dataencode_bench PRIVATE ${CMAKE_SOURCE_DIR})
endif()

# Benchmarks that serve their resources from the loopback recording server
# (tests/support).
foreach(bench http_bench download_bench)
  if(TARGET ${bench})
    target_sources(${bench} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/recording_http_server.cc)
  endif()
endforeach()
