fuzz_target(tree_json ${CMAKE_CURRENT_LIST_DIR}/tree_json_fuzz.cpp DEPS zrl_syntax)
