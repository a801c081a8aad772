# cmake -DTEMPLATE=page.html -DMODULE=atari-st.js -DWORKER=worker.js
#   -DPAGE=page.js -DOUTPUT=FILE -P AssemblePage.cmake
# Writes the page as one file: the template with the three scripts in the
# places marked @MODULE_SCRIPT@, @WORKER_SCRIPT@ and @PAGE_SCRIPT@.
file(READ "${TEMPLATE}" page)
foreach(part MODULE WORKER PAGE)
  file(READ "${${part}}" text)
  # Inside a script element the HTML parser ends the script at "</script"
  # and changes state at "<!--", whatever the JavaScript means by them.
  string(TOLOWER "${text}" lower)
  foreach(breaker "</script" "<!--")
    string(FIND "${lower}" "${breaker}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${${part}} holds \"${breaker}\", which would end its script in the page")
    endif()
  endforeach()
  string(FIND "${page}" "@${part}_SCRIPT@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TEMPLATE} has no @${part}_SCRIPT@")
  endif()
  string(REPLACE "@${part}_SCRIPT@" "${text}" page "${page}")
endforeach()
file(WRITE "${OUTPUT}" "${page}")
