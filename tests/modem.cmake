# Modem commands and connection tracking over pseudo-terminal pairs, and the command keys
# that drive them, on a scripted keyboard.
if(TARGET kestrova_modem)
  kestrova_test(modem_test
    SOURCES integration/modem/modem_fixture.cpp integration/modem/modem_test.cpp
            unit/console/console_fixture.cpp unit/core/command_keys_test.cpp
    LIBS kestrova_app kestrova_program_test kestrova_key_script)
  target_include_directories(modem_test PRIVATE integration unit/console)
endif()

# The same commands in the real program, in a tmux window with the virtual modem.
if(TARGET kestrova_e2e_support)
  kestrova_test(modem_e2e_test
    SOURCES e2e/command_keys_e2e_test.cpp
    LIBS kestrova_e2e_support)
  target_compile_definitions(modem_e2e_test PRIVATE
    KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>")
  add_dependencies(modem_e2e_test kestrova vmodem)
endif()
