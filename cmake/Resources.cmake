# Resource scripts (see tools/rescomp/ResourceCompiler.h for the language). The build compiles a
# script with the resource compiler into a C++ source that holds the resources and the one
# directory record a module exports for the loader; that source is built into a module.

# Sets `out_var` to the generated source of `script` for `target` (one per target, so that a
# script may serve several modules).
function(resource_script_source target script out_var)
  get_filename_component(script_path ${script} ABSOLUTE)
  get_filename_component(script_name ${script} NAME)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}/${script_name}.cpp)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/resources/${target})
  add_custom_command(
    OUTPUT ${source}
    COMMAND rescomp ${script_path} ${source} ${source}.d
    DEPENDS rescomp ${script_path}
    DEPFILE ${source}.d
    COMMENT "Compiling resources ${script_name} for ${target}"
    VERBATIM)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()

# A resource-only device module: the compiled script and nothing else.
function(add_resource_module target file_name script)
  resource_script_source(${target} ${script} source)
  add_device_module(${target} ${file_name} ${source})
endfunction()

# Gives an existing device module the resources of a script.
function(attach_resources target script)
  resource_script_source(${target} ${script} source)
  target_sources(${target} PRIVATE ${source})
endfunction()
