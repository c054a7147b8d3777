if(TARGET kestrova_term)
  kestrova_test(term_test
    SOURCES unit/term_test.cpp unit/term_peer.cpp unit/tall_screen_test.cpp unit/console/console_fixture.cpp
    LIBS kestrova_term)
endif()
