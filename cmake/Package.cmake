# Debian packages, made by `cpack -G DEB` in a built tree: one package for the
# program, the platform library, the add-ons and the files every desktop
# reads (MIME types, thumbnailer entry, man page); one for the window system
# of the add-ons' info windows; one for each toolkit's loader, so that a
# command line user installs no toolkit.
#
# Components: translators (the default of every install rule), and those the
# window system and the loaders name with translator_package().

set(TRANSLATOR_PACKAGE_MAINTAINER
  "Atari ST Translators <atari-st-translators@example.org>"
  CACHE STRING "The Maintainer field of the Debian packages")

set(TRANSLATOR_PACKAGE atari-st-translators)
set(TRANSLATOR_PACKAGE_RELEASE 1)
set(TRANSLATOR_PACKAGE_VERSION ${PROJECT_VERSION}-${TRANSLATOR_PACKAGE_RELEASE})
# The window system behind the add-ons' info windows (platform/), in a
# package of its own that the main package recommends.
set(TRANSLATOR_WINDOW_PACKAGE ${TRANSLATOR_PACKAGE}-window)

# translator_package(COMPONENT PACKAGE SUMMARY DESCRIPTION [DEPENDS_ON_MAIN]
#   [DEPENDS FIELD] [RECOMMENDS FIELD]): the package of one component, with its
# copyright and changelog. The description is the extended description, its
# paragraphs apart by a line "."; it is wrapped once every format's record is
# read, and what it and the summary say of the formats is made of the
# records then (translator_packages_done): @TRANSLATOR_FORMAT_NAMES@ gives
# "Spectrum 512, Degas and NEOchrome", @TRANSLATOR_ADDON_NAMES@ "Prism, Easel
# and Gesso", @TRANSLATOR_FORMATS_READ@ what each add-on reads, with the
# extensions. DEPENDS_ON_MAIN makes it depend on this very version of the
# main package. DEPENDS adds to the dependencies computed from the shared
# libraries what the package opens by name or reads; RECOMMENDS is its
# Recommends field.
function(translator_package component package summary description)
  cmake_parse_arguments(P "DEPENDS_ON_MAIN" "DEPENDS;RECOMMENDS" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TRANSLATOR_PACKAGE_COMPONENTS ${component})
  set_property(GLOBAL PROPERTY TRANSLATOR_PACKAGE_${component}_NAME ${package})
  set_property(GLOBAL PROPERTY TRANSLATOR_PACKAGE_${component}_DESCRIPTION
    "${summary}\n${description}")
  set_property(GLOBAL PROPERTY TRANSLATOR_PACKAGE_${component}_DEPENDS_ON_MAIN
    ${P_DEPENDS_ON_MAIN})
  set_property(GLOBAL PROPERTY TRANSLATOR_PACKAGE_${component}_DEPENDS "${P_DEPENDS}")
  set_property(GLOBAL PROPERTY TRANSLATOR_PACKAGE_${component}_RECOMMENDS "${P_RECOMMENDS}")
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${doc}
    COMPONENT ${component})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${doc}
    COMPONENT ${component})
  # lintian's overrides, as debhelper finds them: packaging/PACKAGE.lintian-overrides.
  set(overrides ${PROJECT_SOURCE_DIR}/packaging/${package}.lintian-overrides)
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      RENAME ${package} COMPONENT ${component})
  endif()
endfunction()

# `text` with its paragraphs (apart by a line ".") wrapped at 72 columns. No
# other line begins with a dot (".pc2"): Debian keeps such lines for uses to
# come, so such a word stays with the one before it.
function(_translator_wrap text out)
  string(REGEX REPLACE "\n\\.\n" " \n.\n " text "${text}")
  string(REGEX REPLACE "[ \n]+" ";" words "${text}")
  set(bound "")
  foreach(word IN LISTS words)
    if(word MATCHES "^\\..")
      list(POP_BACK bound before)
      set(word "${before}<space>${word}")
    endif()
    list(APPEND bound "${word}")
  endforeach()
  set(result "")
  set(line "")
  foreach(word IN LISTS bound)
    string(REPLACE "<space>" " " word "${word}")
    if(word STREQUAL ".")
      string(APPEND result "${line}\n.\n")
      set(line "")
      continue()
    endif()
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER 72)
      string(APPEND result "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "${result}${line}" PARENT_SCOPE)
endfunction()

# What the packages' descriptions say of the formats, from the records and
# the add-ons that read them (see translator_package).
function(_translator_package_words)
  get_property(formats GLOBAL PROPERTY TRANSLATOR_FORMATS)
  set(names "")
  set(addons "")
  set(reads "")
  foreach(key IN LISTS formats)
    get_property(name GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_NAME)
    get_property(kinds GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_KINDS)
    get_property(addon GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_ADDON)
    list(TRANSFORM kinds PREPEND ".")
    list(JOIN kinds ", " extensions)
    list(APPEND names "${name}")
    list(APPEND addons "${addon}")
    list(APPEND reads "${addon} reads ${name} (${extensions})")
  endforeach()
  translator_format_join("${names}" and names)
  translator_format_join("${addons}" and addons)
  translator_format_join("${reads}" and reads)
  set(TRANSLATOR_FORMAT_NAMES "${names}" PARENT_SCOPE)
  set(TRANSLATOR_ADDON_NAMES "${addons}" PARENT_SCOPE)
  set(TRANSLATOR_FORMATS_READ "${reads}" PARENT_SCOPE)
endfunction()

# After every component is declared, at the top level: CPack's settings.
macro(translator_packages_done)
  _translator_package_words()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ${TRANSLATOR_PACKAGE})
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT ${TRANSLATOR_PACKAGE_MAINTAINER})
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${TRANSLATOR_PACKAGE_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The platform library of this build, for the loaders' packages: it comes
  # with the main package, on which they depend by name.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  set(CPACK_STRIP_FILES ON)
  get_property(_components GLOBAL PROPERTY TRANSLATOR_PACKAGE_COMPONENTS)
  set(CPACK_COMPONENTS_ALL ${_components})
  foreach(_component IN LISTS _components)
    # CPack names a component's variables by its name in upper case, a
    # hyphen kept (gdk-pixbuf: CPACK_DEBIAN_GDK-PIXBUF_...).
    string(TOUPPER ${_component} _upper)
    get_property(_name GLOBAL PROPERTY TRANSLATOR_PACKAGE_${_component}_NAME)
    get_property(_description GLOBAL PROPERTY TRANSLATOR_PACKAGE_${_component}_DESCRIPTION)
    get_property(_main GLOBAL PROPERTY TRANSLATOR_PACKAGE_${_component}_DEPENDS_ON_MAIN)
    get_property(_depends GLOBAL PROPERTY TRANSLATOR_PACKAGE_${_component}_DEPENDS)
    get_property(_recommends GLOBAL PROPERTY TRANSLATOR_PACKAGE_${_component}_RECOMMENDS)
    set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${_name})
    string(CONFIGURE "${_description}" _description @ONLY)
    string(FIND "${_description}" "\n" _end)
    string(SUBSTRING "${_description}" 0 ${_end} _summary)
    math(EXPR _end "${_end} + 1")
    string(SUBSTRING "${_description}" ${_end} -1 _description)
    _translator_wrap("${_description}" _description)
    set(CPACK_DEBIAN_${_upper}_DESCRIPTION "${_summary}\n${_description}")
    if(_main)
      list(PREPEND _depends "${TRANSLATOR_PACKAGE} (= ${TRANSLATOR_PACKAGE_VERSION})")
    endif()
    if(_depends)
      list(JOIN _depends ", " _depends)
      set(CPACK_DEBIAN_${_upper}_PACKAGE_DEPENDS "${_depends}")
    endif()
    if(_recommends)
      set(CPACK_DEBIAN_${_upper}_PACKAGE_RECOMMENDS "${_recommends}")
    endif()
  endforeach()
  include(CPack)
endmacro()

# The changelog, compressed as Debian keeps it.
find_program(GZIP_PROGRAM gzip REQUIRED)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
    > ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(translator_changelog ALL
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)

# The main package holds the platform library: its shlibs entry lets other
# packages depend on it, and the ldconfig trigger makes its link.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/shlibs
  "libbeplatform 1 ${TRANSLATOR_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")

translator_package(translators ${TRANSLATOR_PACKAGE}
  "read Atari ST pictures: @TRANSLATOR_FORMAT_NAMES@"
  "Translator add-ons for the pictures of the Atari ST: @TRANSLATOR_FORMATS_READ@.
.
The command stconvert converts them to PNG or PPM, one picture or
thousands at once. The package also gives the desktop the MIME types of
these formats and a thumbnailer entry for file managers."
  RECOMMENDS "${TRANSLATOR_WINDOW_PACKAGE} (= ${TRANSLATOR_PACKAGE_VERSION})")
set(CPACK_DEBIAN_TRANSLATORS_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/packaging/shlibs ${PROJECT_BINARY_DIR}/packaging/triggers)
