# Writes a C++ file that holds the clip page's script and style as byte arrays, so that
# plomclips carries them, with the SHA-256 of each as the page's Content-Security-Policy
# names it: the page then runs its own script and style and no other, inline or not.
# The script is made of parts, joined in the order given inside one function of their own.
# Run as: cmake -DSCRIPT_FOLDER=... -DSCRIPT_PARTS=a,b,... -DSTYLE=... -DOUTPUT=... -P this file,
# each part a file SCRIPT_FOLDER/a.js.
function(byte_array name path result)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" length)
  if(length EQUAL 0)
    message(FATAL_ERROR "${path} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A line break every 16 bytes keeps the file readable by editors and compilers alike.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  set(${result} "const unsigned char ${name}[] = {\n${bytes}\n};\n" PARENT_SCOPE)
endfunction()

# "sha256-" and the base64 of the file's digest (of its 32 bytes, not of the hex text).
function(policy_hash path result)
  file(SHA256 "${path}" hex)
  set(digits "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(text "")
  # 64 hex digits: ten groups of three bytes, then two bytes and one pad.
  foreach(at RANGE 0 63 6)
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" group_length)
    math(EXPR group_bytes "${group_length} / 2")
    string(SUBSTRING "${group}000000" 0 6 group)
    math(EXPR value "0x${group}")
    foreach(k RANGE 0 3)
      if(k GREATER group_bytes)
        string(APPEND text "=")
      else()
        math(EXPR index "(${value} >> (18 - 6 * ${k})) & 63")
        string(SUBSTRING "${digits}" ${index} 1 digit)
        string(APPEND text "${digit}")
      endif()
    endforeach()
  endforeach()
  set(${result} "sha256-${text}" PARENT_SCOPE)
endfunction()

# The parts joined, as the page holds them: strict, and with no name left in the page's scope.
string(REPLACE "," ";" parts "${SCRIPT_PARTS}")
set(SCRIPT "${OUTPUT}.js")
file(WRITE "${SCRIPT}.new" "\"use strict\";\n(() => {\n")
foreach(part IN LISTS parts)
  file(READ "${SCRIPT_FOLDER}/${part}.js" text)
  file(APPEND "${SCRIPT}.new" "${text}")
endforeach()
file(APPEND "${SCRIPT}.new" "})();\n")
file(COPY_FILE "${SCRIPT}.new" "${SCRIPT}" ONLY_IF_DIFFERENT)
file(REMOVE "${SCRIPT}.new")

policy_hash("${SCRIPT}" script_hash)
policy_hash("${STYLE}" style_hash)
byte_array(script_bytes "${SCRIPT}" script)
byte_array(style_bytes "${STYLE}" style)
file(WRITE "${OUTPUT}.new"
  "// Made by cmake/embed_page_assets.cmake from clips/page/: edit those files instead.\n"
  "#include \"clips/page_assets.h\"\n\n"
  "namespace {\n\n${script}\n${style}\n}  // namespace\n\n"
  "const std::string_view CLIP_PAGE_SCRIPT(reinterpret_cast<const char*>(script_bytes), sizeof script_bytes);\n"
  "const std::string_view CLIP_PAGE_STYLE(reinterpret_cast<const char*>(style_bytes), sizeof style_bytes);\n"
  "const std::string_view CLIP_PAGE_SCRIPT_HASH = \"${script_hash}\";\n"
  "const std::string_view CLIP_PAGE_STYLE_HASH = \"${style_hash}\";\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
