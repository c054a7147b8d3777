# The screens' own tests that need no key script: the status line.
if(TARGET kestrova_ui)
  kestrova_test(ui_test
    SOURCES ui/status_line_test.cpp ui/hex_view_test.cpp console/console_fixture.cpp
    LIBS kestrova_ui kestrova_program_test)
  target_include_directories(ui_test PRIVATE console)
endif()
