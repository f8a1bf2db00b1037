fuzz_target(sema_suggest ${CMAKE_CURRENT_LIST_DIR}/sema_suggest_fuzz.cpp DEPS zrl_sema)
# The static libc++ given as a link option lands before the objects; listed again after the
# libraries, it also resolves what they need.
target_link_libraries(fuzz_sema_suggest PRIVATE -Wl,--push-state,-Bstatic -lc++ -lc++abi -Wl,--pop-state)
