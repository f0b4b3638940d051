# qm_library(<target> [QT] [DEPS <targets...>])
# One static library from every *.cpp of the calling folder; headers are included as
# "folder/File.h" from the source root.
function(qm_library target)
  cmake_parse_arguments(A "QT" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  if(A_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_link_libraries(${target} PUBLIC Qt6::Widgets)
  endif()
endfunction()

# qm_program(<target> [QT] [OUTPUT_NAME <name>] [DEPS <targets...>])
# A program from every *.cpp of the calling folder. Programs land in <build>/bin.
function(qm_program target)
  cmake_parse_arguments(A "QT" "OUTPUT_NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  if(A_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  endif()
  if(A_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# qm_test(<name> [LOCK <resource>] [DEPS <targets...>])
# One GoogleTest program from every *.cpp of the calling tests/ folder; each test case runs as its
# own CTest test, offscreen, with the test support library (temporary site and HOME). Test cases
# of programs with the same LOCK never run at the same time.
function(qm_test name)
  cmake_parse_arguments(A "" "LOCK" "DEPS" ${ARGN})
  set(lock)
  if(A_LOCK)
    set(lock RESOURCE_LOCK ${A_LOCK})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${A_DEPS} qm_testsupport GTest::gtest GTest::gmock)
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  gtest_discover_tests(test_${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_BUILD_BIN=${PROJECT_BINARY_DIR}/bin" ${lock}
    DISCOVERY_TIMEOUT 120)
endfunction()
