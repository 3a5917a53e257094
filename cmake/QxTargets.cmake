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

# One test program per test folder, test_<folder>, built as one unity source: compiling the
# folder's topics together parses the shared headers and expands the test macros' templates once,
# which more than halves the tests' share of the build. Each topic keeps its own file, and CTest
# still runs every case in a process of its own. A test subfolder of a library's folder names it
# with LIB (qx_add_tests(files_crypto LIB qx_files)); its tests are labelled files_crypto, so
# ctest -L files still selects them. With the whole folder in one source, two topics that define
# the same helper name fail to compile instead of being merged by the linker: name such helpers
# after the topic. A topic listed after ALONE is compiled on its own, for headers of the code under
# test that cannot share one source (two of them defining the same name). -DQX_UNITY_TESTS=OFF
# builds each topic as a source of its own.
option(QX_UNITY_TESTS "Build each test folder's topics as one source" ON)
function(qx_add_tests folder)
  cmake_parse_arguments(ARG "" "LIB" "DEPS;ALONE" ${ARGN})
  set(lib qx_${folder})
  if(ARG_LIB)
    set(lib ${ARG_LIB})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(support_lib)
  if(support)
    # Compiled once per folder and kept apart from the tests' unity source.
    set(support_lib qx_${folder}_test_support)
    add_library(${support_lib} STATIC ${support})
    target_compile_options(${support_lib} PRIVATE ${QX_WARNINGS} ${QX_TEST_OPTIMISE})
    target_include_directories(${support_lib} PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${support_lib} PUBLIC ${lib} ${ARG_DEPS} GTest::gmock GTest::gtest)
    target_compile_definitions(${support_lib} PRIVATE
      QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
  if(NOT tests)
    return()
  endif()
  set(exe test_${folder})
  add_executable(${exe} ${tests})
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ${QX_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 0)
  foreach(f ${ARG_ALONE})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  target_compile_options(${exe} PRIVATE ${QX_WARNINGS} ${QX_TEST_OPTIMISE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC at -O3 misreads the tables of test cases (arrays of structs holding strings and maps,
    # built in place) as destroying members it never saw built.
    target_compile_options(${exe} PRIVATE -Wno-maybe-uninitialized)
    # In a unity source every topic is an included file, where GCC flags each fixture that uses a
    # helper of the topic's anonymous namespace, as it would in a header.
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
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
  foreach(t ${tests})
    file(READ ${t} test_text)
    if(TARGET qxtool AND test_text MATCHES "QX_BIN_DIR")
      add_dependencies(${exe} qxtool)
      break()
    endif()
  endforeach()
endfunction()

# Adds the label "screenshots", beside the folder's label, to the tests that the given files of a
# test folder define (the suites named by their TEST, TEST_F and TEST_P lines). The tests are found
# only when ctest runs (discovery before the test), so the labels are set by a file ctest includes
# after the discovered list, which gtest leaves in <program>_TESTS.
function(qx_label_screenshots folder)
  set(exe test_${folder})
  if(NOT TARGET ${exe})
    return()
  endif()
  set(suites)
  foreach(f ${ARGN})
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${f} lines REGEX "^TEST(_F|_P)?\\(")
    foreach(l ${lines})
      string(REGEX REPLACE "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\2" suite "${l}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  list(JOIN suites "|" alternatives)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_screenshots.cmake)
  # Parameterised tests carry their instantiation's prefix ("Screens/PracticeWalkOutside.…").
  file(WRITE ${file}
    "foreach(t IN LISTS ${exe}_TESTS)\n"
    "  if(t MATCHES \"^([A-Za-z0-9_]+/)?(${alternatives})\\\\.\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${folder};screenshots\")\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
