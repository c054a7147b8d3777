# The dialer against the virtual modem, the redial queue, and the directory screen on a
# scripted keyboard.
if(TARGET kestrova_ui)
  kestrova_test(dialer_test
    SOURCES integration/dialer/dialer_fixture.cpp integration/dialer/dialer_test.cpp
            integration/dialer/directory_screen_test.cpp integration/dialer/dial_command_test.cpp
            integration/modem/modem_fixture.cpp unit/console/console_fixture.cpp
    LIBS kestrova_ui kestrova_program_test kestrova_e2e_support kestrova_key_script)
  target_include_directories(dialer_test PRIVATE integration/dialer integration/modem integration unit/console)
  target_compile_definitions(dialer_test PRIVATE VMODEM_BINARY="$<TARGET_FILE:vmodem>")
  add_dependencies(dialer_test vmodem)
endif()

# The same in the real program, in a tmux window with the virtual modem.
# (This file is read before e2e.cmake, so the harness library is named, not tested for.)
kestrova_test(dialer_e2e_test
  SOURCES e2e/dialer_e2e_test.cpp
  LIBS kestrova_e2e_support)
target_compile_definitions(dialer_e2e_test PRIVATE
  KESTROVA_BINARY="$<TARGET_FILE:kestrova>" VMODEM_BINARY="$<TARGET_FILE:vmodem>")
add_dependencies(dialer_e2e_test kestrova vmodem)
