# The setup menus, the Comm Parameters screen and the macro editor, driven by key
# scripts; the port side over pseudo-terminal pairs.
if(TARGET kestrova_ui)
  kestrova_test(setup_test
    SOURCES unit/setup/setup_fixture.cpp unit/console/console_fixture.cpp unit/setup/setup_pages_test.cpp
            integration/comm_params_test.cpp
    LIBS kestrova_ui kestrova_program_test kestrova_key_script)
  target_include_directories(setup_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit/setup
                                                ${CMAKE_CURRENT_SOURCE_DIR}/unit/console
                                                ${CMAKE_CURRENT_SOURCE_DIR}/integration)
endif()
