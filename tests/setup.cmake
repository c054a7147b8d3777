# The setup menus, the Comm Parameters screen and the macro editor, driven by key
# scripts; the port side over pseudo-terminal pairs.
if(TARGET kestrova_ui)
  kestrova_test(setup_test
    SOURCES ui/setup_fixture.cpp console/console_fixture.cpp ui/setup_pages_test.cpp
            ui/comm_params_test.cpp
    LIBS kestrova_ui kestrova_program_test kestrova_key_script)
  target_include_directories(setup_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui ${CMAKE_CURRENT_SOURCE_DIR}/console)
endif()
