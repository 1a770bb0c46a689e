# Our own code is warning-free under -Wall -Wextra. Warnings become errors
# only where the project's own checks build (QIVO_WERROR, which
# scripts/test.sh turns on): a newer or older compiler's new warning must
# never stop a user's build.
#
# GCC 12 at -O3 reports -Wrestrict inside libstdc++'s basic_string::_M_replace
# for plain string assignments and "text" + std::string (GCC bugs 105329 and
# 105651): a false positive that no change of ours removes for good, since
# any new string assignment can set it off again. That one warning is off
# for GCC 12 and older only. Its -Wmaybe-uninitialized also fires at -O3
# inside std::string members of large records moved out of a reader
# (HubTheme in the streaming document): it stays a warning there, never an
# error.
function(qivo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QIVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
  endif()
endfunction()
