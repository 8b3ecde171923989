# Writes the manual page of tarnwick-cli from its own help texts, so that the page says what
# --help says: cmake -DCLI=<tarnwick-cli> -DOUT=<tarnwick-cli.1> -DVERSION=<x.y> -P man_page.cmake

function(help_of out)
  execute_process(COMMAND ${CLI} ${ARGN} --help OUTPUT_VARIABLE _text RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${CLI} ${ARGN} --help failed (${_rc})")
  endif()
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# The text as preformatted roff: backslashes doubled, no line read as a request.
function(as_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

help_of(_main)
# The command names: the first word of each line of the "Subcommands:" block.
string(REGEX MATCH "Subcommands:\n(  [^\n]*\n)+" _block "${_main}")
string(REGEX MATCHALL "\n  [a-z]+" _names "${_block}")
as_roff(_main_roff "${_main}")

set(_page ".TH TARNWICK-CLI 1 \"\" \"tarnwick-cli ${VERSION}\" \"User Commands\"\n")
string(APPEND _page ".SH NAME\ntarnwick-cli \\- the Tarnwick disassembler of 32-bit Windows code on the command line\n")
string(APPEND _page ".SH SYNOPSIS\n.B tarnwick-cli\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n")
string(APPEND _page ".SH DESCRIPTION\n${_main_roff}")
string(APPEND _page ".SH COMMANDS\n")
foreach(_name ${_names})
  string(STRIP "${_name}" _name)
  help_of(_help ${_name})
  as_roff(_roff "${_help}")
  string(APPEND _page ".SS ${_name}\n${_roff}")
endforeach()
string(APPEND _page ".SH SEE ALSO\nThe README of Tarnwick; docs/cli-json.md for the JSON output.\n")
file(WRITE ${OUT} "${_page}")
