# File transfer: CRCs, framing tables, the engines against scripted lines and against
# lrzsz over pseudo-terminals (Zmodem and the Xmodem family), the session window and the commands.
kestrova_test(transfer_test
  SOURCES transfer/crc_test.cpp transfer/transfer_fixture.cpp transfer/zmodem_frames_test.cpp transfer/zmodem_engine_test.cpp transfer/transfer_commands_test.cpp transfer/xmodem_test.cpp
  LIBS kestrova_transfer)
