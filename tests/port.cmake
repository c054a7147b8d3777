# Serial port: the ring on its own, and the port over pseudo-terminal pairs.
kestrova_test(port_test
  SOURCES port/receive_ring_test.cpp port/port_test.cpp port/line_map_test.cpp
  LIBS kestrova_port)

# The ring's tests again under ThreadSanitizer. It cannot share the AddressSanitizer
# flags of the test build, so this program compiles the ring's sources itself.
add_executable(port_ring_tsan_test
  port/receive_ring_test.cpp
  ${PROJECT_SOURCE_DIR}/src/port/receive_ring.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/posix/event.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/posix/wait.cpp
)
target_include_directories(port_ring_tsan_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(port_ring_tsan_test PRIVATE GTest::gtest_main)
set_target_properties(port_ring_tsan_test PROPERTIES
  COMPILE_OPTIONS "${KESTROVA_WARNINGS};-fsanitize=thread;-fno-omit-frame-pointer;-g"
  LINK_OPTIONS "-fsanitize=thread")
gtest_discover_tests(port_ring_tsan_test
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
  TEST_PREFIX "tsan."
  PROPERTIES LABELS tsan ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")

# The network line: address parsing and the telnet code on their own, the platform's
# connections, then calls through the port against servers on 127.0.0.1.
kestrova_test(network_line_test
  SOURCES port/telnet_test.cpp port/net_address_test.cpp platform/net_test.cpp
          port/network_line_test.cpp
  LIBS kestrova_port kestrova_e2e_support)

# SSH logins against a libssh server in the test itself.
kestrova_test(ssh_login_test
  SOURCES port/ssh_login_test.cpp
  LIBS kestrova_port kestrova_e2e_support kestrova_ssh_test_server)
