# Writes the thumbnailer entry when installing, from the template that the
# formats' records made: the entry names the program by its full path,
# which is known only then (cmake --install --prefix may move it). Run by
# install(CODE) with TEMPLATE, DATADIR, BINDIR and PROGRAM_NAME set.
set(entry_file
  "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${DATADIR}/thumbnailers/atari-st-pictures.thumbnailer")
set(program "${CMAKE_INSTALL_PREFIX}/${BINDIR}/${PROGRAM_NAME}")
# TryExec is a string of the entry, where a backslash is doubled.
string(REPLACE "\\" "\\\\" TRY_EXEC "${program}")
# Exec is a command line: the path quoted as one argument, with ", `, $ and
# \ each behind a backslash; then, as a string of the entry, every
# backslash doubled; and % written %%, which would start a field code.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(EXEC "\"${quoted}\"")
configure_file("${TEMPLATE}" "${entry_file}" @ONLY)
message(STATUS "Installing: ${entry_file}")
