# Precompiled headers. The system headers (standard library, Qt, GoogleTest) are compiled once per
# kind of source in an owner target and reused by every target of that kind, whose compile flags match
# the owner's: qm_pch_std (libraries without Qt), qm_pch_qt (Qt libraries) and qm_pch_test (tests and
# their support libraries, which all see Qt). Project headers stay out, so editing one rebuilds no
# precompiled header. A build with -DQM_PCH=OFF shows a source that forgets an include.
option(QM_PCH "Precompile the system headers" ON)
set(QM_PCH_STD_HEADERS
  <algorithm> <array> <cerrno> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <optional> <set> <sstream> <string> <string_view> <utility> <vector>)
set(QM_PCH_QT_HEADERS
  <QAbstractTableModel> <QAction> <QApplication> <QCheckBox> <QComboBox> <QEvent> <QFrame> <QGroupBox>
  <QHeaderView> <QIcon> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMenuBar> <QPointer> <QPushButton>
  <QRadioButton> <QScrollBar> <QTabWidget> <QTableView> <QTableWidget> <QTimer> <QToolBar> <QTreeWidget>
  <QVBoxLayout> <QWidget>)

# Test sources are compiled with their own optimisation (QM_TEST_OPTIMIZE, after the build type's):
# the libraries under test keep the build type's, the test bodies need little of it and compile much faster.
set(QM_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation of the test sources")

# qm_pch_owners(): the three owner targets; called once before the first library.
function(qm_pch_owners)
  if(NOT QM_PCH)
    return()
  endif()
  set(src ${PROJECT_SOURCE_DIR}/cmake/PchOwner.cpp)
  add_library(qm_pch_std OBJECT ${src})
  target_precompile_headers(qm_pch_std PRIVATE ${QM_PCH_STD_HEADERS})
  add_library(qm_pch_qt OBJECT ${src})
  target_link_libraries(qm_pch_qt PRIVATE Qt6::Widgets)
  target_precompile_headers(qm_pch_qt PRIVATE ${QM_PCH_STD_HEADERS} ${QM_PCH_QT_HEADERS})
endfunction()

# qm_test_pch_owner(): the owner for tests; needs GoogleTest found.
function(qm_test_pch_owner)
  if(NOT QM_PCH)
    return()
  endif()
  add_library(qm_pch_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/PchOwner.cpp)
  target_link_libraries(qm_pch_test PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
  qm_test_compile_options(qm_pch_test)
  target_precompile_headers(qm_pch_test PRIVATE ${QM_PCH_STD_HEADERS} ${QM_PCH_QT_HEADERS} <gtest/gtest.h>
                            <gmock/gmock.h>)
endfunction()

function(qm_use_pch target owner)
  if(QM_PCH)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

function(qm_test_compile_options target)
  target_compile_options(${target} PRIVATE ${QM_TEST_OPTIMIZE})
endfunction()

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
    qm_use_pch(${target} qm_pch_qt)
  else()
    qm_use_pch(${target} qm_pch_std)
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

# qm_test(<name> [DISPLAY] [LOCK <resource>] [DEPS <targets...>])
# One GoogleTest program from every *.cpp of the calling tests/ folder; each test case runs as its
# own CTest test, offscreen, with the test support library (temporary site and HOME). Test cases
# of programs with the same LOCK never run at the same time. DISPLAY labels the test cases
# "display": scripts/test-display runs them again on a virtual X display with a window manager.
function(qm_test name)
  cmake_parse_arguments(A "DISPLAY" "LOCK" "DEPS" ${ARGN})
  set(lock)
  if(A_LOCK)
    set(lock RESOURCE_LOCK ${A_LOCK})
  endif()
  set(label)
  if(A_DISPLAY)
    set(label LABELS display)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${A_DEPS} qm_testsupport GTest::gtest GTest::gmock)
  qm_test_compile_options(test_${name})
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  qm_use_pch(test_${name} qm_pch_test)
  # One value per property: a list in ENVIRONMENT would be split into further property names and
  # swallow the lock behind it.
  gtest_discover_tests(test_${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION
               "QM_BUILD_BIN=set:${PROJECT_BINARY_DIR}/bin" ${lock} ${label}
    DISCOVERY_TIMEOUT 120)
endfunction()
