kestrova_test(e2e_harness_test
  SOURCES e2e/harness_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(e2e_harness_test PRIVATE
  KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>")
add_dependencies(e2e_harness_test kestrova vmodem)

kestrova_test(terminal_window_test
  SOURCES e2e/terminal_window_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(terminal_window_test PRIVATE KESTROVA_BINARY="$<TARGET_FILE:kestrova>")
add_dependencies(terminal_window_test kestrova)

kestrova_test(demo_dial_e2e_test
  SOURCES e2e/demo_dial_e2e_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(demo_dial_e2e_test PRIVATE
  KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>" DEMO_DIR="${PROJECT_SOURCE_DIR}/demo")
add_dependencies(demo_dial_e2e_test kestrova vmodem)

kestrova_test(device_tmux_test
  SOURCES e2e/device_tmux_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(device_tmux_test PRIVATE KESTROVA_BINARY="$<TARGET_FILE:kestrova>")
add_dependencies(device_tmux_test kestrova)

# What today's hosts send (UTF-8, 24-bit colour) and any window size, in tmux.
kestrova_test(fidelity_e2e_test
  SOURCES e2e/fidelity_e2e_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(fidelity_e2e_test PRIVATE
  KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>")
add_dependencies(fidelity_e2e_test kestrova vmodem)

# vttest as the host of the real program in tmux: its screens checked against its texts.
kestrova_test(vttest_e2e_test
  SOURCES e2e/vttest_e2e_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(vttest_e2e_test PRIVATE
  KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>")
add_dependencies(vttest_e2e_test kestrova vmodem)

kestrova_test(line_e2e_test
  SOURCES e2e/line_e2e_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(line_e2e_test PRIVATE
  KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>")
add_dependencies(line_e2e_test kestrova vmodem)

kestrova_test(network_e2e_test
  SOURCES e2e/network_e2e_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(network_e2e_test PRIVATE
  KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>")
add_dependencies(network_e2e_test kestrova vmodem)

kestrova_test(ssh_e2e_test
  SOURCES e2e/ssh_e2e_test.cpp
  LIBS kestrova_e2e_support kestrova_ssh_test_server)
target_compile_definitions(ssh_e2e_test PRIVATE
  KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>")
add_dependencies(ssh_e2e_test kestrova vmodem)

# Streamed lines scrolled by the flush, against the same bytes in a plain tmux window.
kestrova_test(scrolling_e2e_test
  SOURCES e2e/scrolling_e2e_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(scrolling_e2e_test PRIVATE
  KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>")
add_dependencies(scrolling_e2e_test kestrova vmodem)

# A real board's console: U-Boot on qemu's virtual ARM board, loaded by Ymodem, Xmodem and Kermit.
kestrova_test(board_console_e2e_test
  SOURCES e2e/board_console_e2e_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(board_console_e2e_test PRIVATE KESTROVA_BINARY="$<TARGET_FILE:kestrova>")
add_dependencies(board_console_e2e_test kestrova)
