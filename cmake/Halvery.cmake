# One static library per subsystem folder. Sources are picked up by glob so that
# adding a class never means editing a shared list.
function(halvery_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _sources MATCHES "\\.cpp")
    # A subsystem with no classes yet: still a target, so links downstream hold.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  # The types' meta-data, so the QML modules that link the library can describe its
  # services to QML's tooling (qmllint, the compiler) without registering them here.
  qt_extract_metatypes(${name})
endfunction()

# Every tests/<folder>/tst_*.cpp becomes one test executable registered with CTest.
# PLATFORM: the Qt platform the tests run on (offscreen unless given).
function(halvery_tests)
  cmake_parse_arguments(ARG "" "PLATFORM" "LINKS" ${ARGN})
  if(NOT ARG_PLATFORM)
    set(ARG_PLATFORM offscreen)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(_src IN LISTS _tests)
    get_filename_component(_name ${_src} NAME_WE)
    add_executable(${_name} ${_src})
    target_link_libraries(${_name} PRIVATE ${ARG_LINKS} halvery_testsupport Qt6::Test)
    set_target_properties(${_name} PROPERTIES AUTOMOC ON)
    # Fixtures are found by a path fixed at build time, so a test runs the same from
    # ctest, a debugger or a shell.
    target_compile_definitions(${_name} PRIVATE HALVERY_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
    # Programs the tests start are built with them.
    if(TARGET file_holder)
      add_dependencies(${_name} file_holder)
    endif()
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=${ARG_PLATFORM}"
      TIMEOUT 300)
  endforeach()
endfunction()

# A program that tests start: built with them, its path handed to each of TESTS as
# the definition DEFINE.
function(halvery_test_program name)
  cmake_parse_arguments(ARG "" "DEFINE" "SOURCES;LINKS;TESTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  foreach(_test IN LISTS ARG_TESTS)
    if(TARGET ${_test})
      target_compile_definitions(${_test} PRIVATE ${ARG_DEFINE}="$<TARGET_FILE:${name}>")
      add_dependencies(${_test} ${name})
    endif()
  endforeach()
endfunction()
