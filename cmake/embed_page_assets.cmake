# Writes a C++ file that holds the clip page's script and style as byte arrays, so that
# plomclips carries them. Run as: cmake -DSCRIPT=... -DSTYLE=... -DOUTPUT=... -P this file.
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

byte_array(script_bytes "${SCRIPT}" script)
byte_array(style_bytes "${STYLE}" style)
file(WRITE "${OUTPUT}.new"
  "// Made by cmake/embed_page_assets.cmake from clips/page/: edit those files instead.\n"
  "#include \"clips/page_assets.h\"\n\n"
  "namespace {\n\n${script}\n${style}\n}  // namespace\n\n"
  "const std::string_view CLIP_PAGE_SCRIPT(reinterpret_cast<const char*>(script_bytes), sizeof script_bytes);\n"
  "const std::string_view CLIP_PAGE_STYLE(reinterpret_cast<const char*>(style_bytes), sizeof style_bytes);\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
