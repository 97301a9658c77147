# The gzdecompress target holds the library against bare zlib calls.
if(TARGET gzdecompress_fuzzer)
  target_link_libraries(gzdecompress_fuzzer PRIVATE ZLIB::ZLIB)
endif()
# The codepage target holds every SIMD level of the internal UTF codec
# against its portable code (the library's internal archive holds the codec).
if(TARGET codepage_fuzzer)
  target_include_directories(codepage_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/platform)
endif()
