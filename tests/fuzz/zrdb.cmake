fuzz_target(zrdb ${CMAKE_CURRENT_LIST_DIR}/zrdb_fuzz.cpp DEPS zrl_engine)
# The static C++ runtime again after the libraries, which need it too.
target_link_libraries(fuzz_zrdb PRIVATE zrl_ir zrl_sema zrl_syntax zrl_diagnostics base
                      -Wl,--push-state,-Bstatic -lc++ -lc++abi -Wl,--pop-state)
