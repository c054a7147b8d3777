# Scripts: the kestrova table against a scripted far side on a pseudo-terminal pair, the
# limits (Esc, the memory cap, what the sandbox takes away) and the error boxes.
kestrova_test(script_test
  SOURCES script/script_test.cpp modem/modem_fixture.cpp
  LIBS kestrova_app kestrova_program_test kestrova_key_script)
target_include_directories(script_test PRIVATE modem)

# The examples through the real program: the demo board through the virtual modem, and
# qemu's U-Boot on a direct line.
if(TARGET kestrova_e2e_support)
  kestrova_test(script_e2e_test
    SOURCES e2e/script_e2e_test.cpp
    LIBS kestrova_e2e_support)
  target_compile_definitions(script_e2e_test PRIVATE
    KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>"
    DEMO_DIR="${PROJECT_SOURCE_DIR}/demo" EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
  add_dependencies(script_e2e_test kestrova vmodem)
endif()
