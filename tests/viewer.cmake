# The scroll-back viewer, the DOS functions and file viewer, and the outside programs:
# scripted keys read back from shadow_screen, child programs on pseudo-terminals, and the
# real program's commands checked in an 80x25 tmux window.
if(TARGET kestrova_term AND TARGET kestrova_app)
  kestrova_test(viewer_test
    SOURCES unit/viewer/scrollback_viewer_test.cpp unit/viewer/dos_functions_test.cpp
            unit/viewer/outside_commands_test.cpp unit/console/console_fixture.cpp e2e/viewer_tmux_test.cpp
    LIBS kestrova_app kestrova_program_test kestrova_term kestrova_key_script)
  target_compile_definitions(viewer_test PRIVATE KESTROVA_BINARY="$<TARGET_FILE:kestrova>")
  add_dependencies(viewer_test kestrova)
endif()
