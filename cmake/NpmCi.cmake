# Installs the front end's npm packages with `npm ci` when web/node_modules
# does not match web/package-lock.json; otherwise does nothing. The folder is
# shared by every build folder of the tree, so the work is done under a lock
# and the lock file's digest noted inside node_modules.
#
#   cmake -DNPM=<npm> -DWEB=<web folder> -DSTAMP=<stamp file> -P NpmCi.cmake
#
# STAMP is touched only when packages were installed or it is missing, so
# that what depends on it is rebuilt only then.
file(SHA256 "${WEB}/package-lock.json" wanted)
set(noted "${WEB}/node_modules/.qivo-lock-sha256")
file(LOCK "${WEB}/.npm-ci.lock" GUARD PROCESS TIMEOUT 600 RESULT_VARIABLE locked)
if(NOT locked STREQUAL "0")
  message(FATAL_ERROR "npm ci: cannot take ${WEB}/.npm-ci.lock: ${locked}")
endif()
set(have "")
if(EXISTS "${noted}")
  file(READ "${noted}" have)
endif()
if(NOT have STREQUAL wanted)
  message(STATUS "npm ci in ${WEB}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${WEB}" RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${code})")
  endif()
  file(WRITE "${noted}" "${wanted}")
  file(TOUCH "${STAMP}")
elseif(NOT EXISTS "${STAMP}")
  file(TOUCH "${STAMP}")
endif()
