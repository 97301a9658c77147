# The gzdecompress target holds the library against bare zlib calls.
if(TARGET gzdecompress_fuzzer)
  target_link_libraries(gzdecompress_fuzzer PRIVATE ZLIB::ZLIB)
endif()
# The codepage target holds every SIMD level of the internal UTF codec
# against its portable code, so the codec's sources are built into it.
if(TARGET codepage_fuzzer)
  target_sources(codepage_fuzzer PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/text/utf_codec.cc
    ${CMAKE_SOURCE_DIR}/platform/text/utf_codec_x86.cc
    ${CMAKE_SOURCE_DIR}/platform/text/utf_codec_avx512.cc)
  target_include_directories(codepage_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/platform)
endif()
