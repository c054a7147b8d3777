# Modem commands and connection tracking over pseudo-terminal pairs, and the command keys
# that drive them, on a scripted keyboard.
if(TARGET kestrova_modem)
  kestrova_test(modem_test
    SOURCES integration/modem/modem_fixture.cpp integration/modem/modem_test.cpp integration/far_side.cpp
            unit/console/console_fixture.cpp unit/core/command_keys_test.cpp
    LIBS kestrova_core)
  target_include_directories(modem_test PRIVATE integration unit/console)
endif()
