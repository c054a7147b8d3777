# The console: flush, keyboard decoding and waits, drawing, pop-ups and widgets, and a
# small program on the console library checked in a real tmux window.
if(TARGET kestrova_console)
  add_executable(console_peer e2e/console_peer.cpp)
  target_link_libraries(console_peer PRIVATE kestrova_console)

  kestrova_test(console_test
    SOURCES console/console_fixture.cpp console/flush_test.cpp console/keyboard_test.cpp console/char_width_test.cpp
            console/draw_test.cpp console/widgets_test.cpp e2e/console_tmux_test.cpp
    LIBS kestrova_console kestrova_key_script)
  target_compile_definitions(console_test PRIVATE CONSOLE_PEER="$<TARGET_FILE:console_peer>")
  add_dependencies(console_test console_peer)
endif()
