# add_translator(NAME FORMAT_TARGET): the add-on file NAME in
# ${TRANSLATOR_ADDON_DIR}, made of the shared frame and one format part.
# It exports exactly the eight names of the translator contract: everything
# is compiled with hidden visibility, the eight are marked for export, and a
# version script makes all else local (visibility alone would leak template
# instantiations; the script alone would export nothing).
function(add_translator name format_target)
  add_library(${name} MODULE)
  target_link_libraries(${name} PRIVATE translator_frame ${format_target} beplatform)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${TRANSLATOR_ADDON_DIR}
    BUILD_RPATH "$ORIGIN/../lib"
    INSTALL_RPATH "$ORIGIN/..")
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/TranslatorTemplate/exports.map
    -Wl,--as-needed)
  # Under clang's sanitizers the runtime lives in the executable, so an
  # add-on has undefined references by design.
  if(TRANSLATOR_SANITIZE STREQUAL "" AND NOT TRANSLATOR_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/TranslatorTemplate/exports.map)
  install(TARGETS ${name} LIBRARY DESTINATION ${TRANSLATOR_INSTALL_ADDON_DIR})
endfunction()

# add_format(TARGET SOURCES...): a format part, compiled once and linked
# straight into its add-on and its tests.
function(add_format target)
  add_library(${target} OBJECT ${ARGN})
  target_link_libraries(${target} PUBLIC translator_frame_headers)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
