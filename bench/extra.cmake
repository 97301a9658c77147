# Benchmarks that serve their resources over loopback use the project's
# recording server (tests/support).
foreach(bench download_bench)
  if(TARGET ${bench})
    target_sources(${bench} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/recording_http_server.cc)
  endif()
endforeach()
