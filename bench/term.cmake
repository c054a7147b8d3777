# term_write against libvterm (Debian's libvterm-dev) on the same bytes.
if(TARGET kestrova_term)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
  add_executable(term_bench term_bench.cpp)
  target_link_libraries(term_bench PRIVATE kestrova_term PkgConfig::VTERM benchmark::benchmark)
endif()

# Peak memory with a full 2,000-line scroll-back.
if(TARGET kestrova_term)
  add_executable(term_memory_bench term_memory_bench.cpp)
  target_link_libraries(term_memory_bench PRIVATE kestrova_term)
endif()
