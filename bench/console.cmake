if(TARGET kestrova_console)
  add_executable(console_bench console_bench.cpp)
  target_link_libraries(console_bench PRIVATE kestrova_console benchmark::benchmark benchmark::benchmark_main util)
endif()
