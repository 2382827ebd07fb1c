# Builds the module's registration script from its template: @TVX_OPCHDASERVER_CLSID@ becomes the
# class identifier of the coclass OPCHDAServer, read from the IDL, in registry form
# ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case). The IDL stays the only place the value is
# kept.
#   cmake -DIDL=<idl> -DTEMPLATE=<rgs template> -DOUTPUT=<rgs> -P GenerateRegistrationScript.cmake
file(READ "${IDL}" idl)
string(REGEX MATCH "coclass[ \t\r\n]+OPCHDAServer[^A-Za-z0-9_]" coclass "${idl}")
if(NOT coclass)
  message(FATAL_ERROR "${IDL}: no coclass OPCHDAServer")
endif()
string(FIND "${idl}" "${coclass}" coclass_at)
string(SUBSTRING "${idl}" 0 ${coclass_at} before_coclass)
# The coclass's attribute block is the last one before it.
string(FIND "${before_coclass}" "uuid(" uuid_at REVERSE)
if(uuid_at LESS 0)
  message(FATAL_ERROR "${IDL}: no uuid before coclass OPCHDAServer")
endif()
math(EXPR guid_at "${uuid_at} + 5")
string(SUBSTRING "${before_coclass}" ${guid_at} 37 guid)
set(hex "[0-9A-Fa-f]")
if(NOT guid MATCHES "^(${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}-${hex}${hex}${hex}${hex}-${hex}${hex}${hex}${hex}-${hex}${hex}${hex}${hex}-${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex})\\)$")
  message(FATAL_ERROR "${IDL}: the uuid of coclass OPCHDAServer is not a GUID: ${guid}")
endif()
string(TOUPPER "${CMAKE_MATCH_1}" guid)
set(TVX_OPCHDASERVER_CLSID "{${guid}}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
