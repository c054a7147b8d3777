# The console: flush, keyboard decoding and waits, drawing, pop-ups and widgets.
if(TARGET kestrova_console)
  kestrova_test(console_test
    SOURCES unit/console/console_fixture.cpp unit/console/flush_test.cpp unit/console/keyboard_test.cpp
            unit/console/draw_test.cpp unit/console/widgets_test.cpp
    LIBS kestrova_console)
endif()
