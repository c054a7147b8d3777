# Zmodem, 1k-Xmodem and Ymodem both ways against lrzsz over pseudo-terminals, as ratios.
if(TARGET kestrova_transfer)
  add_executable(transfer_bench transfer_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/transfer/transfer_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp)
  target_include_directories(transfer_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/transfer ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(transfer_bench PRIVATE kestrova_transfer util benchmark::benchmark)
endif()
