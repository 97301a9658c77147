# Benchmarks that serve their resources from the loopback recording server
# (tests/support).
foreach(bench http_bench download_bench)
  if(TARGET ${bench})
    target_sources(${bench} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/recording_http_server.cc)
  endif()
endforeach()
