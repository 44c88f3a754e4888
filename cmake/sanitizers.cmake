# QUARNEL_SANITIZE: "address,undefined" or "thread" (empty: none). The flags go
# on every target of the build, programs and tests alike, so a finding in the
# core shows up whichever front end or test reaches it.
set(QUARNEL_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
set_property(CACHE QUARNEL_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

if(QUARNEL_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "QUARNEL_SANITIZE is for GCC and clang")
  endif()
  # Findings stop the program (a test that only logs one would pass); frame
  # pointers give whole stacks at a small cost.
  add_compile_options(-fsanitize=${QUARNEL_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUARNEL_SANITIZE})
  # GCC's flow analysis sees the instrumented code and reports values "maybe
  # uninitialized" inside the standard library (std::regex, std::function)
  # that are not. The same code is checked for this warning in the builds
  # without sanitizers; here it would only stop the build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()

  # ctest reads this before it starts any test, so a plain `ctest` in this
  # build runs with the options scripts/test.sh uses: findings end the test,
  # and the 7-Zip library's own types stay out of the vptr check (see the
  # suppressions file). Options already set in the environment win.
  set(_supp ${CMAKE_CURRENT_LIST_DIR}/sanitizers/ubsan.supp)
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer_env.cmake "
if(NOT DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} \"detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1\")
endif()
if(NOT DEFINED ENV{UBSAN_OPTIONS})
  set(ENV{UBSAN_OPTIONS} \"suppressions=${_supp}:print_stacktrace=1:halt_on_error=1\")
endif()
if(NOT DEFINED ENV{TSAN_OPTIONS})
  set(ENV{TSAN_OPTIONS} \"halt_on_error=1:second_deadlock_stack=1\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/sanitizer_env.cmake)
endif()
