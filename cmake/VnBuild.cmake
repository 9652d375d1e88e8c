# The project's build functions. Every library, plugin, program, test and benchmark of the
# tree is declared through one of them, so output folders, the precompiled Qt headers,
# visibility and install rules live here and nowhere else.

include_guard(GLOBAL)

set(VN_BIN_DIR  ${CMAKE_BINARY_DIR}/bin)
set(VN_LIB_DIR  ${CMAKE_BINARY_DIR}/lib)
set(VN_DATA_DIR ${CMAKE_BINARY_DIR}/share/vespera)
set(VN_BENCH_DIR ${CMAKE_BINARY_DIR}/bench)
set(VN_TEST_RUN_DIR ${CMAKE_BINARY_DIR}/testrun)
set(VN_DATA_SUBDIRS plugins metabase charts bin images styles translations)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${VN_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${VN_LIB_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${VN_LIB_DIR})

find_program(VN_CCACHE ccache)
if(VN_CCACHE)
  # The precompiled header is only cacheable when ccache ignores its time stamps. Paths are
  # taken relative to the source root and the working folder is left out of the hash, so a
  # fresh clone in another folder hits what the last build of any clone put in the cache.
  # The compiler runs in one fixed locale: ccache hashes the locale variables, so a clone built
  # from a shell with another LANG would otherwise miss the whole cache.
  # ccache finds a unit's headers in the dependency file the compiler writes anyway, instead of
  # running the preprocessor over the unit a second time: an empty cache (a fresh CI machine)
  # then costs no more than building without one.
  set(VN_CCACHE_ENV
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_NOHASHDIR=1" "CCACHE_DEPEND=1"
      "LANG=C.UTF-8" "LC_ALL=C.UTF-8" "LC_CTYPE=C.UTF-8" "LC_MESSAGES=C.UTF-8")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${VN_CCACHE_ENV} ${VN_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${VN_CCACHE_ENV} ${VN_CCACHE})
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
endif()
add_compile_definitions(QT_DEPRECATED_WARNINGS QT_NO_FOREACH_DISABLED)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(lang CXX C)
    string(REGEX REPLACE "(^| )-g[0-9]?( |$)" " " flags "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${flags} -g${VN_DEBUG_LEVEL}")
  endforeach()
endif()

# lld links the test programs and plugins several times faster than the BFD linker.
find_program(VN_LLD ld.lld)
if(VN_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_link_options(-fuse-ld=lld)
endif()

# One interface target with every Qt module the tree uses, so all targets share the same
# compile flags and can share one precompiled header.
function(vn_setup_pch)
  add_library(vn_qt INTERFACE)
  target_link_libraries(vn_qt INTERFACE
    Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Sql Qt5::Xml Qt5::Network Qt5::PrintSupport)
  if(VN_PRECOMPILE_QT)
    file(WRITE ${CMAKE_BINARY_DIR}/vn_pch_stub.cpp "// precompiled Qt headers\n")
    add_library(vn_pch OBJECT ${CMAKE_BINARY_DIR}/vn_pch_stub.cpp)
    target_link_libraries(vn_pch PRIVATE vn_qt)
    set_target_properties(vn_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(vn_pch PRIVATE
      <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets> <QtSql/QtSql> <QtXml/QtXml>
      <QtNetwork/QtNetwork>)
  endif()
endfunction()

# Libraries and plugins compile their sources in batches: the Qt headers are read once per
# batch instead of once per source, so file-local names (anonymous namespaces, static
# functions) must differ between the sources of one target.
function(_vn_unity target)
  if(VN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

function(_vn_common target)
  target_link_libraries(${target} PRIVATE vn_qt)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(VN_PRECOMPILE_QT AND TARGET vn_pch)
    target_precompile_headers(${target} REUSE_FROM vn_pch)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/common)
endfunction()

# The meta-object code of a target, made by moc straight from the sources instead of by the
# automatic moc step, which starts a CMake process per target and lets moc read every Qt header:
# - a source that includes "moc_<name>.cpp" gets the code of <name>.h, one that includes
#   "<name>.moc" the code of its own classes;
# - a header of the target (or beside one of its sources) whose code no source includes gets
#   a source of its own.
# moc reads a file alone, without the include folders: the Qt keywords are its own. Only a file
# that names interfaces or plugin metadata, whose macros live in headers, is read with them.
function(_vn_moc_file target input output)
  file(STRINGS ${input} needs_headers REGEX "Q_INTERFACES|Q_PLUGIN_METADATA")
  set(includes)
  if(needs_headers)
    set(includes "-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,$<SEMICOLON>-I>")
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND Qt5::moc ${includes} -o ${output} ${input}
    DEPENDS ${input}
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

function(_vn_moc target)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(moc_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  set(included)
  set(headers)
  foreach(src ${sources})
    if(src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
    get_filename_component(name ${path} NAME_WE)
    get_filename_component(dir ${path} DIRECTORY)
    if(NOT EXISTS ${path})
      continue()
    elseif(path MATCHES "\\.h$")
      list(APPEND headers ${path})
    elseif(path MATCHES "\\.cpp$")
      if(EXISTS ${dir}/${name}.h)
        list(APPEND headers ${dir}/${name}.h)
      endif()
      file(STRINGS ${path} lines REGEX "^#include \"(moc_.+\\.cpp|.+\\.moc)\"")
      foreach(line ${lines})
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" file "${line}")
        if(file MATCHES "^moc_(.+)\\.cpp$")
          set(input ${dir}/${CMAKE_MATCH_1}.h)
          list(APPEND included ${input})
        elseif(file STREQUAL "${name}.moc")
          set(input ${path})
        else()
          message(FATAL_ERROR "${path} includes ${file}, which is not its own meta-object code")
        endif()
        if(NOT EXISTS ${input})
          message(FATAL_ERROR "${path} includes ${file}, but ${input} does not exist")
        endif()
        _vn_moc_file(${target} ${input} ${moc_dir}/${file})
        target_sources(${target} PRIVATE ${moc_dir}/${file})
        set_source_files_properties(${moc_dir}/${file} PROPERTIES HEADER_FILE_ONLY ON)
      endforeach()
    endif()
  endforeach()
  if(headers)
    list(REMOVE_DUPLICATES headers)
  endif()
  foreach(header ${headers})
    if(header IN_LIST included)
      continue()
    endif()
    file(STRINGS ${header} marks REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
    if(marks)
      get_filename_component(name ${header} NAME_WE)
      _vn_moc_file(${target} ${header} ${moc_dir}/moc_${name}.cpp)
      target_sources(${target} PRIVATE ${moc_dir}/moc_${name}.cpp)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${moc_dir})
endfunction()

# The run-time data folder in the build tree: the same layout an installation has.
function(vn_setup_data_dir)
  foreach(sub ${VN_DATA_SUBDIRS})
    file(MAKE_DIRECTORY ${VN_DATA_DIR}/${sub})
  endforeach()
  add_custom_target(vn_plugins)
endfunction()

# vn_add_library(NAME <name> SOURCES ... [LIBS ...] [PRIVATE_LIBS ...] [STATIC])
# A platform or system library: shared unless STATIC; its folder is its public include dir.
function(vn_add_library)
  cmake_parse_arguments(A "STATIC" "NAME" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(A_STATIC)
    add_library(${A_NAME} STATIC ${A_SOURCES})
  else()
    add_library(${A_NAME} SHARED ${A_SOURCES})
  endif()
  _vn_common(${A_NAME})
  _vn_unity(${A_NAME})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/common)
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  set_target_properties(${A_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN")
  _vn_moc(${A_NAME})
  install(TARGETS ${A_NAME} LIBRARY DESTINATION lib ARCHIVE DESTINATION lib)
endfunction()

# vn_add_plugin(NAME <name> KIND <kind> [LIBS ...] SOURCES ... [OUTPUT_DIRECTORY dir])
# A Qt plugin loaded by the plugin loader from the data folder's plugins/. OUTPUT_DIRECTORY puts
# a plugin made only for tests elsewhere: the client never loads it and it is not installed.
function(vn_add_plugin)
  cmake_parse_arguments(A "" "NAME;KIND;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  if(NOT A_KIND)
    message(FATAL_ERROR "vn_add_plugin(${A_NAME}): KIND is required")
  endif()
  add_library(${A_NAME} MODULE ${A_SOURCES})
  _vn_common(${A_NAME})
  _vn_unity(${A_NAME})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  target_compile_definitions(${A_NAME} PRIVATE QT_PLUGIN)
  target_link_options(${A_NAME} PRIVATE -Wl,-Bsymbolic)
  _vn_moc(${A_NAME})
  set_target_properties(${A_NAME} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${VN_DATA_DIR}/plugins
    VN_PLUGIN_KIND ${A_KIND}
    INSTALL_RPATH "$ORIGIN/../../../lib")
  if(A_OUTPUT_DIRECTORY)
    set_target_properties(${A_NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${A_OUTPUT_DIRECTORY})
  else()
    add_dependencies(vn_plugins ${A_NAME})
    install(TARGETS ${A_NAME} LIBRARY DESTINATION share/vespera/plugins)
  endif()
endfunction()

# vn_add_program(NAME <name> SOURCES ... [LIBS ...] [DATA_BIN])
# DATA_BIN places the program in the data folder's bin/ (programs that other programs start).
function(vn_add_program)
  cmake_parse_arguments(A "DATA_BIN" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  _vn_common(${A_NAME})
  _vn_moc(${A_NAME})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  if(A_DATA_BIN)
    set_target_properties(${A_NAME} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${VN_DATA_DIR}/bin INSTALL_RPATH "$ORIGIN/../../../lib")
    install(TARGETS ${A_NAME} RUNTIME DESTINATION share/vespera/bin)
  else()
    set_target_properties(${A_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
    install(TARGETS ${A_NAME} RUNTIME DESTINATION bin)
  endif()
  add_dependencies(${A_NAME} vn_data)
endfunction()

# vn_install_unit(<unit file>)
# Installs a systemd unit of the folder's program into lib/systemd/system with
# @CMAKE_INSTALL_PREFIX@ filled in as the install is run: "cmake --install --prefix DIR" gets
# units that start the programs it put in DIR/bin, not those of the prefix the tree was
# configured with. The component "units" installs them alone.
function(vn_install_unit unit)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${unit})
  set(made ${CMAKE_CURRENT_BINARY_DIR}/installed/${unit})
  install(CODE "
    get_filename_component(CMAKE_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    configure_file(\"${source}\" \"${made}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE FILES \"${made}\")
  " COMPONENT units)
endfunction()

# vn_add_test(NAME <name> SOURCES ... [LIBS ...] [PLUGINS ...] [DATABASE] [TIMEOUT s] [COST s])
# A QtTest program registered with CTest. It runs offscreen in a runtime folder of its own
# (HOME, XDG folders and TMPDIR point there), emptied before every run. DATABASE registers it
# a second time against PostgreSQL (VN_TEST_DB=QPSQL); the test command provides the server.
# COST, the seconds a run takes, starts the long tests first in a build that has not run them
# yet (later runs use the times CTest measured), so that none of them is left running alone
# at the end.
function(vn_add_test)
  cmake_parse_arguments(A "DATABASE" "NAME;TIMEOUT;COST" "SOURCES;LIBS;PLUGINS;LABELS" ${ARGN})
  set(exe tst_${A_NAME})
  add_executable(${exe} ${A_SOURCES})
  _vn_common(${exe})
  _vn_moc(${exe})
  target_link_libraries(${exe} PRIVATE Qt5::Test vntestsupport ${A_LIBS})
  # The code under test is optimised in its libraries; the test's own code compiles 40 % faster
  # at -O1 and runs as fast for what it does.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${exe} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  endif()
  add_dependencies(${exe} vn_data)
  if(A_PLUGINS)
    add_dependencies(${exe} ${A_PLUGINS})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(backends sqlite)
  if(A_DATABASE)
    list(APPEND backends postgres)
  endif()
  foreach(backend ${backends})
    if(backend STREQUAL "sqlite")
      set(tname ${A_NAME})
      set(driver QSQLITE)
      set(labels ${A_LABELS})
    else()
      set(tname ${A_NAME}_pg)
      set(driver QPSQL)
      set(labels ${A_LABELS} postgres)
    endif()
    add_test(NAME ${tname}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/run-one.sh ${VN_TEST_RUN_DIR}/${tname} $<TARGET_FILE:${exe}>)
    set_tests_properties(${tname} PROPERTIES
      TIMEOUT ${A_TIMEOUT}
      LABELS "${labels}"
      ENVIRONMENT "VN_TEST_DB=${driver};VN_SOURCE_DIR=${CMAKE_SOURCE_DIR};VN_DATA_DIR=${VN_DATA_DIR}")
    if(A_COST)
      set_tests_properties(${tname} PROPERTIES COST ${A_COST})
    endif()
  endforeach()
endfunction()

# vn_path_definitions(<target> NAME=path ...): paths a test or benchmark opens at run time (a
# program, a plugin, a folder of the tree) reach its code relative to the folder of its own
# program, read with TestSupport::buildPath(). Its compiled code then holds no path of this
# clone, and the compiler cache serves the same object to a clone in another folder. A path
# may be a generator expression ($<TARGET_FILE:...>).
function(vn_path_definitions target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endif()
  foreach(pair ${ARGN})
    if(NOT pair MATCHES "^([A-Za-z_0-9]+)=\"?([^\"]+)\"?$")
      message(FATAL_ERROR "vn_path_definitions(${target}): ${pair} is not NAME=path")
    endif()
    target_compile_definitions(${target} PRIVATE
      "${CMAKE_MATCH_1}=\"$<PATH:RELATIVE_PATH,${CMAKE_MATCH_2},${dir}>\"")
  endforeach()
endfunction()

# vn_add_bench(NAME <name> SOURCES ... [LIBS ...]): a Google Benchmark program in bench/.
function(vn_add_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${A_NAME} ${A_SOURCES})
  _vn_common(bench_${A_NAME})
  _vn_moc(bench_${A_NAME})
  target_link_libraries(bench_${A_NAME} PRIVATE benchmark::benchmark ${A_LIBS})
  set_target_properties(bench_${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VN_BENCH_DIR})
  add_dependencies(bench_${A_NAME} vn_data)
endfunction()
