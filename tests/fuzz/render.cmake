fuzz_target(render ${CMAKE_CURRENT_LIST_DIR}/render_fuzz.cpp DEPS zrl_diagnostics)
# The static libc++ must come after the project libraries that need it on the link line.
target_link_libraries(fuzz_render PRIVATE -Wl,--push-state,-Bstatic -lc++ -lc++abi -Wl,--pop-state)
