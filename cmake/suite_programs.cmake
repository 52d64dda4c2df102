# suite_test(TARGET SOURCES... [LIBRARIES...] [DEFINITIONS...] [DEPENDS...])
# A GoogleTest program, its tests known to CTest. LIBRARIES are linked with
# gtest_main, DEFINITIONS compiled in, DEPENDS built first (the programs the
# test starts).
function(suite_test target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBRARIES} GTest::gtest_main)
  if(T_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${T_DEFINITIONS})
  endif()
  if(T_DEPENDS)
    add_dependencies(${target} ${T_DEPENDS})
  endif()
  gtest_discover_tests(${target})
endfunction()

# suite_program(NAME MAIN main.cpp LIBRARY lib [TEST target SOURCES... ...])
# A user program: built into bin/ from MAIN and LIBRARY, installed with its
# manual page man/NAME.1; with TEST (and BUILD_TESTING), its test as
# suite_test makes it, built after the program.
function(suite_program name)
  cmake_parse_arguments(P "" "MAIN;LIBRARY;TEST" "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS" ${ARGN})
  add_executable(${name} ${P_MAIN})
  target_link_libraries(${name} PRIVATE ${P_LIBRARY})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(BUILD_TESTING AND P_TEST)
    suite_test(${P_TEST} SOURCES ${P_SOURCES} LIBRARIES ${P_LIBRARIES} DEFINITIONS ${P_DEFINITIONS}
               DEPENDS ${name} ${P_DEPENDS})
  endif()
endfunction()
