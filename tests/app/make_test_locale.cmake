# Makes the de_DE.UTF-8 locale for the decimal-comma tests into OUT (a LOCPATH folder in the
# build tree), so that the tests need neither root nor a locale generated on the machine.
# Needs localedef (libc-bin) and the locale sources of Debian's `locales` package.
if(NOT OUT)
  message(FATAL_ERROR "make_test_locale.cmake: OUT is not set")
endif()
set(locale_dir "${OUT}/de_DE.UTF-8")
if(EXISTS "${locale_dir}/LC_NUMERIC")
  return()
endif()
find_program(LOCALEDEF localedef)
if(NOT LOCALEDEF)
  message(FATAL_ERROR "localedef not found: install libc-bin and locales (scripts/install-deps)")
endif()
file(MAKE_DIRECTORY "${OUT}")
# localedef exits with 1 for mere warnings; the files it wrote are what count.
execute_process(COMMAND "${LOCALEDEF}" -i de_DE -f UTF-8 "${locale_dir}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT EXISTS "${locale_dir}/LC_NUMERIC")
  message(FATAL_ERROR "localedef -i de_DE -f UTF-8 failed (${result}): ${output}\n"
                      "install Debian's `locales` package (scripts/install-deps)")
endif()
message(STATUS "made ${locale_dir}")
