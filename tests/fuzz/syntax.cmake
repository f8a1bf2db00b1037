fuzz_target(syntax ${CMAKE_CURRENT_LIST_DIR}/syntax_fuzz.cpp DEPS zrl_syntax)
# The static libc++ named by fuzz_target's link options comes before the libraries on the
# command line; naming it again after them resolves what the libraries need.
target_link_libraries(fuzz_syntax PRIVATE -Wl,--push-state,-Bstatic -lc++ -lc++abi -Wl,--pop-state)
