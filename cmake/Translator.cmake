# The dynamic loader that programs of this toolchain name in their PT_INTERP,
# read from a probe executable: an add-on names the same one, so that the
# kernel can start it. WebAssembly add-ons are never programs.
if(NOT TRANSLATOR_PROGRAM_INTERPRETER AND NOT EMSCRIPTEN)
  set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/InterpreterProbe)
  file(WRITE ${probe_dir}/probe.c "int main(void) { return 0; }\n")
  try_compile(probe_built ${probe_dir}/build SOURCES ${probe_dir}/probe.c
    COPY_FILE ${probe_dir}/probe OUTPUT_VARIABLE probe_log)
  if(NOT probe_built)
    message(FATAL_ERROR "cannot link a probe executable:\n${probe_log}")
  endif()
  if(NOT CMAKE_READELF)
    message(FATAL_ERROR "readelf is needed to find the dynamic loader")
  endif()
  execute_process(COMMAND ${CMAKE_READELF} --program-headers --wide ${probe_dir}/probe
    OUTPUT_VARIABLE probe_headers RESULT_VARIABLE probe_read)
  string(REGEX MATCH "Requesting program interpreter: ([^]\n]+)\\]" probe_match
    "${probe_headers}")
  if(NOT probe_read EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "the probe executable names no dynamic loader")
  endif()
  set(TRANSLATOR_PROGRAM_INTERPRETER ${CMAKE_MATCH_1} CACHE INTERNAL
    "The dynamic loader an add-on names to be started as a program")
  message(STATUS "Add-ons start as programs through ${TRANSLATOR_PROGRAM_INTERPRETER}")
endif()

# add_translator(NAME FORMAT_TARGET [CONFIG TARGET] [TEST_ONLY]): the add-on
# file NAME in ${TRANSLATOR_ADDON_DIR}, made of TranslatorTemplate and one
# format part. CONFIG replaces the configuration hook and info view
# (translator_config); a TEST_ONLY add-on lands in the current build folder
# and is not installed, and so does the add-on of a format that the build
# does not list (TRANSLATOR_FORMAT_UNLISTED). The names of the other add-ons
# gather in the global property TRANSLATOR_ADDONS, for the tests that start
# each one, and each names its format's add-on (TRANSLATOR_FORMAT_KEY_ADDON).
#
# It exports exactly the eight names of the translator contract: everything
# is compiled with hidden visibility, the eight are marked for export, and a
# version script makes all else local (visibility alone would leak template
# instantiations; the script alone would export nothing).
#
# The same file is a program: a shared object with an .interp section and an
# entry point (ProgramStart.cpp) is started by the kernel like an executable,
# and dlopen still loads it as a library. After linking, one spare DT_NULL
# slot of its dynamic section becomes DT_DEBUG, through which the loader
# tells debuggers where the loaded libraries are; a shared object has none.
function(add_translator name format_target)
  cmake_parse_arguments(T "TEST_ONLY" "CONFIG" "" ${ARGN})
  if(NOT T_CONFIG)
    set(T_CONFIG translator_config)
  endif()
  if(TRANSLATOR_FORMAT_UNLISTED)
    set(T_TEST_ONLY ON)
  endif()
  set(output_dir ${TRANSLATOR_ADDON_DIR})
  if(T_TEST_ONLY)
    set(output_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_library(${name} MODULE)
  target_link_libraries(${name} PRIVATE
    translator_template ${T_CONFIG} translator_program ${format_target} beplatform)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    BUILD_RPATH "$ORIGIN/.."
    INSTALL_RPATH "$ORIGIN/..")
  if(T_TEST_ONLY)
    file(RELATIVE_PATH to_lib ${output_dir} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
    set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN/${to_lib}")
  endif()
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/TranslatorTemplate/exports.map
    -Wl,-e,translator_program_start
    -Wl,--as-needed)
  # Under clang's sanitizers the runtime lives in the executable, so an
  # add-on has undefined references by design.
  if(TRANSLATOR_SANITIZE STREQUAL "" AND NOT TRANSLATOR_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/TranslatorTemplate/exports.map)

  if(NOT TARGET translator_add_debug_entry)
    add_executable(translator_add_debug_entry
      ${PROJECT_SOURCE_DIR}/cmake/AddDebugEntry.cpp)
    set_target_properties(translator_add_debug_entry PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/CMakeFiles/tools)
  endif()
  add_dependencies(${name} translator_add_debug_entry)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND translator_add_debug_entry $<TARGET_FILE:${name}>
    VERBATIM)

  if(NOT T_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY TRANSLATOR_ADDONS ${name})
    set_property(GLOBAL PROPERTY TRANSLATOR_ADDON_${name}_FORMAT ${format_target})
    set_property(GLOBAL PROPERTY TRANSLATOR_FORMAT_${format_target}_ADDON ${name})
    # Installed executable, as it is built: the file is a program too.
    install(TARGETS ${name} LIBRARY DESTINATION ${TRANSLATOR_INSTALL_ADDON_DIR}
      PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()

# add_format(TARGET SOURCES...): a format part, compiled once and linked
# straight into its add-on and its tests, and the format's record, the
# folder's Facts.cmake (cmake/FormatFacts.cmake).
function(add_format target)
  add_library(${target} OBJECT ${ARGN})
  target_link_libraries(${target} PUBLIC translator_template_headers)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  include(${CMAKE_CURRENT_SOURCE_DIR}/Facts.cmake)
endfunction()

# translator_built_ins(): once every add-on is added, the library
# translator_built_ins of every add-on built in (TranslatorTemplate/
# BuiltInTranslators.h): for each, its frame, format part, the table of its
# eight names (BuiltIn.cpp) and the configuration hook without an info view
# (NoConfig.cpp), linked into one relocatable object in which every name it
# defines for itself but the table's is then made local
# (LocalizeBuiltIn.cmake), so that the three frames' names, the same in
# each, do not clash in one host.
# A host links the library and the platform it takes (libbeplatform, or the
# copy linked in, beplatform_linked_in).
function(translator_built_ins)
  get_property(addons GLOBAL PROPERTY TRANSLATOR_ADDONS)
  list(SORT addons)
  set(dir ${CMAKE_BINARY_DIR}/built-ins)
  set(objects "")
  set(declarations "")
  set(entries "")
  foreach(name IN LISTS addons)
    get_property(format GLOBAL PROPERTY TRANSLATOR_ADDON_${name}_FORMAT)
    set(table ${name}_built_in_table)
    add_library(${table} OBJECT ${PROJECT_SOURCE_DIR}/TranslatorTemplate/BuiltIn.cpp)
    target_link_libraries(${table} PRIVATE translator_template_headers)
    target_compile_definitions(${table} PRIVATE TRANSLATOR_BUILT_IN_NAME=${name})
    set_target_properties(${table} PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    set(object ${dir}/${name}.o)
    set(parts translator_template ${format} translator_no_config ${table})
    set(part_objects "")
    foreach(part IN LISTS parts)
      list(APPEND part_objects $<TARGET_OBJECTS:${part}>)
    endforeach()
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_CXX_COMPILER} -r -nostdlib -o ${object}.whole ${part_objects}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${object}.whole -DOUTPUT=${object}
        -DKEEP=translator_built_in_${name} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
        -P ${PROJECT_SOURCE_DIR}/cmake/LocalizeBuiltIn.cmake
      COMMAND ${CMAKE_COMMAND} -E remove ${object}.whole
      DEPENDS ${parts} ${part_objects} ${PROJECT_SOURCE_DIR}/cmake/LocalizeBuiltIn.cmake
      COMMENT "Linking the built-in ${name}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${object})
    string(APPEND declarations "extern \"C\" const translator_built_in translator_built_in_${name};\n")
    string(APPEND entries "\t&translator_built_in_${name},\n")
  endforeach()
  _format_write(${dir}/BuiltInTranslators.cpp
"// Made by the build (cmake/Translator.cmake): every add-on it builds, built in.
#include \"BuiltInTranslators.h\"

${declarations}
namespace {

const translator_built_in* const kBuiltIns[] = {
${entries}};

}  // namespace

std::span<const translator_built_in* const>
BuiltInTranslators()
{
	return kBuiltIns;
}
")
  set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  add_library(translator_built_ins STATIC ${dir}/BuiltInTranslators.cpp ${objects})
  # The platform's headers; the host chooses which platform it links, the
  # shared library or the copy linked in (its property
  # TRANSLATOR_LINKED_IN), and the built-ins take its names.
  target_include_directories(translator_built_ins PUBLIC ${PROJECT_SOURCE_DIR}/TranslatorTemplate
    $<TARGET_PROPERTY:beplatform,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(translator_built_ins INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:TRANSLATOR_LINKED_IN>>,beplatform_linked_in,beplatform>)
  set_target_properties(translator_built_ins PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
