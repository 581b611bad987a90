# Debian's hardening flags, as dpkg-buildflags gives them to a package build:
# the flags that DEB_BUILD_MAINT_OPTIONS=hardening=+all adds to a build with
# hardening=-all (on Debian 12 the stack protector, _FORTIFY_SOURCE=2, the
# format checks, relro and bindnow). Every program and test is built with
# them in an optimised build, so that the tests run what the package ships;
# the sanitizer and fuzz builds are left as they are (_FORTIFY_SOURCE needs
# the optimiser, and the sanitizers check the same accesses themselves).
option(TULVEK_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

# TULVEK_HARDENED tells the package test whether the flags are in.
set(TULVEK_HARDENED OFF)
set(tulvek_optimised_types Release RelWithDebInfo MinSizeRel)
find_program(TULVEK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TULVEK_HARDENING OR TULVEK_SANITIZE OR TULVEK_FUZZ)
  return()
endif()
if(NOT CMAKE_BUILD_TYPE IN_LIST tulvek_optimised_types)
  message(STATUS "Hardening flags: none (build type '${CMAKE_BUILD_TYPE}' does not optimise)")
  return()
endif()
if(NOT TULVEK_DPKG_BUILDFLAGS)
  message(STATUS "Hardening flags: none (no dpkg-buildflags)")
  return()
endif()

# The words of `dpkg-buildflags --get kind` under `options`.
function(tulvek_buildflags kind options out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${options}"
            ${TULVEK_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${rc})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# What hardening=+all adds to `kind`.
function(tulvek_hardening_flags kind out)
  tulvek_buildflags(${kind} "hardening=+all" with)
  tulvek_buildflags(${kind} "hardening=-all" without)
  list(REMOVE_ITEM with ${without})
  set(${out} ${with} PARENT_SCOPE)
endfunction()

tulvek_hardening_flags(CPPFLAGS tulvek_hardening_cppflags)
tulvek_hardening_flags(CFLAGS tulvek_hardening_cflags)
tulvek_hardening_flags(CXXFLAGS tulvek_hardening_cxxflags)
tulvek_hardening_flags(LDFLAGS tulvek_hardening_ldflags)
# Position-independent executables are the compiler's default on Debian;
# CMake asks for them itself where it is told to.
list(REMOVE_ITEM tulvek_hardening_cflags -fPIE -fPIC)
list(REMOVE_ITEM tulvek_hardening_cxxflags -fPIE -fPIC)
list(REMOVE_ITEM tulvek_hardening_ldflags -pie -fPIE)

add_compile_options(${tulvek_hardening_cppflags}
  "$<$<COMPILE_LANGUAGE:C>:${tulvek_hardening_cflags}>"
  "$<$<COMPILE_LANGUAGE:CXX>:${tulvek_hardening_cxxflags}>")
add_link_options(${tulvek_hardening_ldflags})
set(TULVEK_HARDENED ON)
list(JOIN tulvek_hardening_cppflags " " shown_cpp)
list(JOIN tulvek_hardening_cxxflags " " shown_cxx)
list(JOIN tulvek_hardening_ldflags " " shown_ld)
message(STATUS "Hardening flags: ${shown_cpp} ${shown_cxx} ${shown_ld}")
