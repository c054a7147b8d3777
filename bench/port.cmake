# Serial port: line-to-consumer throughput over a pseudo-terminal, idle reader cost.
add_executable(port_bench port_bench.cpp)
target_link_libraries(port_bench PRIVATE kestrova_port util benchmark::benchmark)
