# The data logger on the paced virtual drive and its window with 8 x 1 h of samples: bench/logger_bench.
if(TARGET zeb7gui)
  add_executable(logger_bench ${CMAKE_CURRENT_LIST_DIR}/logger_bench.cpp)
  target_link_libraries(logger_bench PRIVATE zeb7gui)
  target_compile_definitions(logger_bench PRIVATE ZEB7_SIM_PATH="$<TARGET_FILE:zeb7-sim>")
  add_dependencies(logger_bench zeb7-sim)
endif()
