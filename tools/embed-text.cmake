# Writes a header holding one text file as a constant, for programs the backend hands to another
# interpreter (node -e): cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<constant>
# -DNAMESPACE=<namespace> -P embed-text.cmake
foreach(required INPUT OUTPUT NAME NAMESPACE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed-text.cmake: ${required} is not set")
  endif()
endforeach()

file(READ "${INPUT}" content)
set(delimiter "embed")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "embed-text.cmake: ${INPUT} holds the raw-string delimiter ${delimiter}")
endif()

get_filename_component(source_name "${INPUT}" NAME)
set(text "#pragma once\n\n// Generated at build time from ${source_name}; edit that file instead.\n\n")
string(APPEND text "#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n")
string(APPEND text "inline constexpr std::string_view ${NAME} = R\"${delimiter}(${content})${delimiter}\";\n\n")
string(APPEND text "}  // namespace ${NAMESPACE}\n")

file(WRITE "${OUTPUT}" "${text}")
