# Builds a module's registration script from its template: @TVX_CLASS_CLSID@ becomes the class
# identifier of the coclass COCLASS, read from the IDL, in registry form
# ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case), so that the IDL stays the only place the
# value is kept.
#   cmake -DIDL=<idl> -DCOCLASS=<name> -DTEMPLATE=<rgs template> -DOUTPUT=<rgs> -P GenerateRegistrationScript.cmake
foreach(parameter IDL COCLASS TEMPLATE OUTPUT)
  if(NOT DEFINED ${parameter} OR "${${parameter}}" STREQUAL "")
    message(FATAL_ERROR "GenerateRegistrationScript.cmake: -D${parameter}=... is required")
  endif()
endforeach()
file(READ "${IDL}" idl)
string(REGEX MATCH "coclass[ \t\r\n]+${COCLASS}[^A-Za-z0-9_]" coclass "${idl}")
if(NOT coclass)
  message(FATAL_ERROR "${IDL}: no coclass ${COCLASS}")
endif()
string(FIND "${idl}" "${coclass}" coclass_at)
string(SUBSTRING "${idl}" 0 ${coclass_at} before_coclass)
# The coclass's attribute block is the last one before it.
string(FIND "${before_coclass}" "uuid(" uuid_at REVERSE)
if(uuid_at LESS 0)
  message(FATAL_ERROR "${IDL}: no uuid before coclass ${COCLASS}")
endif()
math(EXPR guid_at "${uuid_at} + 5")
string(SUBSTRING "${before_coclass}" ${guid_at} 37 guid)
set(hex "[0-9A-Fa-f]")
set(h4 "${hex}${hex}${hex}${hex}")
if(NOT guid MATCHES "^(${h4}${h4}-${h4}-${h4}-${h4}-${h4}${h4}${h4})\\)$")
  message(FATAL_ERROR "${IDL}: the uuid of coclass ${COCLASS} is not a GUID: ${guid}")
endif()
string(TOUPPER "${CMAKE_MATCH_1}" guid)
set(TVX_CLASS_CLSID "{${guid}}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
