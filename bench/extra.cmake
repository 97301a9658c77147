# http_bench serves its resources from the loopback recording server.
if(TARGET http_bench)
  target_sources(http_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/recording_http_server.cc)
endif()
