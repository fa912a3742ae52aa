# Warnings for the project's own code, and the helpers that build device modules.

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Werror)

# A device module is a shared object named as the device names the file ("ZEPVideo.dll",
# "PEGHELP.exe"). It exports only what it marks MODULE_EXPORT, keeps its own copy of every
# static it links, and must unload completely when its last user frees it, so that a soft
# reset of the simulated device starts it afresh.
function(add_device_module target file_name)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${ROM_FOLDER})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  # Clang links the sanitizers' runtimes into the executable only: a module built with them
  # leaves their symbols to the program that loads it.
  target_link_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wl,--no-undefined>)
  target_link_libraries(${target} PRIVATE platform project_warnings)
  set_property(GLOBAL APPEND PROPERTY DEVICE_MODULES ${target})
endfunction()
