# The marker in front of the dotted version inside each executable; defined once
# here and handed to the reader as a compile definition.
set(KELDO_VERSION_MARKER "@@KeldoFileVersion@@" CACHE INTERNAL "")

# The build's own Qt programs (the picture renderers) run on the offscreen
# platform with a private runtime folder, so the build prints no Qt warnings.
set(KELDO_TOOL_RUNTIME ${CMAKE_BINARY_DIR}/tool-runtime)
file(MAKE_DIRECTORY ${KELDO_TOOL_RUNTIME})
execute_process(COMMAND chmod 0700 ${KELDO_TOOL_RUNTIME})
set(KELDO_TOOL_ENV ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${KELDO_TOOL_RUNTIME})

# keldo_embed_version(target): gives an executable its version block, read back
# by FileVersionString from the file on disk.
function(keldo_embed_version target)
  set(KELDO_VERSION_TEXT ${PROJECT_VERSION})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_block.cpp.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()

# keldo_add_test(Name SOURCES a.cpp ... LIBS lib ... [GUI] [TIMEOUT s]): one QtTest
# executable registered with CTest. GUI tests run on the offscreen platform.
function(keldo_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    set(T_SOURCES ${name}.cpp)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # A home of its own: tests run in parallel and must not share settings or
  # application data folders.
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  file(MAKE_DIRECTORY ${home}/tmp ${home}/runtime)
  # Qt wants its runtime folder private (0700), else it warns on every run.
  execute_process(COMMAND chmod 0700 ${home}/runtime)
  # The temporary folder also keys shared memory and semaphores, so parallel
  # tests never meet each other's single-instance locks.
  set(env "QT_QPA_PLATFORM=offscreen;HOME=${home};TMPDIR=${home}/tmp;XDG_DATA_HOME=${home}/.local/share;XDG_CONFIG_HOME=${home}/.config;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/runtime")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# keldo_install_command(target name): links PREFIX/bin/<name> to the installed
# program; relative, so the link survives a moved prefix and a package's
# staging folder. The programs resolve the link to find their own folder.
function(keldo_install_command target name)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(REMOVE \"\${bin}/${name}\")
    file(CREATE_LINK \"../${KELDO_INSTALL_PROGRAM_DIR}/$<TARGET_FILE_NAME:${target}>\" \"\${bin}/${name}\" SYMBOLIC)
    message(STATUS \"Installing: \${bin}/${name}\")")
endfunction()
