# The gzdecompress target holds the library against bare zlib calls.
if(TARGET gzdecompress_fuzzer)
  target_link_libraries(gzdecompress_fuzzer PRIVATE ZLIB::ZLIB)
endif()
