# The virtual modem, driven over its pseudo-terminal.
kestrova_test(vmodem_test
  SOURCES vmodem/vmodem_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(vmodem_test PRIVATE VMODEM_BINARY="$<TARGET_FILE:vmodem>" DEMO_DIR="${PROJECT_SOURCE_DIR}/demo")
add_dependencies(vmodem_test vmodem)
