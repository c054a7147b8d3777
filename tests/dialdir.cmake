# The dialing directory: entries, the directory file, password protection, .FON import.
kestrova_test(dialdir_test
  SOURCES dialdir/dialdir_fixture.cpp
          dialdir/data_protection_test.cpp
          dialdir/dial_directory_test.cpp
          dialdir/key_file_test.cpp
          dialdir/fon_import_test.cpp
  LIBS kestrova_dialdir)
target_include_directories(dialdir_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/dialdir)
