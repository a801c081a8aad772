# What stconvert's usage text and manual say of the formats, made of the
# formats' records (cmake/FormatFacts.cmake) and the add-ons that read them,
# so that every format the build lists is named there and none that it does
# not: the header FormatWords.h for the usage text, and the manual from its
# template, stconvert.1.in. Included once the formats' records are read,
# with TRANSLATE_PROGRAM_NAME set.

# `text` as roff takes it in running text: backslashes and hyphens escaped.
function(_translate_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_translate_format_words)
  set(names "")
  set(add_ons "")
  set(add_on_options "")
  set(man_add_on_options "")
  set(man_mime_types "")
  set(man_formats "")
  set(man_name_rules "")
  set(usage_name_rules "")
  foreach(key IN LISTS TRANSLATOR_FORMAT_KEYS)
    get_property(name GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_NAME)
    get_property(mime GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_MIME_TYPE)
    get_property(kinds GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_KINDS)
    get_property(sizes GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_FIXED_SIZES)
    get_property(note GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_NAME_RULE_NOTE)
    get_property(add_on GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_ADDON)
    _translate_roff("${name}" man_name)
    _translate_roff("${mime}" man_mime)
    list(APPEND names "${name}")
    list(APPEND man_mime_types "${man_mime}")

    # The format's entry under FORMATS: who reads it, and its kinds of file.
    string(APPEND man_formats ".TP\n\\fB${man_name}\\fR (${man_mime})")
    if(add_on)
      string(TOLOWER "${add_on}" option)
      list(APPEND add_ons "${add_on}")
      list(APPEND add_on_options "${option}")
      list(APPEND man_add_on_options "\\fB${option}\\fR")
      string(APPEND man_formats ", read by ${add_on}")
    endif()
    string(APPEND man_formats "\n")
    set(kind_lines "")
    set(extensions "")
    set(man_extensions "")
    foreach(kind IN LISTS kinds)
      get_property(description GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_KIND_${kind}_description)
      _translate_roff("${description}" description)
      list(APPEND kind_lines "\\fI.${kind}\\fR: ${description}")
      list(APPEND extensions ".${kind}")
      list(APPEND man_extensions "\\fI.${kind}\\fR")
    endforeach()
    list(JOIN kind_lines "\n.br\n" kind_lines)
    string(APPEND man_formats "${kind_lines}\n")

    # The name rule, for a format whose files all have one of a few sizes.
    if(sizes)
      translator_format_join("${sizes}" or size_words)
      list(LENGTH sizes size_count)
      if(size_count EQUAL 1)
        set(size_words "${size_words} bytes long, the size of every ${man_name} file")
      else()
        set(size_words "${size_words} bytes long, a size that every ${man_name} file has")
      endif()
      translator_format_join("${man_extensions}" or man_extension_words)
      translator_format_join("${extensions}" or extension_words)
      translator_format_beginning(${key} beginning)
      set(why "")
      set(usage_why "")
      if(note)
        _translate_roff("${note}" man_note)
        set(why " (${man_note})")
        set(usage_why " (${note})")
      endif()
      set(usage_by "its name (${extension_words})")
      if(beginning)
        _translate_roff("${beginning}" man_beginning)
        string(CONCAT clause_words "that ends in ${man_extension_words} (in any case), it is "
          "${size_words}, and it begins as every ${man_name} file does (${man_beginning})")
        string(APPEND usage_by ", size and first bytes")
      else()
        string(CONCAT clause_words "that ends in ${man_extension_words} (in any case) and it is "
          "${size_words}")
        string(APPEND usage_by " and size")
      endif()
      string(APPEND man_name_rules ".PP\nWhere the content of a ${man_name} picture cannot "
        "tell what it is${why}, it is read by its name: when ${clause_words}. \\fB\\-\\-identify\\fR "
        "then says \"by name\".\n")
      string(APPEND usage_name_rules "A ${name} file is known by ${usage_by} where its "
        "content cannot tell what it is${usage_why}. ")
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" man_formats "${man_formats}")
  string(REGEX REPLACE "\n$" "" man_name_rules "${man_name_rules}")

  # The usage text's words.
  list(JOIN names ", " usage_names)
  list(JOIN add_on_options ", " usage_add_ons)
  _format_cxx_string("${usage_names}" usage_names)
  _format_cxx_string("${usage_add_ons}" usage_add_ons)
  _format_cxx_string("${usage_name_rules}" usage_name_rules)
  set(words_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  _format_write(${words_dir}/FormatWords.h
"// Made by the build from the formats' records (formats/*/Facts.cmake): what
// the usage text says of the formats and their add-ons.
#pragma once

// The formats, as users call them.
#define TRANSLATE_FORMAT_NAMES ${usage_names}
// The add-ons that read them, as --as takes them.
#define TRANSLATE_ADDON_NAMES ${usage_add_ons}
// How the files that only their names tell are known, sentences each ending
// in a space.
#define TRANSLATE_NAME_RULES ${usage_name_rules}
")
  target_include_directories(translate_core PRIVATE ${words_dir})

  # The manual's.
  translator_format_join("${add_ons}" and MAN_ADDONS)
  translator_format_join("${man_add_on_options}" or MAN_ADDON_OPTIONS)
  translator_format_join("${man_mime_types}" and MAN_MIME_TYPES)
  set(MAN_FORMATS "${man_formats}")
  set(MAN_NAME_RULES "${man_name_rules}")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${TRANSLATE_PROGRAM_NAME}.1.in
    ${CMAKE_CURRENT_BINARY_DIR}/${TRANSLATE_PROGRAM_NAME}.1 @ONLY)
endfunction()

_translate_format_words()
