# Reads the core's C interface from its headers (qm-api/include/qm/) and writes the files built from it:
# the link checks and the fake core's function list.
#
# Every function is declared on its own as `QM_API <return type> <name>(<type> <name>, ...);` (one
# declaration may span lines; each parameter has a name). Anything else starting with QM_API fails the
# configure step, so a declaration is never skipped silently.

# qm_c_interface_headers(<var> <group>...): the headers of the groups "records" and "cache", sorted.
function(qm_c_interface_headers var)
  cmake_path(SET dir NORMALIZE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../qm-api/include/qm")
  set(headers)
  foreach(group IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/${group}/*.h)
    if(NOT found)
      message(FATAL_ERROR "no headers in qm-api/include/qm/${group}")
    endif()
    list(APPEND headers ${found})
  endforeach()
  list(SORT headers)
  set(${var} ${headers} PARENT_SCOPE)
endfunction()

# qm_c_interface_parse(<prefix> <header>...): sets <prefix>_NAMES to the functions in declaration
# order and, for each name N, <prefix>_N_RETURN, <prefix>_N_PARAMS ("type name, ...", "" for none) and
# <prefix>_N_ARGS ("name, ...").
function(qm_c_interface_parse prefix)
  set(names)
  foreach(header IN LISTS ARGN)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    file(READ ${header} text)
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
    string(REGEX REPLACE "#[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "QM_API[^;]*" decls "${text}")
    foreach(decl IN LISTS decls)
      string(REGEX REPLACE "[ \t\r\n]+" " " decl "${decl}")
      string(STRIP "${decl}" decl)
      if(NOT decl MATCHES "^QM_API (.*[^A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*) ?\\((.*)\\)$")
        message(FATAL_ERROR "${header}: not a function declaration: ${decl}")
      endif()
      set(ret "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      set(params "${CMAKE_MATCH_3}")
      string(STRIP "${ret}" ret)
      string(STRIP "${params}" params)
      if(name IN_LIST names)
        message(FATAL_ERROR "${header}: ${name} declared twice")
      endif()
      set(kept_params)
      set(args)
      if(NOT params STREQUAL "void" AND NOT params STREQUAL "")
        string(REPLACE "," ";" param_list "${params}")
        foreach(param IN LISTS param_list)
          string(STRIP "${param}" param)
          set(arg "")
          if(param MATCHES "^(.*[^A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*)$")
            set(arg "${CMAKE_MATCH_2}")
          endif()
          if(arg STREQUAL "" OR arg MATCHES "^(const|void|bool|char|short|int|long|signed|unsigned|float|double|size_t|u?int[0-9]+_t)$")
            message(FATAL_ERROR "${header}: ${name}: parameter without a name: ${param}")
          endif()
          list(APPEND kept_params "${param}")
          list(APPEND args "${arg}")
        endforeach()
      endif()
      list(JOIN kept_params ", " kept_params)
      list(JOIN args ", " args)
      list(APPEND names ${name})
      set(${prefix}_${name}_RETURN "${ret}" PARENT_SCOPE)
      set(${prefix}_${name}_PARAMS "${kept_params}" PARENT_SCOPE)
      set(${prefix}_${name}_ARGS "${args}" PARENT_SCOPE)
    endforeach()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "no function declared in ${ARGN}")
  endif()
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
endfunction()

# qm_c_interface_link_check(<c-file> <header>...): a C program that takes the address of every function
# declared in the headers, so linking it fails for any function declared but not defined.
function(qm_c_interface_link_check file)
  qm_c_interface_parse(decl ${ARGN})
  set(entries)
  foreach(name IN LISTS decl_NAMES)
    string(APPEND entries "    (qm_function)&${name},\n")
  endforeach()
  list(LENGTH decl_NAMES count)
  file(CONFIGURE OUTPUT ${file} @ONLY CONTENT
"/* Generated at configure time from the core's C headers: takes the address of each of their @count@
   functions. */
#include <stdio.h>

#include \"qm/qm_api.h\"

typedef void (*qm_function)(void);

static qm_function const functions[] = {
@entries@};

int main(void) {
  size_t n = sizeof functions / sizeof functions[0];
  for (size_t i = 0; i < n; ++i)
    if (!functions[i]) return 1;
  printf(\"%zu functions linked\\n\", n);
  return 0;
}
")
endfunction()

# qm_c_interface_literal_calls(<file> <header>...): a translation unit (C or C++) that calls every
# function declared in the headers once, never run: each `const char*` input gets a string literal, each
# `const char* const*` input an array of literals, the plain records passed in are built from literals,
# and every other argument is 0. Compiled with warnings about dropped qualifiers as errors, it shows
# that a caller never needs a cast to pass constant text.
function(qm_c_interface_literal_calls file)
  qm_c_interface_parse(decl ${ARGN})
  set(calls)
  foreach(name IN LISTS decl_NAMES)
    set(args)
    if(NOT decl_${name}_PARAMS STREQUAL "")
      string(REPLACE ", " ";" params "${decl_${name}_PARAMS}")
      foreach(param IN LISTS params)
        string(REGEX REPLACE "[A-Za-z_][A-Za-z0-9_]*$" "" type "${param}")
        string(STRIP "${type}" type)
        if(type STREQUAL "const char*")
          list(APPEND args "\"text\"")
        elseif(type STREQUAL "const char* const*")
          list(APPEND args "texts")
        elseif(type STREQUAL "const ConfigFfi*")
          list(APPEND args "&config")
        elseif(type STREQUAL "const PartIdFfi*")
          list(APPEND args "part_ids")
        elseif(type STREQUAL "const VersionIdFfi*")
          list(APPEND args "version_ids")
        elseif(type MATCHES "^const char")
          message(FATAL_ERROR "${name}: no literal for a parameter of type ${type}")
        else()
          list(APPEND args "0")
        endif()
      endforeach()
    endif()
    list(JOIN args ", " args)
    string(APPEND calls "  ${name}(${args});\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} @ONLY CONTENT
"/* Generated at configure time from the core's C headers: every function called with string literals
   for its constant text inputs. Compiled only, never run. */
#include \"qm/qm_api.h\"

void qm_c_interface_literal_calls(void);
void qm_c_interface_literal_calls(void) {
  static const char* const texts[] = {\"one\", \"two\"};
  static const ConfigFfi config = {true, \"localhost\", 443, \"v1\"};
  static const PartIdFfi part_ids[] = {{\"Resistor\", 1}};
  static const VersionIdFfi version_ids[] = {{1, \"v1\"}};
@calls@}
")
endfunction()

# qm_c_interface_names_file(<file> <header>...): the declared names, one a line.
function(qm_c_interface_names_file file)
  qm_c_interface_parse(decl ${ARGN})
  list(JOIN decl_NAMES "\n" lines)
  file(CONFIGURE OUTPUT ${file} @ONLY CONTENT "@lines@\n")
endfunction()

# qm_c_interface_x_list(<file> <macro> <header>...): a header defining <macro>(X) as one
# X(return type, name, (parameters), (arguments)) per declared function, in declaration order.
function(qm_c_interface_x_list file macro)
  qm_c_interface_parse(decl ${ARGN})
  set(lines)
  foreach(name IN LISTS decl_NAMES)
    string(APPEND lines
           " \\\n  X(${decl_${name}_RETURN}, ${name}, (${decl_${name}_PARAMS}), (${decl_${name}_ARGS}))")
  endforeach()
  file(CONFIGURE OUTPUT ${file} @ONLY CONTENT
"// Generated at configure time from the core's C headers; do not edit.
#pragma once

#define @macro@(X)@lines@
")
endfunction()
