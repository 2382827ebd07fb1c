# Settings shared by every target of the project.

# Warnings: strict for our own code.
set(TVX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# tvx_target_defaults(<target>): warnings and the platform layer for one of our targets.
function(tvx_target_defaults target)
  target_compile_options(${target} PRIVATE ${TVX_WARNINGS})
  target_link_libraries(${target} PUBLIC tvx_platform)
endfunction()
