# The scroll-back viewer, the DOS functions and file viewer, and the outside programs:
# scripted keys read back from shadow_screen, and child programs on pseudo-terminals.
if(TARGET kestrova_term AND TARGET kestrova_core)
  kestrova_test(viewer_test
    SOURCES unit/viewer/key_script.cpp unit/viewer/scrollback_viewer_test.cpp unit/viewer/dos_functions_test.cpp
            unit/viewer/outside_commands_test.cpp unit/console/console_fixture.cpp
    LIBS kestrova_core kestrova_term)
endif()
