if(TARGET kestrova_term)
  kestrova_test(term_test
    SOURCES term/term_test.cpp term/hex_dump_test.cpp term/term_peer.cpp term/term_fixture.cpp term/tall_screen_test.cpp
            console/console_fixture.cpp
    LIBS kestrova_term)
  target_include_directories(term_test PRIVATE console)
endif()
