# Scripts: the kestrova table against a scripted far side on a pseudo-terminal pair, the
# limits (Esc, the memory cap, what the sandbox takes away) and the error boxes.
kestrova_test(script_test
  SOURCES script/script_test.cpp modem/modem_fixture.cpp
  LIBS kestrova_app kestrova_program_test kestrova_key_script)
target_include_directories(script_test PRIVATE modem)
