# Zmodem, 1k-Xmodem, Ymodem and Ymodem-g against lrzsz over pseudo-terminals, as ratios of
# five runs; each over the virtual modem paced to 115200 bit/s, as a share of the line; and
# what never dropping a byte costs (line_bench.cpp); Zmodem on a noisy line against lrzsz
# on the same noise (zmodem_noise_bench.cpp).
if(TARGET kestrova_transfer)
  add_executable(transfer_bench transfer_bench.cpp transfer_report.cpp transfer_line_bench.cpp line_bench.cpp
    zmodem_ceiling_bench.cpp zmodem_noise_bench.cpp zmodem_network_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/transfer/transfer_fixture.cpp)
  target_include_directories(transfer_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/transfer)
  target_link_libraries(transfer_bench PRIVATE kestrova_ui kestrova_program_test kestrova_e2e_support kestrova_key_script kestrova_lrzsz_peer
                                               benchmark::benchmark)
  target_compile_definitions(transfer_bench PRIVATE VMODEM_BINARY="$<TARGET_FILE:vmodem>")
  add_dependencies(transfer_bench vmodem)
endif()

# Kermit against C-Kermit: CPU per byte over a pseudo-terminal pair both ways, and the share
# of the paced line (kermit_bench.cpp).
if(TARGET kestrova_transfer)
  add_executable(kermit_bench kermit_bench.cpp ${PROJECT_SOURCE_DIR}/tests/transfer/transfer_fixture.cpp)
  target_include_directories(kermit_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/transfer)
  target_link_libraries(kermit_bench PRIVATE kestrova_ui kestrova_program_test kestrova_e2e_support kestrova_key_script
                                             kestrova_lrzsz_peer benchmark::benchmark)
  target_compile_definitions(kermit_bench PRIVATE VMODEM_BINARY="$<TARGET_FILE:vmodem>")
  add_dependencies(kermit_bench vmodem)
endif()
