# Embeds the built-in ignore-file templates (resources/gitignore) into the
# program: templates.json lists them in the order they are offered, each with
# its id, display name and file. The texts become a generated header, so the
# program never reads them at run time and serves them byte for byte.
set(_tpl_dir ${CMAKE_SOURCE_DIR}/resources/gitignore)
set(_tpl_index ${_tpl_dir}/templates.json)
file(READ ${_tpl_index} _tpl_json)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tpl_index})

# Every byte as a \xNN escape, so any text (a carriage return included)
# survives unchanged.
function(_dravelo_c_bytes out text_or_file is_file)
  if(is_file)
    file(READ ${text_or_file} _hex HEX)
  else()
    string(HEX "${text_or_file}" _hex)
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" _esc "${_hex}")
  set(${out} "${_esc}" PARENT_SCOPE)
endfunction()

string(JSON _tpl_count LENGTH "${_tpl_json}")
if(_tpl_count EQUAL 0)
  message(FATAL_ERROR "${_tpl_index}: no templates")
endif()
math(EXPR _tpl_last "${_tpl_count} - 1")
set(_tpl_rows "")
foreach(i RANGE ${_tpl_last})
  string(JSON _id GET "${_tpl_json}" ${i} id)
  string(JSON _name GET "${_tpl_json}" ${i} name)
  string(JSON _file GET "${_tpl_json}" ${i} file)
  set(_path ${_tpl_dir}/${_file})
  if(NOT EXISTS ${_path})
    message(FATAL_ERROR "${_tpl_index}: template file ${_file} is missing")
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_path})
  _dravelo_c_bytes(_c_id "${_id}" FALSE)
  _dravelo_c_bytes(_c_name "${_name}" FALSE)
  _dravelo_c_bytes(_c_text ${_path} TRUE)
  string(APPEND _tpl_rows "    {\"${_c_id}\"sv, \"${_c_name}\"sv,\n     \"${_c_text}\"sv},\n")
endforeach()

set(DRAVELO_GENERATED_IGNORE_TEMPLATES
"#pragma once
// Generated from resources/gitignore/templates.json and the template files it
// lists, at configure time. Do not edit.
#include <string_view>

namespace dravelo::git::embedded {

using namespace std::string_view_literals;

struct IgnoreTemplateText {
  std::string_view id;
  std::string_view name;
  std::string_view content;
};

inline constexpr IgnoreTemplateText kIgnoreTemplates[] = {
${_tpl_rows}};

}  // namespace dravelo::git::embedded
")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/commands/git/ignore_template_texts.hpp
  CONTENT "@DRAVELO_GENERATED_IGNORE_TEMPLATES@" @ONLY)
