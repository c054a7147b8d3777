# File transfer: CRCs, framing tables, the engines against scripted lines, against lrzsz
# over pseudo-terminals (Zmodem and the Xmodem family) and C-Kermit (Kermit) and through the virtual modem's
# noise, the session window and the commands. tests/win32/ builds the same sources but
# the pseudo-terminal and fork ones (zmodem_pty_test, xmodem_fork_test, kermit_pty_test).
kestrova_test(transfer_test
  SOURCES transfer/crc_test.cpp transfer/transfer_fixture.cpp transfer/zmodem_frames_test.cpp transfer/zmodem_engine_test.cpp
          transfer/transfer_commands_test.cpp transfer/xmodem_test.cpp transfer/zmodem_vmodem_test.cpp
          transfer/zmodem_pty_test.cpp transfer/xmodem_fork_test.cpp transfer/kermit_pty_test.cpp transfer/kermit_packets_test.cpp
  LIBS kestrova_ui kestrova_program_test kestrova_e2e_support kestrova_key_script kestrova_lrzsz_peer)
target_compile_definitions(transfer_test PRIVATE VMODEM_BINARY="$<TARGET_FILE:vmodem>")
add_dependencies(transfer_test vmodem)
