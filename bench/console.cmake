if(TARGET kestrova_console)
  add_executable(console_bench console_bench.cpp)
  target_link_libraries(console_bench PRIVATE kestrova_console benchmark::benchmark benchmark::benchmark_main util)
endif()

# Streaming text through the real program: bytes to its terminal per byte received.
if(TARGET kestrova)
  add_executable(screen_stream_bench screen_stream_bench.cpp)
  target_link_libraries(screen_stream_bench PRIVATE util)
  target_compile_definitions(screen_stream_bench PRIVATE KESTROVA_BINARY="$<TARGET_FILE:kestrova>")
  add_dependencies(screen_stream_bench kestrova)
endif()
