# cmake -DNM=... -DOUTPUT=zel.def -P stdcall_exports.cmake object-or-archive...
# Writes the .def of the 32-bit zel.dll: every JNI entry point the objects define, exported
# under its stdcall-decorated name (_Java_..._name@N, _JNI_OnLoad@8).
set(_inputs)
foreach(i RANGE 0 ${CMAKE_ARGC})
  if(DEFINED CMAKE_ARGV${i} AND CMAKE_ARGV${i} MATCHES "\\.(a|obj|o)$")
    list(APPEND _inputs ${CMAKE_ARGV${i}})
  endif()
endforeach()
execute_process(COMMAND ${NM} --defined-only --extern-only ${_inputs}
  OUTPUT_VARIABLE _symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[ \t]T _((Java_|JNI_OnLoad)[A-Za-z0-9_]*@[0-9]+)" _entries "${_symbols}")
set(_def "EXPORTS\n")
foreach(e ${_entries})
  string(REGEX REPLACE "^[ \t]T _" "" name "${e}")
  string(APPEND _def "_${name}=${name}\n")
endforeach()
file(WRITE ${OUTPUT}.new "${_def}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
