# The gzip tests hold the library against bare zlib calls.
target_link_libraries(kxtest_zip PRIVATE ZLIB::ZLIB)
