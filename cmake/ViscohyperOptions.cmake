# Warnings and sanitizers shared by every target of the project.
add_library(viscohyper_warnings INTERFACE)
if(MSVC)
  target_compile_options(viscohyper_warnings INTERFACE /W4)
else()
  target_compile_options(viscohyper_warnings INTERFACE -Wall -Wextra -Wpedantic)
endif()

if(VISCOHYPER_SANITIZE)
  string(REPLACE "," ";" _vh_sanitizers "${VISCOHYPER_SANITIZE}")
  list(JOIN _vh_sanitizers "," _vh_sanitize_flag)
  add_compile_options(-fsanitize=${_vh_sanitize_flag} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vh_sanitize_flag})
endif()
