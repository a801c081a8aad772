# cmake -DINPUT=WHOLE.o -DOUTPUT=BUILT-IN.o -DKEEP=NAME -DNM=nm -DOBJCOPY=objcopy
#   -P LocalizeBuiltIn.cmake
# Makes every name that an add-on's relocatable object defines for itself
# local to it, but KEEP, the table of its built-in (cmake/Translator.cmake):
# the frames of several add-ons define the same names, which must not clash
# in one host. The names of vague linkage (inline functions and variables,
# templates: weak, or unique in a group) stay as they are: they are the same
# code in every object that has them, the linker keeps one of each as it
# always does, and a local name in a group the linker drops would leave its
# references with no definition.
execute_process(COMMAND ${NM} -P --defined-only ${INPUT}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "cannot list the names of ${INPUT}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(local "")
foreach(line IN LISTS lines)
  # NAME TYPE [VALUE SIZE]: the global, strong definitions.
  if(line MATCHES "^([^ ]+) ([TDBRSCG]) ")
    if(NOT CMAKE_MATCH_1 STREQUAL KEEP)
      string(APPEND local "${CMAKE_MATCH_1}\n")
    endif()
  endif()
endforeach()
file(WRITE ${OUTPUT}.names "${local}")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${OUTPUT}.names ${INPUT} ${OUTPUT}
  RESULT_VARIABLE copied)
file(REMOVE ${OUTPUT}.names)
if(NOT copied EQUAL 0)
  message(FATAL_ERROR "cannot make the names of ${INPUT} local")
endif()
