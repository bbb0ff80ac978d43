# Fails the page build with a clear message when `npm ci` has not run.
if(NOT EXISTS "${DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "pages: node_modules is missing; run scripts/setup (or `npm ci` in ${DIR})")
endif()
