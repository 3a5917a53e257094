# Shared helpers: every folder is one static library built from the sources it holds,
# every tests/<folder>/<topic>_test.cpp is one test program.

set(QX_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QX_WARNINGS -Wshadow=local)
  # GCC 12 at -O2 and above warns about overlapping copies inside std::string's own replace
  # whenever a short literal is assigned or prepended (GCC bug 105329); GCC 13 no longer does.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND QX_WARNINGS -Wno-restrict)
  endif()
endif()

function(qx_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "CMakeLists")
  # Subfolders that make a library of their own (a higher layer) stay out of this one.
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # A folder without sources yet: header-only for now.
    add_library(qx_${name} INTERFACE)
    target_include_directories(qx_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qx_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(qx_${name} STATIC ${srcs})
  target_include_directories(qx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(qx_${name} PRIVATE ${QX_WARNINGS})
  target_link_libraries(qx_${name} PUBLIC ${ARG_DEPS})
endfunction()

# A test program's own code (its cases and fixtures) is built at -O1 in an optimised build: the code
# under test is the libraries and programs, built with the release flags as shipped, while the
# release flags' work on the expanded test macros was a quarter of CI's build time.
set(QX_TEST_OPTIMISE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)

# One test program per *_test.cpp so that a topic builds and runs on its own. A test subfolder
# of a library's folder names it with LIB (qx_add_tests(files_crypto LIB qx_files)); its tests
# are labelled files_crypto, so ctest -L files still selects them.
function(qx_add_tests folder)
  cmake_parse_arguments(ARG "" "LIB" "DEPS" ${ARGN})
  set(lib qx_${folder})
  if(ARG_LIB)
    set(lib ${ARG_LIB})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(support_lib)
  if(support)
    # Compiled once per folder, not once per test program.
    set(support_lib qx_${folder}_test_support)
    add_library(${support_lib} STATIC ${support})
    target_compile_options(${support_lib} PRIVATE ${QX_WARNINGS} ${QX_TEST_OPTIMISE})
    target_include_directories(${support_lib} PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${support_lib} PUBLIC ${lib} ${ARG_DEPS} GTest::gmock GTest::gtest)
    target_compile_definitions(${support_lib} PRIVATE
      QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    set(exe test_${folder}_${stem})
    add_executable(${exe} ${t})
    target_compile_options(${exe} PRIVATE ${QX_WARNINGS} ${QX_TEST_OPTIMISE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC at -O3 misreads the tables of test cases (arrays of structs holding strings and maps,
      # built in place) as destroying members it never saw built.
      target_compile_options(${exe} PRIVATE -Wno-maybe-uninitialized)
    endif()
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${exe} PRIVATE ${support_lib} ${lib} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE
      QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # One value per property: the discovery script flattens PROPERTIES into one list, so a
    # ";"-separated ENVIRONMENT would split into stray property names.
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${folder}
                 ENVIRONMENT QT_QPA_PLATFORM=offscreen
                 ENVIRONMENT_MODIFICATION QX_BIN_DIR=set:${CMAKE_BINARY_DIR}/bin)
    # Programs that run the built qxtool need it built and current.
    file(READ ${t} test_text)
    if(TARGET qxtool AND test_text MATCHES "QX_BIN_DIR")
      add_dependencies(${exe} qxtool)
    endif()
  endforeach()
endfunction()

# Adds the label "screenshots" to every test of a test program, beside its folder's label. Its
# tests are found only when ctest runs (discovery before the test), so the labels are set by a
# file ctest includes after the discovered list, which gtest leaves in <program>_TESTS.
function(qx_label_screenshots exe folder)
  if(NOT TARGET ${exe})
    return()
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_screenshots.cmake)
  file(WRITE ${file}
    "if(DEFINED ${exe}_TESTS)\n"
    "  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${folder};screenshots\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
