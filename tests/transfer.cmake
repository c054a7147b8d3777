kestrova_test(transfer_test
  SOURCES transfer/crc_test.cpp
  LIBS kestrova_transfer)
