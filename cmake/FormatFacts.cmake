# The formats' records, and everything the build makes of them.
#
# Each format folder holds its record, Facts.cmake: one translator_format()
# call with the format's names, its kinds of file and their marks, the name
# rule's sizes and the longest file an add-on reads. add_format() reads it.
# From all the records the build then writes (translator_format_outputs(),
# at the top level once every format is in) the roster's table of facts,
# compiled into the platform library, the desktop's MIME types, the Qt
# plugin's metadata and the thumbnailer entry; the gdk-pixbuf modules are
# made one for each record, and the add-on's own MIME type comes from it.
# What names the formats in prose (stconvert's usage text and manual) reads
# the records' properties, TRANSLATOR_FORMAT_KEY_NAME and so on, the add-on
# that add_translator made of each (TRANSLATOR_FORMAT_KEY_ADDON), and the
# words of translator_format_join() and translator_format_beginning().
#
# The records are data that CMake reads, not C++ that a program of the
# build would have to be run to print: nothing is run at build time, so a
# cross build needs no program built for the build machine or an emulator,
# and the platform library includes no format's header. The numbers a
# record shares with its decoder are checked by the compiler instead: each
# names the decoder's constant beside it, and the format's own code is built
# with a static_assert that the two agree (FormatRecord.h).
#
# A mark is written as tests of the bytes at an offset, all of which must
# hold: OFFSET:HEX (those bytes), OFFSET:HEX/MASK (those bytes where the mask
# has bits), and, in a SNIFF alternative only, OFFSET&MASK (some bit of the
# mask set, at the mask's length). A hex group may repeat: 00*160 is 160 zero
# bytes.
#
#   translator_format(KEY
#     TYPE CODE  NAME "Name"  MIME_TYPE type/subtype  HEADER Decoder.h  NAMESPACE ns
#     LARGEST_FILE N EXPRESSION        # the longest file the add-on reads
#     LARGEST_PICTURE W H W_EXPRESSION H_EXPRESSION  # its widest and tallest picture
#     [FIXED_SIZE N EXPRESSION]...     # the name rule's sizes
#     [NAME_RULE_NOTE "why the content could not tell"]
#     [NAME_RULE_MARK TESTS]...        # what a candidate of the name rule begins with
#     [SNIFF TESTS]                    # what the desktop's content test asks of every kind too
#     [ONLY_ITS_KINDS]                 # the add-on accepts no other file
#     KIND EXTENSION "description" [CERTAIN] [MARK TESTS] [SIZE N EXPRESSION [N EXPRESSION]]
#       [PRIORITY P] [SNIFF_ANY TEST]... [GLOB_WEIGHT W]
#     ...)
#
# ONLY_ITS_KINDS: every file the add-on accepts carries the mark of one of
# the kinds and, where the kind gives one, its SIZE (one length, or the
# shortest and the longest), which the add-on's test checks before anything
# that could fail but a read; so a host that holds a file in memory need not
# ask the add-on about one that is none of them (a test and the fuzzers hold
# the record to the add-on). CERTAIN: the mark tells the kind's files from
# any other file (the add-on's test looks for it); else it only tells the
# format's kinds apart. PRIORITY:
# of the kind's magic in the MIME database (50 unless given). SNIFF_ANY: the
# content test asks for one of these besides. GLOB_WEIGHT: of the glob of
# its extension (50 unless given): less where the extension is another
# type's too.

# Repeats in a hex group expanded; upper case.
function(_format_hex text out)
  if(text MATCHES "^([0-9A-Fa-f]+)\\*([0-9]+)$")
    string(REPEAT "${CMAKE_MATCH_1}" ${CMAKE_MATCH_2} text)
  endif()
  if(NOT text MATCHES "^([0-9A-Fa-f][0-9A-Fa-f])+$")
    message(FATAL_ERROR "format record: \"${text}\" is not whole bytes in hex")
  endif()
  string(TOUPPER "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One test: its offset, value and mask in hex (the mask all FF when none).
function(_format_test test out_offset out_value out_mask)
  if(test MATCHES "^([0-9]+):([^/]+)(/(.+))?$")
    set(offset ${CMAKE_MATCH_1})
    set(mask_text "${CMAKE_MATCH_4}")
    _format_hex("${CMAKE_MATCH_2}" value)
    string(LENGTH "${value}" length)
    if(mask_text STREQUAL "")
      math(EXPR bytes "${length} / 2")
      string(REPEAT "FF" ${bytes} mask)
    else()
      _format_hex("${mask_text}" mask)
      string(LENGTH "${mask}" mask_length)
      if(NOT mask_length EQUAL length)
        message(FATAL_ERROR "format record: the mask of \"${test}\" is not as long as its bytes")
      endif()
    endif()
  else()
    message(FATAL_ERROR "format record: \"${test}\" is not OFFSET:HEX or OFFSET:HEX/MASK")
  endif()
  set(${out_offset} ${offset} PARENT_SCOPE)
  set(${out_value} ${value} PARENT_SCOPE)
  set(${out_mask} ${mask} PARENT_SCOPE)
endfunction()

# A mark of exact tests as the platform's bytes and mask strings, as C++
# literals: every byte a test names is ' ' (or 'z' for zero), every other
# one before the last 'x'.
function(_format_cxx_mark tests out)
  set(byte_values "")
  set(length 0)
  foreach(test IN LISTS tests)
    _format_test("${test}" offset value mask)
    string(REGEX REPLACE "F" "" not_full "${mask}")
    if(NOT not_full STREQUAL "")
      message(FATAL_ERROR "format record: a kind's mark takes whole bytes, not \"${test}\"")
    endif()
    string(LENGTH "${value}" hex_length)
    math(EXPR count "${hex_length} / 2")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      math(EXPR at "${offset} + ${i}")
      math(EXPR from "2 * ${i}")
      string(SUBSTRING "${value}" ${from} 2 byte)
      set(byte_${at} ${byte})
      if(at GREATER_EQUAL length)
        math(EXPR length "${at} + 1")
      endif()
    endforeach()
  endforeach()
  set(bytes "")
  set(mask "")
  math(EXPR last "${length} - 1")
  foreach(at RANGE ${last})
    if(NOT DEFINED byte_${at})
      string(APPEND bytes "x")
      string(APPEND mask "x")
    elseif(byte_${at} STREQUAL "00")
      string(APPEND bytes "x")
      string(APPEND mask "z")
    else()
      math(EXPR code "0x${byte_${at}}" OUTPUT_FORMAT DECIMAL)
      # Octal escapes of three digits end where they must.
      math(EXPR d0 "${code} / 64")
      math(EXPR d1 "(${code} / 8) % 8")
      math(EXPR d2 "${code} % 8")
      string(APPEND bytes "\\${d0}${d1}${d2}")
      string(APPEND mask " ")
    endif()
  endforeach()
  set(${out} "{\"${bytes}\", \"${mask}\"}" PARENT_SCOPE)
endfunction()

# One test as a shared-mime-info match, opening (the caller closes it).
function(_format_xml_match test out)
  if(test MATCHES "^([0-9]+)&([0-9A-Fa-f]+)$")
    message(FATAL_ERROR "format record: \"${test}\" is a SNIFF_ANY test only")
  endif()
  _format_test("${test}" offset value mask)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${value}")
  string(REGEX REPLACE "F" "" not_full "${mask}")
  set(match "<match type=\"string\" value=\"${escaped}\" offset=\"${offset}\"")
  if(NOT not_full STREQUAL "")
    string(APPEND match " mask=\"0x${mask}\"")
  endif()
  set(${out} "${match}" PARENT_SCOPE)
endfunction()

# SNIFF_ANY tests as alternatives of exact tests: OFFSET&MASK becomes one
# test for each bit of the mask.
function(_format_alternatives tests out)
  set(result "")
  foreach(test IN LISTS tests)
    if(test MATCHES "^([0-9]+)&([0-9A-Fa-f]+)$")
      set(offset ${CMAKE_MATCH_1})
      _format_hex("${CMAKE_MATCH_2}" mask)
      string(LENGTH "${mask}" hex_length)
      math(EXPR last_digit "${hex_length} - 1")
      foreach(digit RANGE ${last_digit})
        string(SUBSTRING "${mask}" ${digit} 1 nibble)
        math(EXPR nibble "0x${nibble}" OUTPUT_FORMAT DECIMAL)
        foreach(bit 8 4 2 1)
          math(EXPR set "${nibble} & ${bit}")
          if(set)
            # The mask with only this bit: zeros but for one digit.
            string(REPEAT "0" ${hex_length} one)
            math(EXPR rest "${hex_length} - ${digit} - 1")
            string(SUBSTRING "${one}" 0 ${digit} head)
            string(SUBSTRING "${one}" 0 ${rest} tail)
            math(EXPR value "${bit}" OUTPUT_FORMAT HEXADECIMAL)
            string(SUBSTRING "${value}" 2 -1 value)
            list(APPEND result "${offset}:${head}${value}${tail}/${head}${value}${tail}")
          endif()
        endforeach()
      endforeach()
    else()
      list(APPEND result "${test}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The C++ spelling of a string: quotes and backslashes escaped.
function(_format_cxx_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Writes `content` to `file` only when it differs, so that an unchanged
# record rebuilds nothing.
function(_format_write file content)
  file(WRITE "${file}.new" "${content}")
  configure_file("${file}.new" "${file}" COPYONLY)
  file(REMOVE "${file}.new")
endfunction()

# translator_format(KEY ...): reads one format's record (see above). Called
# from the record, in its format's folder, after the format's target KEY is
# made. Where TRANSLATOR_FORMAT_UNLISTED is set (a format the tests link
# without listing it), the format's own code gets its record and nothing
# that lists the formats names it.
function(translator_format key)
  set(fields TYPE NAME MIME_TYPE HEADER NAMESPACE LARGEST_FILE LARGEST_PICTURE FIXED_SIZE
    NAME_RULE_NOTE NAME_RULE_MARK SNIFF KIND)
  set(kinds "")
  set(field "")
  set(kind "")
  set(name_rule_marks 0)
  set(only_its_kinds 0)
  foreach(word IN LISTS ARGN)
    if(word STREQUAL "ONLY_ITS_KINDS")
      set(only_its_kinds 1)
      set(field "")
      continue()
    endif()
    if(word IN_LIST fields)
      set(field ${word})
      if(field STREQUAL "KIND")
        set(kind "")
        set(kind_field EXTENSION)
      elseif(field STREQUAL "NAME_RULE_MARK")
        math(EXPR name_rule_marks "${name_rule_marks} + 1")
      endif()
      continue()
    endif()
    if(field STREQUAL "KIND")
      if(kind_field STREQUAL "EXTENSION")
        set(kind ${word})
        list(APPEND kinds ${kind})
        set(kind_${kind}_priority 50)
        set(kind_${kind}_weight 50)
        set(kind_${kind}_certain 0)
        set(kind_field DESCRIPTION)
      elseif(kind_field STREQUAL "DESCRIPTION")
        set(kind_${kind}_description "${word}")
        set(kind_field "")
      elseif(word STREQUAL "CERTAIN")
        set(kind_${kind}_certain 1)
      elseif(word MATCHES "^(MARK|PRIORITY|SNIFF_ANY|GLOB_WEIGHT|SIZE)$")
        set(kind_field ${word})
      elseif(kind_field STREQUAL "SIZE")
        list(APPEND kind_${kind}_size "${word}")
      elseif(kind_field STREQUAL "GLOB_WEIGHT")
        set(kind_${kind}_weight ${word})
      elseif(kind_field STREQUAL "MARK")
        list(APPEND kind_${kind}_mark "${word}")
      elseif(kind_field STREQUAL "PRIORITY")
        set(kind_${kind}_priority ${word})
      elseif(kind_field STREQUAL "SNIFF_ANY")
        list(APPEND kind_${kind}_any "${word}")
      else()
        message(FATAL_ERROR "${key}'s record: \"${word}\" in KIND ${kind}")
      endif()
    elseif(field STREQUAL "NAME_RULE_MARK")
      list(APPEND name_rule_mark_${name_rule_marks} "${word}")
    elseif(field MATCHES "^(FIXED_SIZE|SNIFF|LARGEST_FILE|LARGEST_PICTURE)$")
      list(APPEND value_${field} "${word}")
    elseif(field STREQUAL "")
      message(FATAL_ERROR "${key}'s record: \"${word}\" before any field")
    else()
      set(value_${field} "${word}")
    endif()
  endforeach()
  foreach(required TYPE NAME MIME_TYPE HEADER NAMESPACE LARGEST_FILE LARGEST_PICTURE)
    if(NOT DEFINED value_${required})
      message(FATAL_ERROR "${key}'s record has no ${required}")
    endif()
  endforeach()
  if(NOT kinds)
    message(FATAL_ERROR "${key}'s record has no KIND")
  endif()
  string(LENGTH "${value_TYPE}" type_length)
  if(NOT type_length EQUAL 4)
    message(FATAL_ERROR "${key}'s record: TYPE is four characters")
  endif()

  # The numbers and their decoder constants, in pairs.
  set(checks "")
  set(fixed_sizes "")
  foreach(list_field LARGEST_FILE FIXED_SIZE)
    set(pairs ${value_${list_field}})
    list(LENGTH pairs count)
    math(EXPR odd "${count} % 2")
    if(odd OR count EQUAL 0 AND list_field STREQUAL "LARGEST_FILE")
      message(FATAL_ERROR "${key}'s record: ${list_field} takes a number and the decoder's constant")
    endif()
    while(pairs)
      list(POP_FRONT pairs number expression)
      string(APPEND checks "static_assert(${expression} == ${number},\n"
        "\t\"Facts.cmake: ${list_field} ${number} is not ${expression}\");\n")
      if(list_field STREQUAL "FIXED_SIZE")
        list(APPEND fixed_sizes ${number})
      else()
        set(largest ${number})
      endif()
    endwhile()
  endforeach()

  # The largest picture, its width and height checked as the other numbers.
  list(LENGTH value_LARGEST_PICTURE count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "${key}'s record: LARGEST_PICTURE takes a width and a height and the decoder's constants for them")
  endif()
  list(GET value_LARGEST_PICTURE 0 largest_width)
  list(GET value_LARGEST_PICTURE 1 largest_height)
  list(GET value_LARGEST_PICTURE 2 width_expression)
  list(GET value_LARGEST_PICTURE 3 height_expression)
  string(APPEND checks "static_assert(${width_expression} == ${largest_width},\n"
    "\t\"Facts.cmake: LARGEST_PICTURE width ${largest_width} is not ${width_expression}\");\n"
    "static_assert(${height_expression} == ${largest_height},\n"
    "\t\"Facts.cmake: LARGEST_PICTURE height ${largest_height} is not ${height_expression}\");\n")

  # Each kind's sizes, checked as the other numbers are.
  foreach(kind IN LISTS kinds)
    set(pairs ${kind_${kind}_size})
    list(LENGTH pairs count)
    if(NOT (count EQUAL 0 OR count EQUAL 2 OR count EQUAL 4))
      message(FATAL_ERROR "${key}'s record: the SIZE of KIND ${kind} takes one or two numbers, each with the decoder's constant")
    endif()
    set(kind_${kind}_sizes "")
    while(pairs)
      list(POP_FRONT pairs number expression)
      string(APPEND checks "static_assert(${expression} == ${number},\n"
        "\t\"Facts.cmake: SIZE ${number} of ${kind} is not ${expression}\");\n")
      list(APPEND kind_${kind}_sizes ${number})
    endwhile()
  endforeach()

  # What the format's own code is built with.
  set(record_dir ${CMAKE_CURRENT_BINARY_DIR}/record)
  _format_cxx_string("${value_MIME_TYPE}" mime_literal)
  _format_write(${record_dir}/FormatRecord.h
"// Made by the build from ${CMAKE_CURRENT_SOURCE_DIR}/Facts.cmake: what the add-on
// carries of its format's record, and the check that the record's numbers are
// the decoder's.
#pragma once

#include \"${value_HEADER}\"

// The MIME type of the add-on's input format.
#define TRANSLATOR_FORMAT_MIME_TYPE ${mime_literal}

namespace ${value_NAMESPACE} {
static_assert(MakeTypeCode(\"${value_TYPE}\") == kNativeType,
	\"Facts.cmake: TYPE ${value_TYPE} is not the decoder's kNativeType\");
${checks}}  // namespace ${value_NAMESPACE}
")
  target_include_directories(${key} PUBLIC ${record_dir})
  if(TRANSLATOR_FORMAT_UNLISTED)
    return()
  endif()

  set(prefix TRANSLATOR_FORMAT_${key})
  set_property(GLOBAL APPEND PROPERTY TRANSLATOR_FORMATS ${key})
  foreach(name TYPE NAME MIME_TYPE NAME_RULE_NOTE SNIFF)
    set_property(GLOBAL PROPERTY ${prefix}_${name} "${value_${name}}")
  endforeach()
  set_property(GLOBAL PROPERTY ${prefix}_LARGEST_FILE ${largest})
  set_property(GLOBAL PROPERTY ${prefix}_LARGEST_PICTURE "${largest_width};${largest_height}")
  set_property(GLOBAL PROPERTY ${prefix}_FIXED_SIZES "${fixed_sizes}")
  set_property(GLOBAL PROPERTY ${prefix}_KINDS "${kinds}")
  set_property(GLOBAL PROPERTY ${prefix}_ONLY_ITS_KINDS ${only_its_kinds})
  set(name_rule_list "")
  if(name_rule_marks GREATER 0)
    foreach(i RANGE 1 ${name_rule_marks})
      list(JOIN name_rule_mark_${i} " " joined)
      list(APPEND name_rule_list "${joined}")
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY ${prefix}_NAME_RULE_MARKS "${name_rule_list}")
  foreach(kind IN LISTS kinds)
    foreach(name description certain mark priority any weight sizes)
      set_property(GLOBAL PROPERTY ${prefix}_KIND_${kind}_${name} "${kind_${kind}_${name}}")
    endforeach()
  endforeach()
endfunction()

# The property NAME of format KEY, or of its KIND.
macro(_format_get out key name)
  get_property(${out} GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_${name})
endmacro()

# The roster's table, a C++ source for the platform library.
function(_format_write_table file)
  get_property(formats GLOBAL PROPERTY TRANSLATOR_FORMATS)
  set(arrays "")
  set(entries "")
  foreach(key IN LISTS formats)
    _format_get(name ${key} NAME)
    _format_get(mime ${key} MIME_TYPE)
    _format_get(type ${key} TYPE)
    _format_get(note ${key} NAME_RULE_NOTE)
    _format_get(largest ${key} LARGEST_FILE)
    _format_get(largest_picture ${key} LARGEST_PICTURE)
    list(JOIN largest_picture ", " largest_picture)
    _format_get(sizes ${key} FIXED_SIZES)
    _format_get(rule_marks ${key} NAME_RULE_MARKS)
    _format_get(kinds ${key} KINDS)
    string(MAKE_C_IDENTIFIER "${key}" id)
    set(kind_rows "")
    foreach(kind IN LISTS kinds)
      _format_get(description ${key} KIND_${kind}_description)
      _format_get(certain ${key} KIND_${kind}_certain)
      _format_get(mark ${key} KIND_${kind}_mark)
      _format_cxx_string("${kind}" extension)
      _format_cxx_string("${description}" description)
      set(cxx_mark "{nullptr, nullptr}")
      if(mark)
        _format_cxx_mark("${mark}" cxx_mark)
      endif()
      set(certain_word false)
      if(certain)
        set(certain_word true)
      endif()
      _format_get(kind_sizes ${key} KIND_${kind}_sizes)
      set(size_range "0, 0")
      if(kind_sizes)
        list(GET kind_sizes 0 shortest)
        list(GET kind_sizes -1 longest)
        set(size_range "${shortest}, ${longest}")
      endif()
      string(APPEND kind_rows
        "\t{${extension}, ${description}, ${cxx_mark}, ${certain_word}, ${size_range}},\n")
    endforeach()
    string(APPEND arrays "constexpr translator_format_kind k_${id}_kinds[] = {\n${kind_rows}};\n")
    set(sizes_span "{}")
    if(sizes)
      list(JOIN sizes ", " joined)
      string(APPEND arrays "constexpr off_t k_${id}_sizes[] = {${joined}};\n")
      set(sizes_span "k_${id}_sizes")
    endif()
    set(rule_span "{}")
    if(rule_marks)
      set(rule_rows "")
      foreach(rule IN LISTS rule_marks)
        string(REPLACE " " ";" tests "${rule}")
        _format_cxx_mark("${tests}" cxx_mark)
        string(APPEND rule_rows "\t${cxx_mark},\n")
      endforeach()
      string(APPEND arrays "constexpr translator_format_mark k_${id}_name_rule[] = {\n${rule_rows}};\n")
      set(rule_span "k_${id}_name_rule")
    endif()
    set(note_literal nullptr)
    if(note)
      _format_cxx_string("${note}" note_literal)
    endif()
    _format_cxx_string("${key}" key_literal)
    _format_cxx_string("${name}" name_literal)
    _format_cxx_string("${mime}" mime_literal)
    _format_cxx_string("${type}" type_literal)
    _format_get(only_its_kinds ${key} ONLY_ITS_KINDS)
    set(only_word false)
    if(only_its_kinds)
      set(only_word true)
    endif()
    # The add-on of the build that reads the format, by its file's name.
    set(add_on_literal nullptr)
    get_property(addon GLOBAL PROPERTY TRANSLATOR_FORMAT_${key}_ADDON)
    if(addon)
      _format_cxx_string("${addon}" add_on_literal)
    endif()
    string(APPEND entries "\t{${key_literal}, MakeTypeCode(${type_literal}), ${name_literal}, "
      "${mime_literal},\n\t\tk_${id}_kinds, ${sizes_span}, ${rule_span}, "
      "${note_literal}, ${largest}, {${largest_picture}}, ${only_word}, ${add_on_literal}},\n")
  endforeach()
  _format_write(${file}
"// Made by the build from the formats' records (formats/*/Facts.cmake).
#include \"FormatFactsTable.h\"

namespace {

${arrays}
}  // namespace

const translator_format_facts kTranslatorFormatFacts[] = {
${entries}\t{nullptr, 0, nullptr, nullptr, {}, {}, {}, nullptr, 0, {0, 0}, false, nullptr},
};
")
endfunction()

# The desktop's MIME types: a glob for each kind's extension and the magic
# of its mark.
function(_format_write_mime file)
  get_property(formats GLOBAL PROPERTY TRANSLATOR_FORMATS)
  set(types "")
  foreach(key IN LISTS formats)
    _format_get(name ${key} NAME)
    _format_get(mime ${key} MIME_TYPE)
    _format_get(kinds ${key} KINDS)
    _format_get(sniff ${key} SNIFF)
    set(globs "")
    set(magic "")
    foreach(kind IN LISTS kinds)
      _format_get(mark ${key} KIND_${kind}_mark)
      _format_get(priority ${key} KIND_${kind}_priority)
      _format_get(any ${key} KIND_${kind}_any)
      _format_get(weight ${key} KIND_${kind}_weight)
      if(weight EQUAL 50)
        string(APPEND globs "    <glob pattern=\"*.${kind}\"/>\n")
      else()
        string(APPEND globs "    <glob pattern=\"*.${kind}\" weight=\"${weight}\"/>\n")
      endif()
      if(NOT mark)
        continue()
      endif()
      set(chain ${mark} ${sniff})
      set(open "")
      set(close "")
      set(indent "      ")
      foreach(test IN LISTS chain)
        _format_xml_match("${test}" match)
        string(APPEND open "${indent}${match}>\n")
        string(PREPEND close "${indent}</match>\n")
        string(APPEND indent "  ")
      endforeach()
      set(leaves "")
      if(any)
        _format_alternatives("${any}" alternatives)
        foreach(test IN LISTS alternatives)
          _format_xml_match("${test}" match)
          string(APPEND leaves "${indent}${match}/>\n")
        endforeach()
      else()
        # The innermost test needs no children: it closes itself.
        string(REGEX REPLACE ">\n$" "/>\n" open "${open}")
        string(FIND "${close}" "\n" first_end)
        math(EXPR first_end "${first_end} + 1")
        string(SUBSTRING "${close}" ${first_end} -1 close)
      endif()
      string(APPEND magic "    <magic priority=\"${priority}\">\n${open}${leaves}${close}    </magic>\n")
    endforeach()
    string(APPEND types "  <mime-type type=\"${mime}\">
    <comment>${name} picture</comment>
    <generic-icon name=\"image-x-generic\"/>
${globs}${magic}  </mime-type>
")
  endforeach()
  _format_write(${file}
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!-- Made by the build from the formats' records (formats/*/Facts.cmake). -->
<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">
${types}</mime-info>
")
endfunction()

# The Qt plugin's metadata: every kind's extension as a key, with its
# format's MIME type.
function(_format_write_qt_metadata file)
  get_property(formats GLOBAL PROPERTY TRANSLATOR_FORMATS)
  set(keys "")
  set(types "")
  foreach(key IN LISTS formats)
    _format_get(mime ${key} MIME_TYPE)
    _format_get(kinds ${key} KINDS)
    foreach(kind IN LISTS kinds)
      list(APPEND keys "\"${kind}\"")
      list(APPEND types "\"${mime}\"")
    endforeach()
  endforeach()
  list(JOIN keys ", " keys)
  list(JOIN types ", " types)
  _format_write(${file} "{ \"Keys\": [ ${keys} ],\n  \"MimeTypes\": [ ${types} ] }\n")
endfunction()

# translator_format_table(TARGET): once every format's record is read, writes
# the roster's table of facts and compiles it into TARGET (the platform
# library; the web build's platform code).
function(translator_format_table target)
  set(table ${CMAKE_BINARY_DIR}/generated/FormatFactsTable.cpp)
  _format_write_table(${table})
  target_sources(${target} PRIVATE ${table})
endfunction()

# translator_format_outputs(): once every format's record is read, writes
# what is made of them all and sets, for the rest of the build:
#   TRANSLATOR_FORMAT_KEYS       the formats' keys, in the records' order
#   TRANSLATOR_MIME_PACKAGE      the MIME types (share/mime/packages/ of the build)
#   TRANSLATOR_QT_METADATA       the Qt plugin's metadata
#   TRANSLATOR_MIME_TYPES        every format's MIME type
#   TRANSLATOR_THUMBNAILER_TEMPLATE  the thumbnailer entry, with @TRY_EXEC@ and
#                                @EXEC@ where the program goes
# and installs the MIME types.
function(translator_format_outputs)
  get_property(formats GLOBAL PROPERTY TRANSLATOR_FORMATS)
  set(generated ${CMAKE_BINARY_DIR}/generated)
  translator_format_table(beplatform)
  if(TARGET beplatform_linked_in)
    translator_format_table(beplatform_linked_in)
  endif()

  set(mime_package ${CMAKE_BINARY_DIR}/share/mime/packages/atari-st-pictures.xml)
  _format_write_mime(${mime_package})
  install(FILES ${mime_package} DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

  _format_write_qt_metadata(${generated}/atari-st-pictures.json)

  # The thumbnailer entry, for the MIME types of every format; the program's
  # path is known only when installing (cmake --install --prefix moves it).
  set(mime_line "")
  foreach(key IN LISTS formats)
    _format_get(mime ${key} MIME_TYPE)
    string(APPEND mime_line "${mime};")
  endforeach()
  _format_write(${generated}/atari-st-pictures.thumbnailer.in
"[Thumbnailer Entry]
TryExec=@TRY_EXEC@
Exec=@EXEC@ --thumbnail %s %i %o
MimeType=${mime_line}
")

  set(mime_types "")
  foreach(key IN LISTS formats)
    _format_get(mime ${key} MIME_TYPE)
    list(APPEND mime_types ${mime})
  endforeach()

  set(TRANSLATOR_FORMAT_KEYS ${formats} PARENT_SCOPE)
  set(TRANSLATOR_MIME_PACKAGE ${mime_package} PARENT_SCOPE)
  set(TRANSLATOR_QT_METADATA ${generated}/atari-st-pictures.json PARENT_SCOPE)
  set(TRANSLATOR_MIME_TYPES ${mime_types} PARENT_SCOPE)
  set(TRANSLATOR_THUMBNAILER_TEMPLATE ${generated}/atari-st-pictures.thumbnailer.in
    PARENT_SCOPE)
endfunction()

# translator_format_join(ITEMS CONJUNCTION OUT): the list ITEMS as words,
# "a, b and c" (CONJUNCTION "and") or "a, b or c".
function(translator_format_join items conjunction out)
  list(POP_BACK items last)
  list(JOIN items ", " text)
  if(text STREQUAL "")
    set(text "${last}")
  else()
    string(APPEND text " ${conjunction} ${last}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# translator_format_beginning(KEY OUT): what the name rule's marks of format
# KEY ask of a file's first bytes, in words. Where the marks are every
# combination of a few values of the file's first big-endian words (as the
# ST writes them), the values: "0 in its first word, 0 to 2 in its second";
# else the marks' bytes: "in hex: 00 01 or 00 02". Empty for a format
# without such marks.
function(translator_format_beginning key out)
  _format_get(marks ${key} NAME_RULE_MARKS)
  set(ordinals first second third fourth fifth sixth seventh eighth)
  list(LENGTH ordinals most_words)
  set(in_words TRUE)
  set(word_length "")
  set(word_marks "")
  set(hex_marks "")
  foreach(mark IN LISTS marks)
    # The mark's bytes in order, ".." where it tests none.
    set(bytes "")
    string(REPLACE " " ";" tests "${mark}")
    foreach(test IN LISTS tests)
      _format_test("${test}" offset value mask)
      string(LENGTH "${value}" hex_length)
      math(EXPR last "${hex_length} / 2 - 1")
      foreach(i RANGE ${last})
        math(EXPR at "${offset} + ${i}")
        math(EXPR from "2 * ${i}")
        string(SUBSTRING "${value}" ${from} 2 byte)
        list(LENGTH bytes length)
        while(length LESS_EQUAL at)
          list(APPEND bytes "..")
          math(EXPR length "${length} + 1")
        endwhile()
        list(REMOVE_AT bytes ${at})
        list(INSERT bytes ${at} ${byte})
      endforeach()
    endforeach()
    list(JOIN bytes " " hex)
    list(APPEND hex_marks "${hex}")
    list(LENGTH bytes length)
    math(EXPR odd "${length} % 2")
    math(EXPR words "${length} / 2")
    if(".." IN_LIST bytes OR odd OR words GREATER most_words
        OR (NOT word_length STREQUAL "" AND NOT word_length EQUAL words))
      set(in_words FALSE)
      continue()
    endif()
    set(word_length ${words})
    set(values "")
    math(EXPR last "${words} - 1")
    foreach(w RANGE ${last})
      math(EXPR high "2 * ${w}")
      math(EXPR low "${high} + 1")
      list(GET bytes ${high} high)
      list(GET bytes ${low} low)
      math(EXPR value "0x${high}${low}" OUTPUT_FORMAT DECIMAL)
      list(APPEND values ${value})
      list(APPEND word_${w}_values ${value})
    endforeach()
    list(JOIN values "," joined)
    list(APPEND word_marks "${joined}")
  endforeach()
  if(NOT marks)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  # Every combination of each word's values, and no other.
  if(in_words)
    list(REMOVE_DUPLICATES word_marks)
    list(LENGTH word_marks combinations)
    set(product 1)
    math(EXPR last "${word_length} - 1")
    foreach(w RANGE ${last})
      list(REMOVE_DUPLICATES word_${w}_values)
      list(SORT word_${w}_values COMPARE NATURAL)
      list(LENGTH word_${w}_values count)
      math(EXPR product "${product} * ${count}")
    endforeach()
    if(NOT product EQUAL combinations)
      set(in_words FALSE)
    endif()
  endif()
  if(NOT in_words)
    translator_format_join("${hex_marks}" or text)
    set(${out} "in hex: ${text}" PARENT_SCOPE)
    return()
  endif()
  set(phrases "")
  foreach(w RANGE ${last})
    set(values ${word_${w}_values})
    list(LENGTH values count)
    list(GET values 0 lowest)
    list(GET values -1 highest)
    math(EXPR span "${highest} - ${lowest} + 1")
    if(count GREATER 2 AND span EQUAL count)
      set(phrase "${lowest} to ${highest}")
    else()
      translator_format_join("${values}" or phrase)
    endif()
    list(GET ordinals ${w} ordinal)
    if(w EQUAL 0)
      list(APPEND phrases "${phrase} in its ${ordinal} word")
    else()
      list(APPEND phrases "${phrase} in its ${ordinal}")
    endif()
  endforeach()
  list(JOIN phrases ", " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
