if(TARGET kestrova_term)
  kestrova_test(term_test
    SOURCES unit/term_test.cpp unit/term_peer.cpp unit/status_line_test.cpp
    LIBS kestrova_ui)
endif()
