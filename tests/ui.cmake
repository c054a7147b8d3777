# The screens' own tests that need no key script: the status line.
if(TARGET kestrova_ui)
  kestrova_test(ui_test
    SOURCES unit/status_line_test.cpp
    LIBS kestrova_ui kestrova_program_test)
endif()
