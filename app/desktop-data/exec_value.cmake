# pellan_exec_value(<var> <program>): the program as an Exec value of a desktop entry,
# quoted by the entry's rules when the path needs it, with its string escapes applied.
function(pellan_exec_value var program)
  string(REPLACE "%" "%%" value "${program}")
  if(value MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    foreach(c IN ITEMS "\\" "\"" "`" "$")
      string(REPLACE "${c}" "\\${c}" value "${value}")
    endforeach()
    set(value "\"${value}\"")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${var} "${value}" PARENT_SCOPE)
endfunction()
